// The image decompression library (PNG, GIF, JPEG files that reach it) beside the plain
// library decoding the same bytes row by row into one row buffer, same process, same run: a
// 3000 x 2000 picture in full (5120 x 5120) and as a thumbnail (54 x 54), in paired rounds of
// alternating order. The ratio is ours over the plain library's time.
//
// GIF comes twice: as GIF87a, an image without a control block, which the library keeps as
// stored until it knows no other image joins it, and as GIF89a with a control block, streamed
// straight from the file. For full pictures a second pair measures the floor: the plain
// library with what any full decode must add, a fresh bitmap of the picture's size made and
// each of its rows written (cleared) as the row is decoded.
#include "bench/BenchSupport.h"
#include "platform/Platform.h"
#include "platform/decode/JpegTrap.h"
#include "tools/encoders/Encoders.h"

#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <spng.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

constexpr int PictureWidth = 3000;
constexpr int PictureHeight = 2000;

struct Memory {
    const std::vector<uint8_t>* bytes;
    size_t offset;
};

uint32_t ReadMemory(void* destination, uint32_t size, uintptr_t userValue)
{
    Memory* memory = reinterpret_cast<Memory*>(userValue);
    size_t left = memory->bytes->size() - memory->offset;
    size_t count = size < left ? size : left;
    memcpy(destination, memory->bytes->data() + memory->offset, count);
    memory->offset += count;
    return uint32_t(count);
}

// A photograph-like picture: smooth gradients with a little noise, so it neither compresses
// to nothing nor is pure noise.
uint8_t Sample(int x, int y, int channel)
{
    uint32_t noise = (uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u ^ uint32_t(channel)) >> 28;
    int value = channel == 0   ? x * 255 / PictureWidth
                : channel == 1 ? y * 255 / PictureHeight
                               : (x + y) * 255 / 5000;
    return uint8_t(value + int(noise) > 255 ? 255 : value + int(noise));
}

EncoderPicture SamplePicture()
{
    EncoderPicture picture = BlankPicture(PictureWidth, PictureHeight);
    uint8_t* sample = picture.samples.data();
    for (int y = 0; y < PictureHeight; y++)
        for (int x = 0; x < PictureWidth; x++)
            for (int c = 0; c < 3; c++)
                *sample++ = Sample(x, y, c);
    return picture;
}

std::vector<uint8_t> MakePng()
{
    return EncodePng(SamplePicture());
}

std::vector<uint8_t> MakeGif(bool control)
{
    GifPicture gif;
    gif.width = PictureWidth;
    gif.height = PictureHeight;
    gif.version89 = control;
    for (int i = 0; i < 256; i++)
        gif.palette.insert(gif.palette.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)});
    GifFrame frame;
    frame.width = PictureWidth;
    frame.height = PictureHeight;
    frame.control = control;
    for (int y = 0; y < PictureHeight; y++)
        for (int x = 0; x < PictureWidth; x++)
            frame.indices.push_back(Sample(x, y, 0));
    gif.frames.push_back(std::move(frame));
    return EncodeGif(gif);
}

std::vector<uint8_t> MakeJpeg()
{
    JpegOptions options;
    options.quality = 90;
    return EncodeJpeg(SamplePicture(), options);
}

bool DecodeWithLibrary(const std::vector<uint8_t>& file, int maxSide)
{
    Memory memory = {&file, 0};
    static uint8_t workBuffer[16384];
    BitmapHandle bitmap = NoHandle;
    DecoderRequest request = {};
    request.recordSize = sizeof request;
    request.workBuffer = workBuffer;
    request.workBufferSize = sizeof workBuffer;
    request.bitmapOut = &bitmap;
    request.userValue = reinterpret_cast<uintptr_t>(&memory);
    request.maxWidth = maxSide;
    request.maxHeight = maxSide;
    request.readCallback = ReadMemory;
    request.transparentOverride = 0xFFFFFFFFu;
    DecompressImageFile(&request);
    return bitmap != NoHandle && DeleteDrawingObject(bitmap);
}

// [SECTION] The plain libraries, reading the same bytes the same way.

int ReadPngMemory(spng_ctx*, void* user, void* destination, size_t length)
{
    Memory* memory = static_cast<Memory*>(user);
    if (memory->bytes->size() - memory->offset < length)
        return SPNG_IO_EOF;
    memcpy(destination, memory->bytes->data() + memory->offset, length);
    memory->offset += length;
    return 0;
}

bool PlainPng(const std::vector<uint8_t>& file, int)
{
    Memory memory = {&file, 0};
    spng_ctx* context = spng_ctx_new(0);
    spng_set_png_stream(context, ReadPngMemory, &memory);
    spng_ihdr ihdr = {};
    spng_get_ihdr(context, &ihdr);
    std::vector<uint8_t> row(size_t(ihdr.width) * 3);  // the picture is opaque RGB
    int status = spng_decode_image(context, nullptr, 0, SPNG_FMT_RGB8,
                                   SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE);
    while (status == 0)
        status = spng_decode_row(context, row.data(), row.size());
    spng_ctx_free(context);
    benchmark::DoNotOptimize(row.data());
    return status == SPNG_EOI;
}

int ReadGifMemory(GifFileType* gif, GifByteType* destination, int length)
{
    return int(
        ReadMemory(destination, uint32_t(length), reinterpret_cast<uintptr_t>(gif->UserData)));
}

bool PlainGif(const std::vector<uint8_t>& file, int)
{
    Memory memory = {&file, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&memory, ReadGifMemory, &error);
    GifRecordType type;
    bool ok = DGifGetRecordType(gif, &type) == GIF_OK;
    if (ok && type == EXTENSION_RECORD_TYPE) {  // the control block
        int code = 0;
        GifByteType* block = nullptr;
        ok = DGifGetExtension(gif, &code, &block) == GIF_OK;
        while (ok && block)
            ok = DGifGetExtensionNext(gif, &block) == GIF_OK;
        ok = ok && DGifGetRecordType(gif, &type) == GIF_OK;
    }
    ok = ok && type == IMAGE_DESC_RECORD_TYPE && DGifGetImageDesc(gif) == GIF_OK;
    std::vector<GifPixelType> line(ok ? size_t(gif->Image.Width) : 1);
    for (int y = 0; ok && y < gif->Image.Height; y++)
        ok = DGifGetLine(gif, line.data(), gif->Image.Width) == GIF_OK;
    DGifCloseFile(gif, &error);
    benchmark::DoNotOptimize(line.data());
    return ok;
}

// A fresh bitmap of the full picture's size, as the library makes one, each row written as
// the plain library hands it over: the least a full decode adds.
struct FreshBitmap {
    BitmapHandle bitmap = NoHandle;
    uint8_t* pixels = nullptr;
    size_t rowBytes = 0;
    int row = 0;
};

bool MakeFreshBitmap(FreshBitmap* fresh, int width, int height)
{
    BitmapHeader16 header;
    void* pixels = nullptr;
    if (!FillBitmapHeader16(&header, width, height))
        return false;
    fresh->bitmap = CreateDibSection(NoHandle, &header, RgbColoursUsage, &pixels, NoHandle, 0);
    fresh->pixels = static_cast<uint8_t*>(pixels);
    fresh->rowBytes = size_t(width + 1) / 2 * 2 * 2;
    return fresh->bitmap != NoHandle && pixels;
}

void WriteFreshRow(FreshBitmap* fresh)
{
    memset(fresh->pixels + fresh->rowBytes * size_t(fresh->row++), 0, fresh->rowBytes);
}

bool PlainPngIntoFreshBitmap(const std::vector<uint8_t>& file, int)
{
    Memory memory = {&file, 0};
    spng_ctx* context = spng_ctx_new(0);
    spng_set_png_stream(context, ReadPngMemory, &memory);
    spng_ihdr ihdr = {};
    spng_get_ihdr(context, &ihdr);
    FreshBitmap fresh;
    bool made = MakeFreshBitmap(&fresh, int(ihdr.width), int(ihdr.height));
    std::vector<uint8_t> row(size_t(ihdr.width) * 3);
    int status = spng_decode_image(context, nullptr, 0, SPNG_FMT_RGB8,
                                   SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE);
    while (made && status == 0) {
        status = spng_decode_row(context, row.data(), row.size());
        WriteFreshRow(&fresh);
    }
    spng_ctx_free(context);
    benchmark::DoNotOptimize(row.data());
    return made && status == SPNG_EOI && DeleteDrawingObject(fresh.bitmap);
}

bool PlainGifIntoFreshBitmap(const std::vector<uint8_t>& file, int)
{
    Memory memory = {&file, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&memory, ReadGifMemory, &error);
    FreshBitmap fresh;
    bool ok = MakeFreshBitmap(&fresh, gif->SWidth, gif->SHeight);
    GifRecordType type;
    ok = ok && DGifGetRecordType(gif, &type) == GIF_OK;
    if (ok && type == EXTENSION_RECORD_TYPE) {
        int code = 0;
        GifByteType* block = nullptr;
        ok = DGifGetExtension(gif, &code, &block) == GIF_OK;
        while (ok && block)
            ok = DGifGetExtensionNext(gif, &block) == GIF_OK;
        ok = ok && DGifGetRecordType(gif, &type) == GIF_OK;
    }
    ok = ok && type == IMAGE_DESC_RECORD_TYPE && DGifGetImageDesc(gif) == GIF_OK;
    std::vector<GifPixelType> line(ok ? size_t(gif->Image.Width) : 1);
    for (int y = 0; ok && y < gif->Image.Height; y++) {
        ok = DGifGetLine(gif, line.data(), gif->Image.Width) == GIF_OK;
        WriteFreshRow(&fresh);
    }
    DGifCloseFile(gif, &error);
    benchmark::DoNotOptimize(line.data());
    return ok && DeleteDrawingObject(fresh.bitmap);
}

// libjpeg alone at the reduction the library picks: the largest power of two whose decode
// still covers the fitted size.
bool PlainJpeg(const std::vector<uint8_t>& file, int maxSide)
{
    static jpeg_decompress_struct info;
    static JpegTrap trap;
    static std::vector<uint8_t> row;
    info.err = ArmJpegTrap(&trap, nullptr);
    if (setjmp(trap.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, file.data(), file.size());
    jpeg_read_header(&info, TRUE);
    int outWidth = maxSide < PictureWidth ? maxSide : PictureWidth;
    int outHeight = PictureHeight * outWidth / PictureWidth;
    info.scale_denom = 1;
    for (unsigned denom = 8; denom > 1; denom /= 2) {
        if ((PictureWidth + denom - 1) / denom >= unsigned(outWidth) &&
            (PictureHeight + denom - 1) / denom >= unsigned(outHeight)) {
            info.scale_denom = denom;
            break;
        }
    }
    info.dct_method = JDCT_IFAST;
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    row.resize(size_t(info.output_width) * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&info, rows, 1);
    }
    jpeg_abort_decompress(&info);
    jpeg_destroy_decompress(&info);
    benchmark::DoNotOptimize(row.data());
    return true;
}

std::map<std::string, PairedRounds> results;

// Each round decodes the bytes once each way, in alternating order (BenchSupport's paired
// rounds); the figures are the medians of the rounds.
void Compare(benchmark::State& state, const char* name, const std::vector<uint8_t>* file,
             int maxSide, bool (*plain)(const std::vector<uint8_t>&, int))
{
    PairedRounds& rounds = results[name];
    for (auto _ : state) {
        double seconds = RunPairedRound(
            &rounds, [&] { return DecodeWithLibrary(*file, maxSide); },
            [&] { return plain(*file, maxSide); });
        if (seconds < 0)
            return state.SkipWithError("a decode failed");
        state.SetIterationTime(seconds);
    }
}

std::vector<uint8_t> pngFile;
std::vector<uint8_t> gifFile;
std::vector<uint8_t> gif89File;
std::vector<uint8_t> jpegFile;

BENCHMARK_CAPTURE(Compare, PngFull, "PNG full", &pngFile, 5120, PlainPng)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Compare, PngThumbnail, "PNG thumbnail", &pngFile, 54, PlainPng)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Compare, GifFull, "GIF full", &gifFile, 5120, PlainGif)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Compare, GifThumbnail, "GIF thumbnail", &gifFile, 54, PlainGif)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Compare, Gif89Full, "GIF89a full", &gif89File, 5120, PlainGif)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Compare, Gif89Thumbnail, "GIF89a thumbnail", &gif89File, 54, PlainGif)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Compare, PngFullFloor, "PNG full, floor", &pngFile, 5120, PlainPngIntoFreshBitmap)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Compare, GifFullFloor, "GIF full, floor", &gifFile, 5120, PlainGifIntoFreshBitmap)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Compare, Gif89FullFloor, "GIF89a full, floor", &gif89File, 5120,
                  PlainGifIntoFreshBitmap)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Compare, JpegFull, "JPEG full", &jpegFile, 5120, PlainJpeg)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Compare, JpegThumbnail, "JPEG thumbnail", &jpegFile, 54, PlainJpeg)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    DeviceOptions options = {};
    options.headless = true;
    if (!OpenDevice(&options)) {
        return 1;
    }
    pngFile = MakePng();
    gifFile = MakeGif(false);
    gif89File = MakeGif(true);
    jpegFile = MakeJpeg();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nOurs beside the plain library (medians of paired rounds):\n");
    for (const auto& [name, rounds] : results)
        PrintPairedRounds(name.c_str(), rounds, 1e3, "ms");
    CloseDevice();
    return 0;
}
