// The program's shell from the outside: start-up and screen size, the ways it ends, the trace of
// its full-screen and game-input requests, and the device's command line.
#include "tests/e2e/Harness.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

constexpr uint32_t White = 0xFFFFFF;

// The trace's lines whose event (after the time) begins with `event`.
std::vector<std::string> TraceLines(const std::string& trace, const std::string& event)
{
    std::vector<std::string> lines;
    std::istringstream stream(trace);
    for (std::string line; std::getline(stream, line);) {
        size_t space = line.find(' ');
        if (space != std::string::npos && line.compare(space + 1, event.size(), event) == 0)
            lines.push_back(line);
    }
    return lines;
}

class ShellTest : public ::testing::Test {
protected:
    TempFolder folder;
    std::string root = folder.MakeFolder("device");
};

TEST_F(ShellTest, ShotIsTheScreenAtItsSize)
{
    struct Case {
        std::vector<std::string> options;
        int width, height;
    };
    // The headless host ignores --rotate: its shots are the device's screen, never turned.
    const Case cases[] = {{{}, 240, 320},
                          {{"--screen", "480x640"}, 480, 640},
                          {{"--rotate=90", "--screen=480x640"}, 480, 640}};
    for (const Case& c : cases) {
        std::vector<std::string> arguments = c.options;
        arguments.push_back(root);
        RunResult run = RunProgram(arguments, "wait 1000\nshot a.png\n");
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        Shot shot = LoadShot(run.Shot("a.png"));
        ASSERT_TRUE(shot.Valid()) << run.errors;
        EXPECT_EQ(shot.width, c.width);
        EXPECT_EQ(shot.height, c.height);
        // The browser page: a white grid area below the title bar of an empty root.
        EXPECT_TRUE(shot.AllOf(White, 0, 30, c.width - 20, c.height)) << c.width;
    }
}

TEST_F(ShellTest, LargeScreenHasSixColumnsAndSixRowsOfTiles)
{
    // 480 x 640: (480 - 20) / 70 = 6 columns, (640 - 25) / 95 = 6 rows, so 36 tiles a page.
    // With 36 folders everything fits and the scroll bar stays away; with 37 it appears.
    for (int count : {36, 37}) {
        TempFolder device;
        for (int i = 0; i < count; i++) {
            char name[16];
            snprintf(name, sizeof name, "f%02d", i);
            device.MakeFolder(name);
        }
        RunResult run = RunProgram({"--screen", "480x640", device.Path()}, "shot a.png\n");
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        Shot shot = LoadShot(run.Shot("a.png"));
        ASSERT_TRUE(shot.Valid()) << run.errors;
        for (int column = 0; column < 6; column++)
            for (int row = 0; row < 6; row++) {
                int left = 5 + 70 * column;
                int top = 25 + 95 * row;
                EXPECT_FALSE(shot.AllOf(White, left, top, left + 64, top + 64))
                    << "no tile at column " << column << ", row " << row;
            }
        // Nothing right of the sixth column but the button column.
        EXPECT_TRUE(shot.AllOf(White, 5 + 70 * 6, 25, 460, 640));
        bool scrollBar = !shot.AllOf(White, 460, 20, 480, 40);
        EXPECT_EQ(scrollBar, count > 36) << count << " folders";
    }
}

TEST_F(ShellTest, EscapeOnTheBrowserPageEndsTheRunAtOnce)
{
    std::string trace = folder / "trace";
    RunResult run = RunProgram({"--trace", trace, root}, "key escape\nshot after.png\n");
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_FALSE(run.timedOut);
    EXPECT_FALSE(FileExists(run.Shot("after.png"))) << "the script went on after the quit";
    std::string text = ReadWholeFile(trace);
    EXPECT_EQ(TraceLines(text, "quit").size(), 1u) << text;
    // The program quits by itself: the window is not destroyed, the buttons not given back.
    EXPECT_TRUE(TraceLines(text, "gameinput close").empty()) << text;
    EXPECT_TRUE(TraceLines(text, "destroy").empty()) << text;
}

TEST_F(ShellTest, ClosingTheWindowGivesTheButtonsBackAndQuits)
{
    std::string trace = folder / "trace";
    RunResult run = RunProgram({"--trace", trace, root}, "wait 500\n");
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    std::string text = ReadWholeFile(trace);
    EXPECT_EQ(TraceLines(text, "gameinput open"), std::vector<std::string>{"1050 gameinput open"});
    // The end of the script closes the window: destroy, the buttons back, then the quit.
    std::vector<std::string> end = {"1550 destroy", "1550 gameinput close", "1550 quit 0"};
    std::vector<std::string> last;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        last.push_back(line);
    ASSERT_GE(last.size(), 3u) << text;
    EXPECT_EQ(std::vector<std::string>(last.end() - 3, last.end()), end) << text;
}

// The window manager's title names what is shown, so that two windows can be told apart: the
// folder on the browser page, the picture on the viewer page; set once per change.
TEST_F(ShellTest, TheWindowTitleIsTheFolderOrThePictureShown)
{
    folder.MakeFolder("device/album");
    ASSERT_TRUE(WriteJpeg(root + "/album/red.jpg", 40, 30, 0xFF0000));
    std::string trace = folder / "trace";
    // The album, its picture (the tile after the parent), back, a step that moves nothing.
    RunResult run =
        RunProgram({"--trace", trace, root}, "wait 1000\n" + TapTile(0) + "idle\n" + TapTile(1) +
                                                 "idle\nkey escape\nidle\nkey down\nidle\n");
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    std::string text = ReadWholeFile(trace);
    std::vector<std::string> titles;
    for (const std::string& line : TraceLines(text, "title "))
        titles.push_back(line.substr(line.find(" title ") + 7));
    EXPECT_EQ(titles,
              (std::vector<std::string>{"\\ - Varnok Viewer", "\\album - Varnok Viewer",
                                        "red.jpg - Varnok Viewer", "\\album - Varnok Viewer"}))
        << text;
}

TEST_F(ShellTest, FullScreenIsAssertedAtStartAndEveryFiveSeconds)
{
    std::string trace = folder / "trace";
    RunResult run = RunProgram({"--trace", trace, root}, "wait 11000\n");
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    std::string text = ReadWholeFile(trace);
    // After 50 + 1000 ms of splash: the create message, the end of CreateMainWindow and the
    // second posted tick; then every 20th tick of 250 ms.
    EXPECT_EQ(
        TraceLines(text, "fullscreen"),
        (std::vector<std::string>{"1050 fullscreen 42", "1050 fullscreen 42", "1050 fullscreen 42",
                                  "6050 fullscreen 42", "11050 fullscreen 42"}))
        << text;
    // Topmost at creation, then top and topmost with every assertion.
    EXPECT_EQ(
        TraceLines(text, "zorder"),
        (std::vector<std::string>{"1050 zorder -1 3", "1050 zorder 0 3", "1050 zorder -1 3",
                                  "1050 zorder 0 3", "1050 zorder -1 3", "6050 zorder 0 3",
                                  "6050 zorder -1 3", "11050 zorder 0 3", "11050 zorder -1 3"}))
        << text;
    EXPECT_EQ(TraceLines(text, "timer"), std::vector<std::string>{"1050 timer 275 250"});
}

TEST_F(ShellTest, HelpAndVersionPrintOnStandardOutput)
{
    for (const char* option : {"--help", "-h"}) {
        RunResult help = RunPlain({option});
        EXPECT_EQ(help.exitCode, 0) << option;
        EXPECT_EQ(
            help.output.rfind("Usage: varnok-viewer [options] [DEVICE_ROOT | PICTURE...]\n", 0), 0u)
            << help.output;
        EXPECT_EQ(help.errors, "") << option;
        // Every option with its bounds, and where the settings store is.
        for (const char* text :
             {"--headless", "--scale=N", "1 to 16", "--screen=WxH", "--thumbnail-limit=BYTES",
              "W 90 to 4096 and H 120 to 4096", "--rotate=DEGREES", "0, 90, 180 or 270",
              "$XDG_STATE_HOME/varnok-viewer/", "~/.local/state/varnok-viewer/", "-V, --version"})
            EXPECT_NE(help.output.find(text), std::string::npos) << text;
    }

    for (const char* option : {"--version", "-V"}) {
        RunResult version = RunPlain({option});
        EXPECT_EQ(version.exitCode, 0) << option;
        EXPECT_EQ(version.output.rfind("Varnok Viewer 3.0\n", 0), 0u) << version.output;
        for (const char* library :
             {"libjpeg-turbo ", "libspng ", "giflib ", "SDL2 ", "FreeType ", "fontconfig "})
            EXPECT_NE(version.output.find(std::string("\n") + library), std::string::npos)
                << library;
    }
}

// The table of keys is one table: every row of the README's is a row of --help's and of the
// man page's.
TEST_F(ShellTest, TheKeysTableIsTheSameInTheReadmeHelpAndManPage)
{
    std::string readme = ReadWholeFile(std::string(VARNOK_SOURCE_DIR) + "/README.md");
    std::string manPage =
        ReadWholeFile(std::string(VARNOK_SOURCE_DIR) + "/install/varnok-viewer.1");
    RunResult help = RunPlain({"--help"});
    size_t table = readme.find("| input | browser page | viewer page |\n|---|---|---|\n");
    ASSERT_NE(table, std::string::npos);
    std::istringstream rows(readme.substr(table));
    std::string row;
    std::getline(rows, row);
    std::getline(rows, row);
    std::vector<std::string> inputs;
    while (std::getline(rows, row) && row.rfind("| ", 0) == 0)
        inputs.push_back(row.substr(2, row.find(" |", 2) - 2));
    EXPECT_GE(inputs.size(), 10u);
    for (const std::string& input : inputs) {
        EXPECT_NE(help.output.find("\n  " + input + "  "), std::string::npos) << input << "\n"
                                                                              << help.output;
        EXPECT_NE(manPage.find(".It \"" + input + "\" Ta "), std::string::npos) << input;
    }
}

// A usage error is two lines on standard error: the problem, and where to find help.
void ExpectUsageError(const RunResult& run, const std::string& problem)
{
    const std::string hint = "Try 'varnok-viewer --help' for more information.\n";
    EXPECT_EQ(run.exitCode, 2) << problem;
    EXPECT_EQ(run.output, "") << problem;
    ASSERT_GT(run.errors.size(), hint.size()) << problem;
    std::string first = run.errors.substr(0, run.errors.size() - hint.size());
    EXPECT_EQ(run.errors.substr(first.size()), hint) << run.errors;
    EXPECT_EQ(first.rfind("varnok-viewer: ", 0), 0u) << run.errors;
    EXPECT_EQ(first.find('\n'), first.size() - 1) << "not one line: " << run.errors;
    EXPECT_NE(first.find(problem), std::string::npos) << run.errors;
}

TEST_F(ShellTest, UsageErrorsNameTheProblemAndExitTwo)
{
    struct Case {
        std::vector<std::string> arguments;
        std::string problem;
    };
    const Case cases[] = {
        {{"--bogus"}, "unknown option --bogus"},
        {{"--scale", "0"}, "--scale wants a whole number from 1 to 16, not \"0\""},
        {{"--scale=17"}, "not \"17\""},
        {{"--scale"}, "--scale needs a value"},
        {{"--screen", "240"}, "--screen wants WxH, W from 90 to 4096 and H from 120 to 4096"},
        {{"--screen", "89x320"}, "not \"89x320\""},
        {{"--screen=240x119"}, "not \"240x119\""},
        {{"--rotate", "45"}, "--rotate wants 0, 90, 180 or 270, not \"45\""},
        {{"--screen", std::string(100000, '1') + "x320"},
         "not \"" + std::string(37, '1') + "...\""},
        {{"--headless", "--script", "-", "--shots", "no-such-folder-here"},
         "no-such-folder-here is not a folder"},
        {{"--headless", "--shots", "shots"}, "--headless needs --script"},
        {{"--script", "x.script"}, "--script needs --headless"},
        {{"no-such-device-root"}, "no-such-device-root"},
        {{"no\nsuch"}, "DEVICE_ROOT 'no'$'\\n''such': No such file or directory"},
        {{"--", "-no-such-root"}, "DEVICE_ROOT -no-such-root: No such file or directory"},
        {{".", ".."}, "only one DEVICE_ROOT"},
    };
    for (const Case& c : cases)
        ExpectUsageError(RunPlain(c.arguments), c.problem);
}

// An endless script is a usage error, said at once: it is read no further than its limit.
TEST_F(ShellTest, AnEndlessScriptIsAUsageError)
{
    ExpectUsageError(RunPlain({"--headless", "--script", "/dev/zero", root}),
                     "script /dev/zero, larger than the 16 MiB a script may hold");
}

TEST_F(ShellTest, BadScriptLineStopsTheRunBeforeAnythingIsDrawn)
{
    std::string trace = folder / "trace";
    RunResult run = RunProgram({"--trace", trace, root}, "shot a.png\nwait 100\n\njump 3\n");
    EXPECT_EQ(run.exitCode, 2);
    ExpectUsageError(run, "line 4: unknown command \"jump\"");
    EXPECT_FALSE(FileExists(run.Shot("a.png")));
    EXPECT_EQ(ReadWholeFile(trace), "");  // the device never started

    // Names that would leave the shots folder, and a pen where the screen is not.
    for (const char* script : {"shot ../escape.png\n", "wait 10\ntap 240 0\n"}) {
        RunResult refused = RunProgram({root}, script);
        EXPECT_EQ(refused.exitCode, 2) << script;
        EXPECT_NE(refused.errors.find(", line "), std::string::npos) << refused.errors;
    }
}

TEST_F(ShellTest, FileAsDeviceRootShowsItsFolder)
{
    folder.MakeFolder("device/Holiday");
    WriteWholeFile(root + "/notes.txt", "not a picture");
    RunResult byFolder = RunProgram({root}, "shot a.png\n");
    RunResult byFile = RunProgram({root + "/notes.txt"}, "shot a.png\n");
    EXPECT_EQ(byFolder.exitCode, 0) << byFolder.errors;
    EXPECT_EQ(byFile.exitCode, 0) << byFile.errors;
    std::string first = ReadWholeFile(byFolder.Shot("a.png"));
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(ReadWholeFile(byFile.Shot("a.png")), first);
    // And the folder is really listed: a tile where an empty root has none.
    Shot shot = LoadShot(byFolder.Shot("a.png"));
    EXPECT_FALSE(shot.AllOf(White, 5, 25, 69, 89));
}

// A desktop entry passes every selected picture (%F): the first names the folder shown.
TEST_F(ShellTest, SeveralFilesShowTheFolderOfTheFirstButTwoFoldersAreRefused)
{
    folder.MakeFolder("device/Holiday");
    WriteWholeFile(root + "/a.txt", "not a picture");
    WriteWholeFile(root + "/b.txt", "nor this");
    RunResult byFolder = RunProgram({root}, "shot a.png\n");
    RunResult byFiles = RunProgram({root + "/a.txt", root + "/b.txt"}, "shot a.png\n");
    EXPECT_EQ(byFiles.exitCode, 0) << byFiles.errors;
    std::string first = ReadWholeFile(byFolder.Shot("a.png"));
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(ReadWholeFile(byFiles.Shot("a.png")), first);

    RunResult twoFolders = RunProgram({root, folder.MakeFolder("other")}, "shot a.png\n");
    EXPECT_EQ(twoFolders.exitCode, 2);
    EXPECT_NE(twoFolders.errors.find("only one DEVICE_ROOT"), std::string::npos);
    EXPECT_FALSE(FileExists(twoFolders.Shot("a.png")));
}

TEST_F(ShellTest, WindowHostWithoutDisplaySaysSoAndExitsOne)
{
    // No display named at all, and a video driver that cannot start.
    const std::vector<std::string> environments[] = {
        {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER="},
        {"SDL_VIDEODRIVER=no-such-driver", "DISPLAY=", "WAYLAND_DISPLAY="},
    };
    for (const std::vector<std::string>& environment : environments) {
        RunResult run = RunPlain({root}, environment);
        EXPECT_EQ(run.exitCode, 1) << environment[0];
        EXPECT_EQ(run.errors,
                  "varnok-viewer: no display available (use --headless to run without one)\n");
    }
}

TEST_F(ShellTest, RunsAreRepeatable)
{
    folder.MakeFolder("device/A");
    WriteJpeg(root + "/red.jpg", 40, 30, 0xFF0000);
    // The thumbnail worker runs in real time: "idle" lets it finish before the shot.
    const char* script = "wait 5000\nidle\nshot a.png\ntap 107 57\nwait 300\nshot b.png\n";
    RunResult first = RunProgram({root}, script);
    RunResult second = RunProgram({root}, script);
    EXPECT_EQ(first.exitCode, 0) << first.errors;
    for (const char* name : {"a.png", "b.png"}) {
        std::string bytes = ReadWholeFile(first.Shot(name));
        ASSERT_FALSE(bytes.empty()) << name;
        EXPECT_EQ(ReadWholeFile(second.Shot(name)), bytes) << name;
    }
}

}  // namespace
