// The title bar of a folder named in Arabic, in the real program: the name reads from the right
// with its letters joined, the same picture as the same name written in Arabic's presentation
// forms (letters already joined, which need only the direction), and no missing-glyph box.
#include "tests/e2e/Harness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The title bar, left of the close button, after entering the one folder of a root.
std::vector<uint32_t> TitleOfFolder(const std::string& name)
{
    TempFolder folder;
    folder.MakeFolder("root/" + name);
    RunResult run =
        RunProgram({folder / "root"}, "wait 1000\nidle\n" + TapTile(0) + "idle\nshot inside.png\n");
    Shot shot = LoadShot(run.Shot("inside.png"));
    EXPECT_TRUE(shot.Valid()) << run.errors;
    std::vector<uint32_t> pixels;
    for (int y = 0; y < 20 && shot.Valid(); y++)
        for (int x = 0; x < 220; x++)
            pixels.push_back(shot.Pixel(x, y));
    return pixels;
}

TEST(ScriptNameE2e, TitleBarOfAFolderNamedInArabic)
{
    std::vector<uint32_t> arabic = TitleOfFolder("عطلة");     // holiday
    std::vector<uint32_t> joined = TitleOfFolder("ﻋﻄﻠﺔ");     // its joined forms
    std::vector<uint32_t> backwards = TitleOfFolder("ﺔﻠﻄﻋ");  // those in memory order
    std::vector<uint32_t> boxes = TitleOfFolder("\U0010FFFD\U0010FFFD\U0010FFFD\U0010FFFD");
    ASSERT_FALSE(arabic.empty());
    EXPECT_EQ(arabic, joined);
    EXPECT_NE(arabic, backwards);
    EXPECT_NE(arabic, boxes);
}

}  // namespace
