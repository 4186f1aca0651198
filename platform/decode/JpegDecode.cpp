// JPEG files that reach the library (those whose names lack ".jp"), through libjpeg behind the
// error trap the JPEG pipeline uses too (platform/decode/JpegTrap.h): a fatal error prints the
// library's message, naming the file, on standard error and ends only this decode, everything
// released and no bitmap made. The library's DCT scaling takes the picture down to the
// smallest power-of-two reduction that still covers the fitted size, and the box filter does
// the rest. Greyscale decodes as RGB, CMYK and YCCK are converted to RGB. The EXIF
// orientation is applied before the fit: the bitmap is the picture as the camera meant it.
#include "platform/decode/Decode.h"
#include "platform/decode/ExifOrientation.h"
#include "platform/decode/JpegTrap.h"
#include "platform/decode/WorkBudget.h"

#include <new>
#include <utility>

#include <jerror.h>

namespace {

struct JpegSource {
    jpeg_source_mgr manager;  // first, likewise
    ChunkReader* reader;
    bool delivered;  // some bytes of the file were handed over
    int64_t handed;  // bytes of the file handed over so far
};

// Everything a decode owns, outside the frame that calls setjmp so that it stays valid after
// a longjmp.
struct JpegJob {
    jpeg_decompress_struct info;
    JpegTrap trap;
    JpegSource source;
    JpegBudget budget;
    JpegStage stage;      // how far the decode came, for the trace of a failure
    const char* refusal;  // a refusal of our own, for the trace; null for the library's
    bool created;
    uint8_t* samples;  // one decoded row
    int64_t sampleBytes;
    uint8_t* rgb;  // one converted row, for CMYK
    int64_t rgbBytes;
    int64_t libraryBytes;  // reserved for what libjpeg allocates
    bool boundsSwapped;    // the decode's bounds, while the fit is of the picture turned upright
};

void StartSource(j_decompress_ptr info) {}

// Hands libjpeg the reader's buffer; at the end of the file a fake end-of-image marker, so a
// truncated picture shows what it has (the library warns) instead of failing.
boolean FillSource(j_decompress_ptr info)
{
    JpegSource* source = reinterpret_cast<JpegSource*>(info->src);
    ChunkReader* reader = source->reader;
    if (RefillReader(reader)) {
        source->manager.next_input_byte = reader->buffer + reader->start;
        source->manager.bytes_in_buffer = reader->end - reader->start;
        source->handed += reader->end - reader->start;
        reader->start = reader->end;
        source->delivered = true;
        return TRUE;
    }
    if (!source->delivered)
        ERREXIT(info, JERR_INPUT_EMPTY);
    WARNMS(info, JWRN_JPEG_EOF);
    static const JOCTET fakeEnd[2] = {0xFF, JPEG_EOI};
    source->manager.next_input_byte = fakeEnd;
    source->manager.bytes_in_buffer = 2;
    return TRUE;
}

void SkipSource(j_decompress_ptr info, long count)
{
    jpeg_source_mgr* manager = info->src;
    while (count > long(manager->bytes_in_buffer)) {
        count -= long(manager->bytes_in_buffer);
        FillSource(info);  // never suspends
    }
    if (count > 0) {
        manager->next_input_byte += count;
        manager->bytes_in_buffer -= size_t(count);
    }
}

void EndSource(j_decompress_ptr info) {}

int64_t BytesHanded(j_decompress_ptr info)
{
    return reinterpret_cast<JpegSource*>(info->src)->handed;
}

// Every four-component file is taken as storing its inks inverted, as Adobe's files do, marker
// or not: the library's rule. The JPEG pipeline (imaging/JpegPipeline.cpp, CmykRowToRgb) reads
// the inks as stored only when the file has an Adobe marker, the program's own rule.
void ConvertCmykRow(const uint8_t* cmyk, int32_t width, uint8_t* rgb)
{
    for (int32_t x = 0; x < width; x++, cmyk += 4, rgb += 3) {
        uint32_t k = cmyk[3];
        rgb[0] = static_cast<uint8_t>((cmyk[0] * k + 127) / 255);
        rgb[1] = static_cast<uint8_t>((cmyk[1] * k + 127) / 255);
        rgb[2] = static_cast<uint8_t>((cmyk[2] * k + 127) / 255);
    }
}

// The largest of 1/8, 1/4, 1/2 whose decoded size still covers the fitted size.
int ChooseScaleDenom(const ImageDecode* decode, int64_t width, int64_t height)
{
    int32_t outWidth = 0;
    int32_t outHeight = 0;
    FitInside(static_cast<int32_t>(width), static_cast<int32_t>(height), decode->maxWidth,
              decode->maxHeight, &outWidth, &outHeight);
    for (int denom = 8; denom > 1; denom /= 2) {
        if ((width + denom - 1) / denom >= outWidth && (height + denom - 1) / denom >= outHeight)
            return denom;
    }
    return 1;
}

// Makes the finished picture upright: a mirror in place, or a turn into a bitmap of the
// swapped sides that takes the first one's place, counted while both are held.
bool TurnUpright(ImageDecode* decode, uint16_t* pixels, int orientation)
{
    PixelTurn turn = TurnOfOrientation(orientation);
    if (IsIdentity(turn))
        return true;
    const Shrinker* s = &decode->shrinker;
    PixelRows from = {pixels, s->rowPixels, s->outWidth, s->outHeight};
    if (!SwapsSides(turn)) {
        MirrorPixels(from, turn.xFromX < 0, turn.yFromY < 0);
        return true;
    }
    PixelRows to = {nullptr, (s->outHeight + 1) / 2 * 2, s->outHeight, s->outWidth};
    BitmapHeader16 header;
    if (!FillBitmapHeader16(&header, to.width, to.height) ||
        !ReserveDecodeMemory(decode, int64_t(to.rowPixels) * to.height * 2))
        return false;
    void* memory = nullptr;
    BitmapHandle turned =
        CreateDibSection(decode->context, &header, RgbColoursUsage, &memory, NoHandle, 0);
    if (turned == NoHandle || memory == nullptr) {
        if (turned != NoHandle)
            DeleteDrawingObject(turned);
        return false;
    }
    to.pixels = static_cast<uint16_t*>(memory);
    CopyTurned(from, turn, to);
    DeleteDrawingObject(decode->bitmap);
    decode->bitmap = turned;
    return true;
}

// Holds only plain data: a longjmp out of the library lands in its setjmp.
bool RunJpeg(JpegJob* job, ImageDecode* decode)
{
    jpeg_decompress_struct* info = &job->info;
    info->err = ArmJpegTrap(&job->trap, decode->devicePath);
    if (setjmp(job->trap.jump))
        return false;
    jpeg_create_decompress(info);
    job->created = true;
    WatchJpegWork(&job->budget, info, BytesHanded);
    job->source.reader = &decode->reader;
    job->source.manager.init_source = StartSource;
    job->source.manager.fill_input_buffer = FillSource;
    job->source.manager.skip_input_data = SkipSource;
    job->source.manager.resync_to_restart = jpeg_resync_to_restart;
    job->source.manager.term_source = EndSource;
    ChunkReader* reader = &decode->reader;
    job->source.manager.next_input_byte = reader->buffer + reader->start;
    job->source.manager.bytes_in_buffer = reader->end - reader->start;
    job->source.delivered = reader->end > reader->start;
    job->source.handed = reader->end - reader->start;
    reader->start = reader->end;
    info->src = &job->source.manager;

    KeepExifSegment(info);
    jpeg_read_header(info, TRUE);
    job->stage = JpegStage::Setup;
    if (!PictureSizeAllowed(info->image_width, info->image_height)) {
        job->refusal = "refused: a picture of more than 16384 x 16384 pixels";
        return false;
    }
    int orientation = SavedOrientation(info);
    if (SwapsSides(TurnOfOrientation(orientation))) {
        std::swap(decode->maxWidth, decode->maxHeight);
        job->boundsSwapped = true;
    }
    bool cmyk = info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK;
    info->out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    info->dct_method = JDCT_IFAST;
    info->scale_num = 1;
    info->scale_denom =
        static_cast<unsigned>(ChooseScaleDenom(decode, info->image_width, info->image_height));
    jpeg_calc_output_dimensions(info);

    int32_t width = static_cast<int32_t>(info->output_width);
    job->refusal = "refused: past its share of the picture memory";
    job->sampleBytes = int64_t(width) * info->output_components;
    job->samples = static_cast<uint8_t*>(AllocateDecodeMemory(decode, job->sampleBytes));
    if (cmyk) {
        job->rgbBytes = int64_t(width) * 3;
        job->rgb = static_cast<uint8_t*>(AllocateDecodeMemory(decode, job->rgbBytes));
    }
    if (!job->samples || (cmyk && !job->rgb) ||
        !StartReducedPicture(decode, width, static_cast<int32_t>(info->output_height),
                             static_cast<int32_t>(info->image_width),
                             static_cast<int32_t>(info->image_height), PixelLayout::Rgb,
                             RowOrder::TopDown))
        return false;
    // What the library allocates (whole-picture coefficients for progressive and multi-scan
    // files) is counted before it allocates, and the library is held to it.
    int64_t libraryBytes = JpegLibraryBytes(info);
    if (!ReserveDecodeMemory(decode, libraryBytes))
        return false;
    job->libraryBytes = libraryBytes;
    LimitJpegLibraryMemory(info, libraryBytes);
    job->refusal = nullptr;
    job->stage = JpegStage::Scans;
    jpeg_start_decompress(info);
    job->stage = JpegStage::Rows;
    while (info->output_scanline < info->output_height) {
        JSAMPROW row = job->samples;
        if (jpeg_read_scanlines(info, &row, 1) != 1) {
            job->refusal = "rows missing";
            return false;
        }
        if (cmyk)
            ConvertCmykRow(job->samples, width, job->rgb);
        AddPictureRow(decode, cmyk ? job->rgb : job->samples);
    }
    // Whatever follows the last row cannot spoil the picture: the library is not asked to
    // read on to the end marker.
    job->stage = JpegStage::End;
    job->refusal = "rows missing";
    uint16_t* pixels = decode->shrinker.pixels;
    return FinishPicture(decode) && TurnUpright(decode, pixels, orientation);
}

}  // namespace

bool DecodeJpeg(ImageDecode* decode)
{
    JpegJob* job = new (std::nothrow) JpegJob();
    if (!job)
        return false;
    bool decoded = RunJpeg(job, decode);
    if (!decoded)
        TraceJpegFailure(&job->info, &job->budget, decode->devicePath, job->stage, job->refusal);
    if (job->boundsSwapped)
        std::swap(decode->maxWidth, decode->maxHeight);
    if (job->created)
        jpeg_destroy_decompress(&job->info);
    FreeDecodeMemory(decode, job->samples, job->sampleBytes);
    FreeDecodeMemory(decode, job->rgb, job->rgbBytes);
    ReleaseDecodeMemory(decode, job->libraryBytes);
    delete job;
    return decoded;
}
