// GIF with giflib, into memory.
#include "tools/encoders/Encoders.h"

#include <gif_lib.h>

namespace {

// Turns a picture of palette indices into GIF bytes held in a vector, through giflib's output
// callback. EncodeGif opens the encoder with that vector as user data, then writes the screen and
// palette, the optional loop block and the frames in that order, while AppendBytes adds what
// giflib hands over. Once a step fails the later ones are skipped, but the cleanup still runs and
// the result is empty. EncodeSolidGif builds a one-frame picture and goes the same way.
int AppendBytes(GifFileType* gif, const GifByteType* bytes, int length)
{
    std::vector<uint8_t>* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), bytes, bytes + length);
    return length;
}

bool PutFrame(GifFileType* gif, const GifFrame& frame)
{
    if (frame.width <= 0 || frame.height <= 0 ||
        frame.indices.size() != size_t(frame.width) * frame.height)
        return false;
    // The control block applies to the image that follows it, so it must be written before the
    // image descriptor.
    if (frame.control) {
        GraphicsControlBlock control = {frame.disposal, false, frame.delay, frame.transparent};
        GifByteType bytes[4];
        EGifGCBToExtension(&control, bytes);
        if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, bytes) != GIF_OK)
            return false;
    }
    if (EGifPutImageDesc(gif, frame.left, frame.top, frame.width, frame.height, frame.interlaced,
                         nullptr) != GIF_OK)
        return false;
    // Interlaced rows go in four passes: every 8th from 0, every 8th from 4, every 4th from 2,
    // every 2nd from 1. giflib masks the line it is given, so it gets a copy.
    const int starts[4] = {0, 4, 2, 1}, steps[4] = {8, 8, 4, 2};
    std::vector<GifPixelType> line(size_t(frame.width));
    for (int pass = 0; pass < (frame.interlaced ? 4 : 1); ++pass) {
        int start = frame.interlaced ? starts[pass] : 0, step = frame.interlaced ? steps[pass] : 1;
        // For an interlaced height of 10 the passes send rows 0 and 8, then 4, then 2 and 6, then
        // 1, 3, 5, 7 and 9, so each row goes out once.
        for (int y = start; y < frame.height; y += step) {
            const uint8_t* row = &frame.indices[size_t(y) * frame.width];
            line.assign(row, row + frame.width);
            if (EGifPutLine(gif, line.data(), frame.width) != GIF_OK)
                return false;
        }
    }
    return true;
}

}  // namespace

std::vector<uint8_t> EncodeGif(const GifPicture& picture)
{
    size_t count = picture.palette.size() / 3;
    if (count == 0 || count > 256 || picture.palette.size() % 3 != 0)
        return {};
    // giflib accepts only colour maps whose size is a power of two: 5 colours give 8 entries, a
    // single colour gives 2.
    int colours = 2;
    while (colours < int(count))
        colours *= 2;
    std::vector<GifColorType> entries(size_t(colours), GifColorType{0, 0, 0});
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* rgb = &picture.palette[i * 3];
        entries[i] = {rgb[0], rgb[1], rgb[2]};
    }

    std::vector<uint8_t> file;
    int error = 0;
    GifFileType* gif = EGifOpen(&file, AppendBytes, &error);
    if (!gif)
        return {};
    // This comes before the screen descriptor because giflib writes the version along with it.
    if (picture.version89)
        EGifSetGifVersion(gif, true);
    ColorMapObject* map = GifMakeMapObject(colours, entries.data());
    bool ok = map && EGifPutScreenDesc(gif, picture.width, picture.height, picture.colourResolution,
                                       0, map) == GIF_OK;
    if (ok && picture.loop) {
        const unsigned char loop[3] = {1, 0, 0};  // loop for ever
        ok = EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
             EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0") == GIF_OK &&
             EGifPutExtensionBlock(gif, 3, loop) == GIF_OK &&
             EGifPutExtensionTrailer(gif) == GIF_OK;
    }
    for (size_t i = 0; ok && i < picture.frames.size(); ++i)
        ok = PutFrame(gif, picture.frames[i]);
    GifFreeMapObject(map);
    // Closing writes the trailer through AppendBytes and frees the encoder, so it stands first in
    // the test and runs even when ok is already false.
    if (EGifCloseFile(gif, &error) != GIF_OK || !ok)
        return {};
    return file;
}

std::vector<uint8_t> EncodeSolidGif(int width, int height, uint32_t rgb)
{
    std::vector<uint8_t> palette = {0,
                                    0,
                                    0,
                                    static_cast<uint8_t>(rgb >> 16),
                                    static_cast<uint8_t>(rgb >> 8),
                                    static_cast<uint8_t>(rgb)};
    // Index 1 is the second palette entry, the wanted colour: 0xFF8000 puts 255, 128, 0 there.
    std::vector<uint8_t> indices(static_cast<size_t>(width) * height, 1);
    GifPicture gif = {.width = width,
                      .height = height,
                      .palette = palette,
                      .colourResolution = 1,
                      .version89 = false,
                      .frames = {{.width = width, .height = height, .indices = indices}}};
    return EncodeGif(gif);
}
