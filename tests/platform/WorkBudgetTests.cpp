// The budget of work of the image decompression library: scan-heavy progressive JPEGs (both
// entropy codings) end as failed decodes with one line on standard error, real progressive
// files still decode, and a decode whose thread's check says it is no longer wanted ends
// silently in every format.
#include "platform/decode/WorkBudget.h"
#include "tests/platform/StandardError.h"
#include "tests/platform/TestDecode.h"

#include <gtest/gtest.h>

namespace {

class WorkBudget : public ::testing::Test {
protected:
    static void SetUpTestSuite() { OpenTestDevice(); }
    static void TearDownTestSuite() { CloseTestDevice(); }
    void TearDown() override { SetDecodeWantedCheck(nullptr, nullptr); }
};

struct HeavyCase {
    const char* what;
    int side;
    int scans;
    const char* message;  // what standard error says
};

// The first are over the scan limit only (a tiny picture costs little however many scans it
// has); the others within it but costing far more than their few bytes and their picture.
const HeavyCase heavyCases[] = {
    {"tiny picture, scans past the limit", 16, MaxJpegScans + 1, "refused: more than 100 scans\n"},
    {"scans within the limit, work past the budget", 2048, MaxJpegScans - 1,
     "refused: more work than a picture of its size needs"},
};

TEST_F(WorkBudget, ScanHeavyJpegsEndAsFailedDecodesWithOneLine)
{
    for (const HeavyCase& c : heavyCases) {
        for (bool arithmetic : {false, true}) {
            std::string what = std::string(c.what) + (arithmetic ? ", arithmetic" : ", Huffman");
            std::vector<uint8_t> file = EncodeScanHeavyJpeg(c.side, c.side, c.scans, arithmetic);
            ASSERT_FALSE(file.empty()) << what;
            for (int32_t side : {54, 5120}) {
                DecodeCall call;
                call.maxWidth = call.maxHeight = side;
                Decoded decoded;
                std::string errors = ErrorsOf([&] { decoded = DecodeBytes(file, call); });
                EXPECT_FALSE(decoded.made) << what;
                EXPECT_NE(errors.find(c.message), std::string::npos) << what << ": " << errors;
                EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << what << errors;
            }
        }
    }
    // At the limit itself the tiny picture is still decoded, black.
    Decoded limit = DecodeBytes(EncodeScanHeavyJpeg(16, 16, MaxJpegScans, true));
    ASSERT_TRUE(limit.made);
    EXPECT_EQ(limit.At(8, 8), 0);
}

// Real progressive pictures of libjpeg's own scan scripts, large and small, in both codings.
TEST_F(WorkBudget, RealProgressiveFilesStillDecode)
{
    for (bool arithmetic : {false, true}) {
        for (int side : {40, 1600}) {
            JpegOptions options;
            options.progressive = true;
            options.arithmetic = arithmetic;
            EXPECT_TRUE(DecodeBytes(EncodeJpeg(NoisePicture(side, side / 2), options)).made)
                << side << (arithmetic ? " arithmetic" : " Huffman");
            EXPECT_TRUE(DecodeBytes(EncodeJpeg(BlankPicture(side, side), options)).made)
                << side << " blank" << (arithmetic ? " arithmetic" : " Huffman");
        }
    }
}

struct CountingCheck {
    int calls = 0;
    int wantedCalls = 0;  // calls answered true before the first false
};

bool CountAndAnswer(void* context)
{
    CountingCheck* check = static_cast<CountingCheck*>(context);
    return check->calls++ < check->wantedCalls;
}

TEST_F(WorkBudget, ADecodeNoLongerWantedEndsSilentlyInEveryFormat)
{
    EncoderPicture picture = NoisePicture(96, 96);
    JpegOptions progressive;
    progressive.progressive = true;
    GifPicture gif;
    gif.width = gif.height = 96;
    gif.palette = {0, 0, 0, 255, 255, 255};
    gif.frames.push_back(GifFrame{0, 0, 96, 96, std::vector<uint8_t>(96 * 96, 1)});
    struct Format {
        const char* name;
        std::vector<uint8_t> file;
    } formats[] = {
        {"JPEG", EncodeJpeg(picture)}, {"progressive JPEG", EncodeJpeg(picture, progressive)},
        {"PNG", EncodePng(picture)},   {"interlaced PNG", EncodePng(picture, true)},
        {"GIF", EncodeGif(gif)},       {"BMP", EncodeBmp(picture)},
    };
    for (const Format& format : formats) {
        ASSERT_FALSE(format.file.empty()) << format.name;
        for (int32_t side : {54, 5120}) {
            CountingCheck check;
            SetDecodeWantedCheck(CountAndAnswer, &check);
            DecodeCall call;
            call.maxWidth = call.maxHeight = side;
            Decoded decoded;
            std::string errors = ErrorsOf([&] { decoded = DecodeBytes(format.file, call); });
            EXPECT_FALSE(decoded.made) << format.name << " " << side;
            EXPECT_EQ(errors, "") << format.name;
            EXPECT_GE(check.calls, 1) << format.name;

            // Still wanted throughout: decoded as without a check.
            check = CountingCheck{0, 1 << 30};
            EXPECT_TRUE(DecodeBytes(format.file, call).made) << format.name << " " << side;
            EXPECT_GE(check.calls, 1) << format.name;
            SetDecodeWantedCheck(nullptr, nullptr);
        }
    }
}

}  // namespace
