// Signals and hostile files in the real program: SIGTERM and SIGINT during a long decode on the
// user-interface thread end it there (the decode gives up, the store is whole, no temporary
// file is left, the program ends by the signal); a closed standard error does not end it; a
// scan-heavy progressive JPEG shows the placeholder and the black page with one line each, and
// the trace says why the decode failed.
#include "Harness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int StopLimitSeconds = 60;  // a program that ignores the signal is killed by then
constexpr int ButtonsHeight = 24;     // the viewer's buttons along the bottom edge

// The program in the headless host with `script`, its standard error on `errorsFd`; the
// process id, or -1.
pid_t Launch(const TempFolder& folder, const std::vector<std::string>& arguments,
             const std::string& script, int errorsFd)
{
    if (!WriteWholeFile(folder / "script", script))
        return -1;
    std::filesystem::create_directories(folder / "shots");
    std::vector<std::string> all = {
        "--headless",     "--script",   folder / "script",        "--shots",
        folder / "shots", "--settings", folder / "store/settings"};
    std::filesystem::create_directories(folder / "store");
    all.insert(all.end(), arguments.begin(), arguments.end());
    pid_t child = fork();
    if (child == 0) {
        int nothing = open("/dev/null", O_RDWR);
        dup2(nothing, 0);
        dup2(nothing, 1);
        dup2(errorsFd, 2);
        // As a shell starts it, whatever the test's own dispositions.
        for (int signalNumber : {SIGPIPE, SIGTERM, SIGINT})
            signal(signalNumber, SIG_DFL);
        std::vector<char*> argv;
        std::string program = VARNOK_PROGRAM;
        argv.push_back(program.data());
        for (std::string& argument : all)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    return child;
}

// The wait status of the program, killed when it has not ended within the limit.
int WaitForEnd(pid_t child)
{
    int status = 0;
    for (int tenths = 0; tenths < StopLimitSeconds * 10; tenths++) {
        if (waitpid(child, &status, WNOHANG) == child)
            return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return status;
}

// Waits until the trace has a line holding `text`; false when the program ended first.
bool WaitForTrace(pid_t child, const std::string& trace, const std::string& text)
{
    for (;;) {
        if (ReadWholeFile(trace).find(text) != std::string::npos)
            return true;
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// A picture of 16384 x 16384 in under 2 KB whose scans are decoded for most of a second before
// the budget ends them: a long decode on the user-interface thread.
std::vector<uint8_t> LongDecode()
{
    return EncodeScanHeavyJpeg(16384, 16384, 90, true);
}

TEST(Signals, TerminationDuringALongDecodeEndsItThere)
{
    for (int signalNumber : {SIGTERM, SIGINT}) {
        TempFolder folder;
        std::string root = folder.MakeFolder("root");
        folder.MakeFolder("root/pictures");
        ASSERT_TRUE(WriteEncodedFile(root + "/pictures/long.jpg", LongDecode()));
        std::string trace = folder / "trace";
        // Into the folder (the store remembers it), then the picture in the viewer.
        int errors = open((folder / "errors").c_str(), O_WRONLY | O_CREAT, 0600);
        pid_t child = Launch(folder, {"--trace", trace, root},
                             "idle\n" + TapTile(0) + "idle\n" + TapTile(1) + "idle\n", errors);
        close(errors);
        ASSERT_GT(child, 0);
        // The viewer's decode has begun when the program shows the wait cursor.
        ASSERT_TRUE(WaitForTrace(child, trace, "cursor wait")) << ReadWholeFile(trace);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        kill(child, signalNumber);
        int status = WaitForEnd(child);

        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber) << status;
        EXPECT_NE(ReadWholeFile(trace).find("decode failed \\pictures\\long.jpg: scans: no "
                                            "longer wanted"),
                  std::string::npos)
            << "the decode went on\n"
            << ReadWholeFile(trace);
        EXPECT_EQ(ReadWholeFile(folder / "store/settings").rfind("# Varnok Viewer settings.", 0),
                  0u);
        for (const auto& entry : std::filesystem::directory_iterator(folder / "store"))
            EXPECT_EQ(entry.path().filename(), "settings") << "left behind: " << entry.path();
    }
}

// A damaged JPEG makes libjpeg warn on standard error, which is a pipe no one reads any more.
TEST(Signals, AClosedStandardErrorDoesNotEndTheProgram)
{
    TempFolder folder;
    std::string root = folder.MakeFolder("root");
    ASSERT_TRUE(WriteJpeg(root + "/whole.jpg", 120, 90, 0x336699));
    std::string cut = ReadWholeFile(root + "/whole.jpg");
    ASSERT_TRUE(WriteWholeFile(root + "/cut.jpg", cut.substr(0, cut.size() / 2)));
    int closed[2];
    ASSERT_EQ(pipe(closed), 0);
    close(closed[0]);
    pid_t child = Launch(folder, {root}, "idle\ntap 37 57\nidle\nkey down\nidle\n", closed[1]);
    close(closed[1]);
    ASSERT_GT(child, 0);
    int status = WaitForEnd(child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << (WIFSIGNALED(status) ? "ended by signal " + std::to_string(WTERMSIG(status))
                                : "exit " + std::to_string(WEXITSTATUS(status)));
}

// Scan-heavy progressive files of both codings, named .jpg (the program's pipeline) and .png
// (the image decompression library): the placeholder, then the black page in the viewer, one
// line on standard error for each decode, and the trace names the stage and the reason.
TEST(Signals, ScanHeavyFilesShowThePlaceholderAndTheBlackPage)
{
    TempFolder folder;
    std::string root = folder.MakeFolder("root");
    ASSERT_TRUE(WriteEncodedFile(root + "/a.jpg", EncodeScanHeavyJpeg(8192, 8192, 500, true)));
    ASSERT_TRUE(WriteEncodedFile(root + "/b.png", EncodeScanHeavyJpeg(4096, 4096, 2000, false)));
    ASSERT_TRUE(WriteJpeg(root + "/c.jpg", 40, 30, 0xE0E000));
    // A file too large for a thumbnail shows the placeholder by its size.
    std::string big = ReadWholeFile(root + "/c.jpg");
    big.resize(500000, '\0');
    ASSERT_TRUE(WriteWholeFile(root + "/d big.jpg", big));
    std::string trace = folder / "trace";
    RunResult run = RunProgram({"--trace", trace, root},
                               "idle\nshot page.png\ntap 37 57\nidle\nshot a.png\nkey down\nidle\n"
                               "shot b.png\n");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    Shot page = LoadShot(run.Shot("page.png"));
    ASSERT_TRUE(page.Valid());
    std::vector<uint32_t> placeholder = TilePixels(page, 3);
    EXPECT_EQ(TilePixels(page, 0), placeholder);
    EXPECT_EQ(TilePixels(page, 1), placeholder);
    EXPECT_NE(TilePixels(page, 2), placeholder) << "the real picture has its thumbnail";
    for (const char* shot : {"a.png", "b.png"}) {
        Shot viewer = LoadShot(run.Shot(shot));
        ASSERT_TRUE(viewer.Valid()) << shot;
        // Black above the viewer's buttons in the bottom corner.
        EXPECT_TRUE(viewer.AllOf(0x000000, 0, 0, viewer.width, viewer.height - ButtonsHeight))
            << shot;
    }
    for (const char* name : {"\\a.jpg", "\\b.png"}) {
        std::string line =
            std::string("varnok-viewer: ") + name + ": refused: more work than a picture";
        size_t first = run.errors.find(line);
        EXPECT_NE(first, std::string::npos) << run.errors;
        EXPECT_NE(run.errors.find(line, first + 1), std::string::npos)
            << "thumbnail and viewer each say it\n"
            << run.errors;
        EXPECT_NE(ReadWholeFile(trace).find(std::string("decode failed ") + name +
                                            ": scans: refused: more work than a picture"),
                  std::string::npos)
            << ReadWholeFile(trace);
    }
}

// The trace tells a damaged file from a refused one: each failed decode names its stage and
// the library's message, or the refusal.
TEST(Signals, TheTraceSaysWhyEachDecodeFailed)
{
    TempFolder folder;
    std::string root = folder.MakeFolder("root");
    ASSERT_TRUE(WriteJpeg(root + "/a.jpg", 40, 30, 0x336699));
    std::string jpeg = ReadWholeFile(root + "/a.jpg");
    size_t frame = jpeg.find("\xFF\xC0");
    ASSERT_NE(frame, std::string::npos);
    jpeg[frame + 4] = 12;  // twelve bits a sample, which the library was not built for
    ASSERT_TRUE(WriteWholeFile(root + "/a.jpg", jpeg));
    ASSERT_TRUE(WriteWholeFile(root + "/b.png", jpeg));
    ASSERT_TRUE(WritePng(root + "/c.png", 40, 30, 0x336699));
    std::string png = ReadWholeFile(root + "/c.png");
    png[20] ^= 0x40;  // inside the header chunk: its check sum fails
    ASSERT_TRUE(WriteWholeFile(root + "/c.png", png));
    // A screen of 2 x 2, then a record of no known kind.
    ASSERT_TRUE(WriteWholeFile(root + "/d.gif", std::string("GIF89a\x02\0\x02\0\0\0\0x", 14)));
    ASSERT_TRUE(WriteEncodedFile(root + "/e.jpg", EncodeScanHeavyJpeg(16, 16, 200, false)));
    std::string trace = folder / "trace";
    RunResult run = RunProgram({"--trace", trace, root}, "idle\n");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    std::string lines = ReadWholeFile(trace);
    for (const char* expected : {
             "decode failed \\a.jpg: header: Unsupported JPEG data precision 12",
             "decode failed \\b.png: header: Unsupported JPEG data precision 12",
             "decode failed \\c.png: header: image height exceeds user limit",
             "decode failed \\d.gif: image: ",
             "decode failed \\e.jpg: scans: refused: more than 100 scans",
         })
        EXPECT_NE(lines.find(expected), std::string::npos) << expected << "\n" << lines;
}

}  // namespace
