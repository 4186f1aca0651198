// Neighbours decoded ahead, from the outside: a script's screenshots are the same with and
// without --no-preload, and a step to a ready neighbour shows no wait cursor.
#include "tests/e2e/Harness.h"
#include "tools/encoders/Encoders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

int CountOf(const std::string& text, const std::string& part)
{
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        count++;
    return count;
}

class PreloadEndToEnd : public ::testing::Test {
protected:
    // [parent, a.jpg, b.png, c.jpg, d.gif, e.jpg]: JPEG noise of three sizes and shapes, a
    // patterned PNG and a solid GIF.
    void SetUp() override
    {
        EncoderPicture pattern = NoisePicture(300, 200);
        ASSERT_TRUE(WriteEncodedFile(root / "a.jpg", EncodeJpeg(NoisePicture(640, 480))));
        ASSERT_TRUE(WriteEncodedFile(root / "b.png", EncodePng(pattern)));
        JpegOptions progressive;
        progressive.progressive = true;
        ASSERT_TRUE(
            WriteEncodedFile(root / "c.jpg", EncodeJpeg(NoisePicture(1500, 1100), progressive)));
        ASSERT_TRUE(WriteEncodedFile(root / "d.gif", EncodeSolidGif(90, 70, 0x00FF00)));
        ASSERT_TRUE(WriteEncodedFile(root / "e.jpg", EncodeJpeg(NoisePicture(200, 700))));
    }
    // Runs `script` with the extra arguments and returns the shots named shot0.png...
    std::vector<Shot> Run(const std::string& script, int shotCount,
                          std::vector<std::string> arguments, RunResult* result = nullptr)
    {
        arguments.push_back(root.Path());
        RunResult run = RunProgram(arguments, script);
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        std::vector<Shot> shots;
        for (int i = 0; i < shotCount; i++)
            shots.push_back(LoadShot(run.Shot("shot" + std::to_string(i) + ".png")));
        if (result)
            *result = run;
        return shots;
    }

    TempFolder root;
};

// Steps both ways, at once and after the neighbours are ready, through a brightness change, a
// fit-mode change and a slideshow round: every screen as without decoding ahead.
TEST_F(PreloadEndToEnd, ScreensAreTheSameWithAndWithoutDecodingAhead)
{
    const char* const steps[] = {
        "tap 40 60",  "key down",  "key down",   "idle",        "key down",  "key darker",
        "key darker", "idle",      "key down",   "key up",      "key up",    "key fit",
        "idle",       "key down",  "key down",   "key lighter", "key up",    "key fit",
        "key space",  "wait 4000", "idle",       "wait 4000",   "wait 4000", "key neutral",
        "key escape", "key down",  "key escape", "tap 40 60",   "idle",      "key down",
    };
    std::string script = "idle\n";
    int shotCount = 0;
    for (const char* step : steps) {
        script += std::string(step) + "\n";
        if (std::string(step) != "idle")
            script += "shot shot" + std::to_string(shotCount++) + ".png\n";
    }
    std::vector<Shot> ahead = Run(script, shotCount, {});
    std::vector<Shot> single = Run(script, shotCount, {"--no-preload"});
    for (int i = 0; i < shotCount; i++) {
        ASSERT_TRUE(ahead[i].Valid()) << i;
        ASSERT_TRUE(single[i].Valid()) << i;
        EXPECT_TRUE(ahead[i].rgb == single[i].rgb) << "shot " << i;
    }
    // The script reaches every picture, and not only black pages.
    EXPECT_FALSE(ahead[1].rgb == ahead[2].rgb);
    EXPECT_FALSE(ahead[3].AllOf(0, 0, 0, 240, 300));
}

// A JPEG decode shows the wait cursor: with the neighbours ready, stepping to them shows none.
TEST_F(PreloadEndToEnd, StepsToReadyNeighboursShowNoWaitCursor)
{
    const std::string script = "idle\ntap 40 60\nidle\nkey down\nidle\nkey down\nidle\n"
                               "key up\nidle\nkey up\nshot shot0.png\n";
    for (bool preload : {true, false}) {
        std::string trace = root / (preload ? "ahead.trace" : "single.trace");
        std::vector<std::string> arguments = {"--trace", trace};
        if (!preload)
            arguments.push_back("--no-preload");
        Run(script, 1, arguments);
        int waits = CountOf(ReadWholeFile(trace), "cursor wait");
        // a.jpg, b.png, c.jpg, b.png, a.jpg: three JPEG decodes, of which ahead only the
        // first, when it is tapped, is waited for.
        EXPECT_EQ(waits, preload ? 1 : 3) << (preload ? "ahead" : "single");
    }
}

}  // namespace
