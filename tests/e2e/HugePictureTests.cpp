// A few kilobytes that declare a 16000 x 16000 progressive picture, in the real program: its
// thumbnails are refused within their share of the picture memory while the viewer decodes the
// same file, the other pictures keep theirs, and the program's peak stays bounded.
#include "Harness.h"

#include <gtest/gtest.h>

#include <cstdio>  // before jpeglib.h, which uses FILE
#include <vector>

#include <jpeglib.h>

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

constexpr long PeakLimitKilobytes = 1100 * 1000;  // 1.1 GB
constexpr int DeclaredSide = 16000;
constexpr int Tile = 64;

// A 48 x 48 progressive JPEG of noise whose frame header then declares side x side.
std::string HugeProgressiveJpeg(int side)
{
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* bytes = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &bytes, &size);
    info.image_width = 48;
    info.image_height = 48;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(48 * 3);
    for (int y = 0; y < 48; y++) {
        for (int x = 0; x < 48 * 3; x++)
            row[size_t(x)] =
                static_cast<unsigned char>((uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u) >> 7);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string file(reinterpret_cast<char*>(bytes), size);
    free(bytes);
    size_t frame = file.find("\xFF\xC2");
    if (frame == std::string::npos)
        return "";
    file[frame + 5] = char(side >> 8);
    file[frame + 6] = char(side & 0xFF);
    file[frame + 7] = char(side >> 8);
    file[frame + 8] = char(side & 0xFF);
    return file;
}

std::vector<uint32_t> TilePixels(const Shot& shot, int place)
{
    std::vector<uint32_t> pixels;
    int left = 5 + 70 * (place % 3);
    int top = 25 + 95 * (place / 3);
    for (int y = 0; y < Tile; ++y)
        for (int x = 0; x < Tile; ++x)
            pixels.push_back(shot.Pixel(left + x, top + y));
    return pixels;
}

TEST(HugePicture, ThumbnailsAreRefusedTheViewerGoesOnAndThePeakStaysBounded)
{
    TempFolder root;
    std::string huge = HugeProgressiveJpeg(DeclaredSide);
    ASSERT_FALSE(huge.empty());
    ASSERT_LT(huge.size(), 8000u);
    ASSERT_TRUE(WriteWholeFile(root / "a huge.jpg", huge));
    ASSERT_TRUE(WriteWholeFile(root / "b huge.png", huge));
    ASSERT_TRUE(WritePng(root / "c good.png", 30, 40, 0xE0E000));
    // A file too large for a thumbnail shows the placeholder by its size.
    ASSERT_TRUE(WriteJpeg(root / "d big.jpg", 64, 48, 0x3060C0));
    std::string big = ReadWholeFile(root / "d big.jpg");
    big.resize(500000, '\0');
    ASSERT_TRUE(WriteWholeFile(root / "d big.jpg", big));

    // The viewer opens the huge .jpg at once, while the worker makes the thumbnails, then
    // steps to the huge .png, and back to the browser.
    RunResult run = RunProgram({root.Path()}, "tap 37 57\nidle\nshot jpg.png\nkey down\nidle\n"
                                              "shot png.png\nkey escape\nidle\nshot page.png\n");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    Shot page = LoadShot(run.Shot("page.png"));
    ASSERT_TRUE(page.Valid());
    ASSERT_TRUE(LoadShot(run.Shot("jpg.png")).Valid());
    ASSERT_TRUE(LoadShot(run.Shot("png.png")).Valid());
    std::vector<uint32_t> placeholder = TilePixels(page, 3);
    EXPECT_EQ(TilePixels(page, 0), placeholder) << "the huge .jpg has no thumbnail";
    EXPECT_EQ(TilePixels(page, 1), placeholder) << "the huge .png has no thumbnail";
    EXPECT_NE(TilePixels(page, 2), placeholder) << "the good picture has its thumbnail";
    // The sanitizers' own memory would hide the decodes'.
    if (!sanitized) {
        EXPECT_LE(run.peakKilobytes, PeakLimitKilobytes);
    }
}

}  // namespace
