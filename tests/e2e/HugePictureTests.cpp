// A few kilobytes that declare a 16000 x 16000 progressive picture, in the real program: its
// thumbnails are refused within their share of the picture memory while the viewer decodes the
// same file, the other pictures keep theirs, and the program's peak stays bounded.
#include "Harness.h"
#include "platform/memory/Sanitizers.h"
#include "tools/encoders/Encoders.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr bool sanitized = UnderAddressSanitizer || UnderThreadSanitizer;

constexpr long PeakLimitKilobytes = 1100 * 1000;  // 1.1 GB
constexpr int DeclaredSide = 16000;

TEST(HugePicture, ThumbnailsAreRefusedTheViewerGoesOnAndThePeakStaysBounded)
{
    TempFolder root;
    std::vector<uint8_t> huge = EncodeHugeDeclaredJpeg(DeclaredSide, DeclaredSide);
    ASSERT_FALSE(huge.empty());
    ASSERT_LT(huge.size(), 8000u);
    ASSERT_TRUE(WriteEncodedFile(root / "a huge.jpg", huge));
    ASSERT_TRUE(WriteEncodedFile(root / "b huge.png", huge));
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
