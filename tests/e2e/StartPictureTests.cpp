// A picture given on the command line (a desktop's "Open with"): once the splash is over it is
// shown on the viewer page exactly as a tap on its tile shows it, over a listing of its own
// folder, whatever folder the settings store remembers; Escape goes back to that folder.
// Screens are compared whole with the ones the same steps give by hand, in runs of their own.
#include "tests/e2e/Harness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint32_t Black = 0x000000;
constexpr uint32_t White = 0xFFFFFF;

class StartPictureTest : public ::testing::Test {
protected:
    TempFolder folder;
    // Listed as: sub, bad.jpg, blue.png, green.jpg, red.jpg (notes.txt is not listed).
    std::string root = folder.MakeFolder("device");
    std::string settings = folder / "settings";

    void SetUp() override
    {
        folder.MakeFolder("device/sub");
        ASSERT_TRUE(WriteJpeg(root + "/sub/inside.jpg", 30, 30, 0xFFFF00));
        ASSERT_TRUE(WriteJpeg(root + "/red.jpg", 160, 100, 0xFF0000));
        ASSERT_TRUE(WriteJpeg(root + "/green.jpg", 100, 160, 0x00FF00));
        ASSERT_TRUE(WritePng(root + "/blue.png", 120, 90, 0x0000FF));
        ASSERT_TRUE(WriteWholeFile(root + "/bad.jpg", "not a JPEG at all, only some text"));
        ASSERT_TRUE(WriteWholeFile(root + "/notes.txt", "not a picture"));
        // Remember \sub, as a run that entered it does.
        RunResult entered = Run({root}, TapTile(0) + "idle\n");
        ASSERT_EQ(entered.exitCode, 0) << entered.errors;
        stored = ReadWholeFile(settings);
        ASSERT_NE(stored.find("sub"), std::string::npos) << stored;
    }

    RunResult Run(std::vector<std::string> arguments, const std::string& script)
    {
        arguments.insert(arguments.begin(), {"--settings", settings});
        return RunProgram(arguments, script);
    }

    // A screen the hand-made steps give in a fresh run on the root, with a store of its own.
    std::string ByHand(const std::string& script)
    {
        RunResult run = RunProgram({root}, script + "shot hand.png\n");
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        std::string bytes = ReadWholeFile(run.Shot("hand.png"));
        EXPECT_FALSE(bytes.empty()) << run.errors;
        return bytes;
    }

    std::string stored;
};

TEST_F(StartPictureTest, PictureIsShownAsItsTileWouldShowItAndEscapeListsItsFolder)
{
    struct Case {
        const char* picture;
        int tile;  // its tile on the root's page
    };
    // bad.jpg cannot be decoded: the viewer page without a picture, as its tile gives.
    const Case cases[] = {{"red.jpg", 4}, {"green.jpg", 3}, {"blue.png", 2}, {"bad.jpg", 1}};
    std::string rootPage = ByHand("idle\n");
    for (const Case& c : cases) {
        RunResult run = Run({root + "/" + c.picture}, "shot a.png\nkey escape\nidle\nshot b.png\n");
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        std::string shown = ReadWholeFile(run.Shot("a.png"));
        ASSERT_FALSE(shown.empty()) << c.picture << ": " << run.errors;
        EXPECT_EQ(shown, ByHand(TapTile(c.tile))) << c.picture;
        Shot viewer = LoadShot(run.Shot("a.png"));
        EXPECT_EQ(viewer.Pixel(2, 2), Black) << c.picture << ": not the viewer page";
        // Escape: the root's page, not the remembered \sub.
        EXPECT_EQ(ReadWholeFile(run.Shot("b.png")), rootPage) << c.picture;
        EXPECT_EQ(ReadWholeFile(settings), stored) << c.picture << ": the store was changed";
    }
    // The colours, so the equal screens above are not equally wrong.
    RunResult red = Run({root + "/red.jpg"}, "shot a.png\n");
    Shot shot = LoadShot(red.Shot("a.png"));
    EXPECT_EQ(shot.Pixel(120, 150) & 0xE0E0E0, 0xE00000u) << std::hex << shot.Pixel(120, 150);
}

TEST_F(StartPictureTest, OfSeveralFilesTheFirstIsShown)
{
    for (const char* first : {"green.jpg", "blue.png"}) {
        const char* second = first[0] == 'g' ? "blue.png" : "green.jpg";
        RunResult several = Run({root + "/" + first, root + "/" + second}, "shot a.png\n");
        RunResult single = Run({root + "/" + first}, "shot a.png\n");
        EXPECT_EQ(several.exitCode, 0) << several.errors;
        std::string shown = ReadWholeFile(several.Shot("a.png"));
        ASSERT_FALSE(shown.empty()) << several.errors;
        EXPECT_EQ(shown, ReadWholeFile(single.Shot("a.png"))) << first;
    }
}

TEST_F(StartPictureTest, FileThatIsNoPictureListsItsFolder)
{
    // The browser page of the root, not the remembered \sub; the store stays as it was.
    RunResult run = Run({root + "/notes.txt"}, "idle\nshot a.png\n");
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    std::string shown = ReadWholeFile(run.Shot("a.png"));
    ASSERT_FALSE(shown.empty()) << run.errors;
    EXPECT_EQ(shown, ByHand("idle\n"));
    EXPECT_EQ(ReadWholeFile(settings), stored);
    // And a folder still opens on what the store remembers.
    RunResult plain = Run({root}, "idle\nshot a.png\n");
    Shot remembered = LoadShot(plain.Shot("a.png"));
    ASSERT_TRUE(remembered.Valid()) << plain.errors;
    EXPECT_NE(ReadWholeFile(plain.Shot("a.png")), shown);
    // \sub lists its parent and one picture, so its third tile is empty; the root's is not.
    EXPECT_TRUE(remembered.AllOf(White, 5 + 140, 25, 5 + 140 + 64, 25 + 64));
}

// A picture that is missing is named as one; a device, a FIFO or a link to one is refused as
// no picture rather than listing the folder it sits in. Nothing is drawn either way.
TEST_F(StartPictureTest, MissingOrSpecialPictureIsAUsageErrorNamingIt)
{
    ASSERT_EQ(mkfifo((root + "/pipe.jpg").c_str(), 0600), 0);
    ASSERT_EQ(symlink("pipe.jpg", (root + "/to-pipe.jpg").c_str()), 0);
    struct Case {
        std::string picture;
        std::string problem;
    };
    const Case cases[] = {
        {root + "/gone.jpg", "PICTURE " + root + "/gone.jpg: No such file or directory"},
        {root + "/gone.JFIF", "PICTURE " + root + "/gone.JFIF: No such file or directory"},
        {root + "/gone", "DEVICE_ROOT " + root + "/gone: No such file or directory"},
        {root + "/pipe.jpg", "PICTURE " + root + "/pipe.jpg is not a regular file"},
        {root + "/to-pipe.jpg", "PICTURE " + root + "/to-pipe.jpg is not a regular file"},
        {"/dev/null", "PICTURE /dev/null is not a regular file"},
    };
    for (const Case& c : cases) {
        RunResult run = Run({c.picture}, "shot a.png\n");
        EXPECT_EQ(run.exitCode, 2) << c.picture;
        EXPECT_EQ(run.errors.rfind("varnok-viewer: " + c.problem + "\n", 0), 0u) << run.errors;
        EXPECT_FALSE(FileExists(run.Shot("a.png"))) << c.picture;
    }
    EXPECT_EQ(ReadWholeFile(settings), stored);
}

// A JPEG a desktop hands over by its type under a name the listing does not show as a picture,
// or a picture past the entries a folder lists: its folder is shown, and standard error says
// why.
TEST_F(StartPictureTest, PictureTheListingDoesNotShowListsItsFolderAndSaysWhy)
{
    const std::string folderShown = ByHand("idle\n");
    for (const char* name : {"photo.jfif", "photo.jpe", "photo"}) {
        ASSERT_TRUE(WriteJpeg(root + "/" + name, 40, 30, 0xFF0000));
        std::string given = root + "/" + name;
        RunResult run = Run({given}, "idle\nshot a.png\n");
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        EXPECT_EQ(ReadWholeFile(run.Shot("a.png")), folderShown) << name;
        EXPECT_NE(run.errors.find("varnok-viewer: " + given +
                                  ": its name does not end in .jpg, .jpeg, .png, .gif or .bmp, "
                                  "the names a folder lists as pictures; showing its folder\n"),
                  std::string::npos)
            << run.errors;
        ASSERT_EQ(unlink(given.c_str()), 0);
    }

    // 512 entries are listed, the parent among them: the last of 600 pictures is not.
    std::string crowded = folder.MakeFolder("device/crowded");
    for (int i = 0; i < 600; i++) {
        char name[16];
        std::snprintf(name, sizeof name, "/%03d.gif", i);
        ASSERT_TRUE(WriteWholeFile(crowded + name, "GIF89a"));
    }
    RunResult run = Run({crowded + "/599.gif"}, "idle\n");
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_NE(run.errors.find("varnok-viewer: " + crowded +
                              "/599.gif: not among the entries its folder lists; showing its "
                              "folder\n"),
              std::string::npos)
        << run.errors;
}

TEST_F(StartPictureTest, NameThatIsNotUtf8IsFoundInItsFolder)
{
    // One byte of Latin-1: the device name holds an escape code unit, as the listing does.
    std::string name = "caf\xE9.png";
    ASSERT_TRUE(WritePng(root + "/" + name, 120, 90, 0x0000FF));
    RunResult run = Run({root + "/" + name}, "shot a.png\n");
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    std::string shown = ReadWholeFile(run.Shot("a.png"));
    ASSERT_FALSE(shown.empty()) << run.errors;
    EXPECT_EQ(shown, ByHand(TapTile(3)));  // after bad, blue; before green
    Shot shot = LoadShot(run.Shot("a.png"));
    EXPECT_EQ(shot.Pixel(120, 150), 0x0000FFu);
}

}  // namespace
