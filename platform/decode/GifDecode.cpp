// GIF through giflib, pulled through the reader. The picture is the first frame on the
// logical screen: images are laid on the screen at their offsets, clipped to it, the rest of
// the screen black, transparent pixels black. Images without a graphic control block join
// the frame until one that has a control block closes it, so a file of tiles shows every
// tile (a file of images without any control block shows them all laid on each other, as the
// last would).
//
// Memory: a first image that closes the frame streams from the file into the filter row by
// row. One that may yet be joined by others is first captured as it is stored (its
// compressed data, so what it costs is bounded by the file, not by its declared size), then
// streamed from memory when it stands alone. Interlaced images, and frames composed of
// several images, need the whole image (a byte a pixel) or a canvas of the screen.
//
// An image whose data ends early (its end code comes before its last pixel, or the file ends)
// shows the pixels it has; a damaged code stream, or a colour index the colour table does not
// hold, refuses the file.
#include "platform/decode/GifDecode.h"

#include <cstdlib>
#include <cstring>

Placement PlacementOf(const GifImageDesc* image)
{
    return {image->Left, image->Top, image->Width, image->Height, image->Interlace};
}

namespace {

int ReadGifBytes(GifFileType* gif, GifByteType* destination, int length)
{
    ChunkReader* reader = static_cast<ChunkReader*>(gif->UserData);
    return length > 0 ? static_cast<int>(ReadBytes(reader, destination, uint32_t(length))) : 0;
}

bool ReadExtension(GifState* state)
{
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(state->gif, &code, &block) == GIF_ERROR)
        return false;
    if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
        GraphicsControlBlock control = {};
        if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) {
            state->transparent = control.TransparentColor;
            state->closesFrame = true;
        }
    }
    while (block) {
        if (DGifGetExtensionNext(state->gif, &block) == GIF_ERROR)
            return false;
    }
    return true;
}

bool ShowBlackScreen(GifState* state)
{
    ImageDecode* decode = state->decode;
    if (!StartPicture(decode, state->screenWidth, state->screenHeight, PixelLayout::Rgb,
                      RowOrder::TopDown))
        return false;
    for (int32_t y = 0; y < state->screenHeight; y++)
        AddPictureRow(decode, nullptr);
    return FinishPicture(decode);
}

bool ShowFromSource(GifState* state, GifFileType* source, const Placement& place,
                    const GifColours* colours, int32_t transparent)
{
    if (!place.interlaced)
        return StreamImage(state, source, place, colours);
    HeldImage held = {};
    held.colours = *colours;
    held.transparent = transparent;
    bool ok = HoldImage(state, source, place, &held) && ShowHeldImage(state, &held);
    FreeDecodeMemory(state->decode, held.indices, held.bytes);
    return ok;
}

bool DecodeFirstFrame(GifState* state)
{
    NextRecord next = ReadUpToImage(state);
    if (next == NextRecord::Trailer)
        return ShowBlackScreen(state);  // a screen without images: the background alone
    if (next == NextRecord::Damaged)
        return false;
    if (DGifGetImageDesc(state->gif) == GIF_ERROR) {
        // An image of no pixels may have no data at all; the screen is then all there is.
        return ImageIsEmpty(&state->gif->Image) && ShowBlackScreen(state);
    }
    if (ImageIsEmpty(&state->gif->Image))
        return ShowBlackScreen(state);
    GifColours colours;
    if (!LoadColours(state, &colours))
        return false;
    Placement place = PlacementOf(&state->gif->Image);
    int32_t transparent = TransparentIndexOf(state);
    if (state->closesFrame)
        return ShowFromSource(state, state->gif, place, &colours, transparent);

    // Other images may join this one: keep its data and look at what follows.
    CapturedImage captured = {};
    bool ok = CaptureImage(state, place, &captured);
    bool joined = ok && captured.complete && ReadUpToImage(state) == NextRecord::Image;
    GifFileType* source = ok ? OpenCaptured(&captured) : nullptr;
    ok = source != nullptr;
    if (ok && joined) {
        HeldImage held = {};
        held.colours = colours;
        held.transparent = transparent;
        ok = HoldImage(state, source, place, &held) && ComposeFrame(state, &held);
        FreeDecodeMemory(state->decode, held.indices, held.bytes);
    } else if (ok) {
        ok = ShowFromSource(state, source, place, &colours, transparent);
    }
    int error = 0;
    if (source)
        DGifCloseFile(source, &error);
    FreeCaptured(state->decode, &captured);
    return ok;
}

}  // namespace

// Reads the extensions before the next image, up to its descriptor.
NextRecord ReadUpToImage(GifState* state)
{
    state->transparent = NO_TRANSPARENT_COLOR;
    state->closesFrame = false;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(state->gif, &type) == GIF_ERROR)
            return NextRecord::Damaged;
        if (type == IMAGE_DESC_RECORD_TYPE)
            return NextRecord::Image;
        if (type == TERMINATE_RECORD_TYPE)
            return NextRecord::Trailer;
        if (type != EXTENSION_RECORD_TYPE || !ReadExtension(state))
            return NextRecord::Damaged;
    }
}

int32_t TransparentIndexOf(const GifState* state)
{
    uint32_t override = state->decode->transparentOverride;
    if (override != 0xFFFFFFFFu)
        return override <= 255 ? int32_t(override) : -1;
    return state->transparent;
}

bool LoadColours(const GifState* state, GifColours* colours)
{
    const ColorMapObject* map =
        state->gif->Image.ColorMap ? state->gif->Image.ColorMap : state->gif->SColorMap;
    memset(colours, 0, sizeof(*colours));
    if (!map || !map->Colors)
        return false;
    int count = map->ColorCount < 256 ? map->ColorCount : 256;
    for (int i = 0; i < count; i++) {
        colours->rgb[i][0] = map->Colors[i].Red;
        colours->rgb[i][1] = map->Colors[i].Green;
        colours->rgb[i][2] = map->Colors[i].Blue;
        colours->valid[i] = true;
    }
    int32_t transparent = TransparentIndexOf(state);
    if (transparent >= 0 && transparent <= 255) {
        colours->rgb[transparent][0] = colours->rgb[transparent][1] = 0;
        colours->rgb[transparent][2] = 0;
        colours->valid[transparent] = true;
    }
    colours->allValid = true;
    for (int i = 0; i < 256; i++) {
        colours->packed[i] = Pack565(colours->rgb[i][0], colours->rgb[i][1], colours->rgb[i][2]);
        colours->lanes[i] = uint64_t(colours->rgb[i][0]) | uint64_t(colours->rgb[i][1]) << 16 |
                            uint64_t(colours->rgb[i][2]) << 32;
        colours->allValid &= colours->valid[i];
    }
    // The mark is best an index that shows black, as a missing pixel does: then it does not
    // matter whether a pixel of that index at the end of a cut row was decoded or not. Else an
    // index the table lacks; with a full table and no black, index 0.
    colours->missingMark = 0;
    if (transparent >= 0 && transparent <= 255) {
        colours->missingMark = uint8_t(transparent);
    } else {
        int black = -1;
        for (int i = 0; i < count && black < 0; i++) {
            if ((colours->rgb[i][0] | colours->rgb[i][1] | colours->rgb[i][2]) == 0)
                black = i;
        }
        colours->missingMark = uint8_t(black >= 0 ? black : count < 256 ? count : 0);
    }
    return true;
}

bool ImageIsEmpty(const GifImageDesc* image)
{
    return image->Width <= 0 || image->Height <= 0;
}

bool DecodeGif(ImageDecode* decode)
{
    int error = 0;
    GifFileType* gif = DGifOpen(&decode->reader, ReadGifBytes, &error);
    if (!gif) {
        NoteDecodeFailure(decode, "header", GifErrorString(error));
        return false;
    }
    GifState state = {};
    state.gif = gif;
    state.decode = decode;
    state.screenWidth = gif->SWidth;
    state.screenHeight = gif->SHeight;
    bool allowed = PictureSizeAllowed(state.screenWidth, state.screenHeight);
    if (!allowed)
        NoteDecodeFailure(decode, "size", "refused: a picture of more than 16384 x 16384 pixels");
    bool decoded = allowed && DecodeFirstFrame(&state);
    if (!decoded)
        NoteDecodeFailure(decode, "image",
                          gif->Error != 0 ? GifErrorString(gif->Error) : "damaged");
    DGifCloseFile(gif, &error);
    return decoded;
}
