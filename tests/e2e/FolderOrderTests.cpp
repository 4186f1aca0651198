// Which entries a folder lists and in which order, seen from the outside: the real program in
// the headless host opens the first picture of its root and steps through the folder with the
// Down key. Every picture is one solid colour that names it, exact in the screen's 16-bit
// pixels, so each step's screenshot tells which file is shown.
#include "tests/e2e/Harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

// Colour of picture number n (below 2048): its 16-bit pixel widened as a screenshot widens it.
uint32_t NumberColour(int n)
{
    uint32_t r = n & 31, g = (n >> 5) & 63;
    return ShotColour(static_cast<uint16_t>(r << 11 | g << 5 | 31));
}

// A pixel inside a small picture shown at 1/1 in the middle of the viewer page.
constexpr int SampleX = 120, SampleY = 150;

// Opens the first tile, then steps: a shot after each of the steps named in `shotSteps`.
std::vector<uint32_t> ShownColours(const std::string& root, const std::vector<int>& shotSteps)
{
    std::string script = "idle\ntap 35 55\n";
    int step = 0;
    for (int shotStep : shotSteps) {
        for (; step < shotStep; step++)
            script += "key down\n";
        script += "shot s" + std::to_string(shotStep) + ".png\n";
    }
    RunResult run = RunProgram({root}, script);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    std::vector<uint32_t> colours;
    for (int shotStep : shotSteps) {
        Shot shot = LoadShot(run.Shot("s" + std::to_string(shotStep) + ".png"));
        colours.push_back(shot.Valid() ? shot.Pixel(SampleX, SampleY) : 0xFF000000u);
    }
    return colours;
}

TEST(FolderOrder, AFolderOfMoreThan512KeepsTheFirst512InSortOrder)
{
    // 600 pictures written in a shuffled order, so the folder is read in no order of names.
    TempFolder root;
    std::vector<int> numbers;
    for (int n = 1; n <= 600; n++)
        numbers.push_back(n);
    std::shuffle(numbers.begin(), numbers.end(), std::mt19937(14));
    for (int n : numbers) {
        char name[32];
        std::snprintf(name, sizeof name, "img%03d.png", n);
        ASSERT_TRUE(WritePng(root / name, 8, 8, NumberColour(n)));
    }
    // The root has no parent entry: img001 to img512. Down past the last stays there.
    std::vector<int> steps = {0, 1, 432, 434, 510, 511, 512};
    std::vector<uint32_t> shown = ShownColours(root.Path(), steps);
    std::vector<uint32_t> expected = {NumberColour(1),   NumberColour(2),   NumberColour(433),
                                      NumberColour(435), NumberColour(511), NumberColour(512),
                                      NumberColour(512)};
    EXPECT_EQ(shown, expected);
}

TEST(FolderOrder, LettersOfEveryScriptSortInOneCase)
{
    // Keys by simple case folding, ASCII letters as upper case: B (0x42), ä (0xE4), σ (0x3C3).
    // Folding only a-z would sort Ä1 before ä0 and Σ1 before σ0.
    TempFolder root;
    const char* names[] = {"\xCF\x83"
                           "0.png",
                           "\xC3\x84"
                           "1.png",
                           "b.png",
                           "\xCE\xA3"
                           "1.png",
                           "\xC3\xA4"
                           "0.png"};
    const int order[] = {2, 4, 1, 0, 3};  // b, ä0, Ä1, σ0, Σ1
    for (int i = 0; i < 5; i++)
        ASSERT_TRUE(WritePng(root / names[i], 8, 8, NumberColour(i + 1)));
    std::vector<uint32_t> shown = ShownColours(root.Path(), {0, 1, 2, 3, 4});
    std::vector<uint32_t> expected;
    for (int i : order)
        expected.push_back(NumberColour(i + 1));
    EXPECT_EQ(shown, expected);
}

}  // namespace
