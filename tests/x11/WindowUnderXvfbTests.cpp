// The program in its window under a real X server. A virtual X server (Xvfb) is started on a
// display number it picks itself (-displayfd), the program runs on it with a whole scale
// factor, the pen is a mouse click sent through the server (xdotool, XTest), and captures of
// the window (xwd) must match the headless frames of the same input, each device pixel a
// factor x factor block. Every process started here is a child of the test that dies with it
// and is killed, and waited for, on every way out; every wait has a deadline.
#include "tests/e2e/Harness.h"
#include "tests/x11/Xwd.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <X11/Xlib.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int Scale = 2;
constexpr int DeviceWidth = 240, DeviceHeight = 320;
constexpr auto ServerStartLimit = std::chrono::seconds(15);
constexpr auto FrameLimit = std::chrono::seconds(30);  // for a frame to appear in the window
constexpr auto ToolLimit = std::chrono::seconds(10);   // for one run of xdotool or xwd
constexpr auto ExitLimit = std::chrono::seconds(10);
constexpr auto StopLimit = std::chrono::seconds(3);  // for the server to end on SIGTERM
constexpr auto PollStep = std::chrono::milliseconds(100);

// A child process, killed and waited for when this goes.
class Child {
public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { Kill(); }

    // Starts argv with `environment` (NAME=VALUE) added; `keepFd` stays open in the child,
    // `outputFd` (when not -1) becomes its standard output. Standard error goes to `errors`.
    bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
               int keepFd = -1, int outputFd = -1)
    {
        int errorPipe[2];
        if (pipe2(errorPipe, O_CLOEXEC) != 0)
            return false;
        pid_t parent = getpid();
        pid = fork();
        if (pid == 0) {
            // Dies with the test, however the test ends.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent)
                _exit(127);
            setpgid(0, 0);
            int input = open("/dev/null", O_RDONLY);
            dup2(input, 0);
            if (outputFd >= 0)
                dup2(outputFd, 1);
            dup2(errorPipe[1], 2);
            if (keepFd >= 0)
                fcntl(keepFd, F_SETFD, 0);
            for (const std::string& setting : environment) {
                size_t equals = setting.find('=');
                setenv(setting.substr(0, equals).c_str(), setting.c_str() + equals + 1, 1);
            }
            std::vector<char*> args;
            for (const std::string& arg : argv)
                args.push_back(const_cast<char*>(arg.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        close(errorPipe[1]);
        errorFd = errorPipe[0];
        fcntl(errorFd, F_SETFL, O_NONBLOCK);
        return pid > 0;
    }

    // Waits for the exit; -1 when the deadline passes first (the child is then killed).
    int Wait(Clock::duration limit)
    {
        Clock::time_point end = Clock::now() + limit;
        while (pid > 0) {
            int status = 0;
            pid_t done = waitpid(pid, &status, WNOHANG);
            if (done == pid) {
                pid = -1;
                DrainErrors();
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (Clock::now() > end) {
                Kill();
                return -1;
            }
            DrainErrors();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

    // Asks the process to end (SIGTERM), then kills it when it has not within `limit`.
    void Terminate(Clock::duration limit)
    {
        if (pid > 0 && kill(pid, SIGTERM) == 0)
            Wait(limit);
        Kill();
    }

    bool Running()
    {
        int status = 0;
        return pid > 0 && waitpid(pid, &status, WNOHANG) == 0;
    }

    void Kill()
    {
        if (pid > 0) {
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
        DrainErrors();
        if (errorFd >= 0)
            close(errorFd);
        errorFd = -1;
    }

    pid_t Pid() const { return pid; }
    const std::string& Errors()
    {
        DrainErrors();
        return errors;
    }

private:
    void DrainErrors()
    {
        char buffer[4096];
        ssize_t got;
        while (errorFd >= 0 && (got = read(errorFd, buffer, sizeof buffer)) > 0)
            errors.append(buffer, static_cast<size_t>(got));
    }

    pid_t pid = -1;
    int errorFd = -1;
    std::string errors;
};

// What comes through a pipe until it ends, `limit` passes or, with `toLineEnd`, a whole line
// has come.
std::string ReadPipe(int fd, Clock::duration limit, bool toLineEnd)
{
    std::string text;
    Clock::time_point end = Clock::now() + limit;
    pollfd reading = {fd, POLLIN, 0};
    while (Clock::now() < end && !(toLineEnd && text.find('\n') != std::string::npos)) {
        if (poll(&reading, 1, 50) <= 0)
            continue;
        char buffer[65536];
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0)
            break;
        text.append(buffer, static_cast<size_t>(got));
    }
    return text;
}

// Runs a tool to its end within ToolLimit; its standard output, or none on failure.
bool RunTool(const std::vector<std::string>& argv, const std::string& display, std::string* output)
{
    int outPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0)
        return false;
    Child tool;
    bool started = tool.Start(argv, {"DISPLAY=" + display}, -1, outPipe[1]);
    close(outPipe[1]);
    std::string text = started ? ReadPipe(outPipe[0], ToolLimit, false) : std::string();
    close(outPipe[0]);
    int code = started ? tool.Wait(ToolLimit) : -1;
    if (output)
        *output = text;
    if (code != 0 && !tool.Errors().empty())
        std::fprintf(stderr, "%s exited %d: %s\n", argv[0].c_str(), code, tool.Errors().c_str());
    return code == 0;
}

// Xvfb on a display number it chooses; empty display when it cannot start (why in `reason`).
struct VirtualServer {
    Child server;
    std::string display;
    std::string reason;

    // Ended with SIGTERM, so that it removes its lock file and socket.
    ~VirtualServer() { server.Terminate(StopLimit); }

    bool Start()
    {
        int numberPipe[2];
        if (pipe(numberPipe) != 0) {
            reason = "no pipe";
            return false;
        }
        std::vector<std::string> argv = {VARNOK_XVFB, "-displayfd", std::to_string(numberPipe[1]),
                                         "-screen",   "0",          "1024x768x24",
                                         "-nolisten", "tcp",        "-noreset"};
        bool started = server.Start(argv, {}, numberPipe[1]);
        close(numberPipe[1]);
        std::string number = started ? ReadPipe(numberPipe[0], ServerStartLimit, true) : "";
        close(numberPipe[0]);
        if (number.empty() || number.find('\n') == std::string::npos) {
            reason = "Xvfb did not start: " + server.Errors();
            server.Kill();
            return false;
        }
        display = ":" + number.substr(0, number.find('\n'));
        return true;
    }
};

// The device's pixels are 5-6-5; the server and the PNG widen them to 8 bits each their own
// way, so pixels are compared in the device's bits.
uint32_t DeviceBits(uint32_t rgb)
{
    return (rgb >> 19 & 31) << 11 | (rgb >> 10 & 63) << 5 | (rgb >> 3 & 31);
}

bool Same(uint32_t a, uint32_t b)
{
    return DeviceBits(a) == DeviceBits(b);
}

// Window pixels unlike the headless frame scaled by Scale; every pixel when the sizes differ.
int Mismatches(const Capture& capture, const Shot& frame)
{
    if (capture.width != frame.width * Scale || capture.height != frame.height * Scale)
        return DeviceWidth * DeviceHeight * Scale * Scale;
    int count = 0;
    for (int y = 0; y < capture.height; y++)
        for (int x = 0; x < capture.width; x++)
            if (!Same(capture.Pixel(x, y), frame.Pixel(x / Scale, y / Scale)))
                count++;
    return count;
}

class WindowUnderXvfb : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::strlen(VARNOK_XVFB) == 0)
            GTEST_SKIP() << "Xvfb is not installed (scripts/setup test installs xvfb)";
        if (!xserver.Start())
            GTEST_SKIP() << xserver.reason;
        ASSERT_NE(std::strlen(VARNOK_XDOTOOL), 0u) << "xdotool is not installed";
        ASSERT_NE(std::strlen(VARNOK_XWD), 0u) << "xwd is not installed";
        ASSERT_NE(std::strlen(VARNOK_XPROP), 0u) << "xprop is not installed";
    }

    // The program's window, found by its process id.
    bool FindWindow(pid_t pid)
    {
        Clock::time_point end = Clock::now() + FrameLimit;
        std::string found;
        while (Clock::now() < end && program.Running()) {
            if (RunTool({VARNOK_XDOTOOL, "search", "--onlyvisible", "--pid", std::to_string(pid)},
                        xserver.display, &found) &&
                !found.empty()) {
                window = found.substr(0, found.find('\n'));
                return true;
            }
            std::this_thread::sleep_for(PollStep);
        }
        return false;
    }

    Capture CaptureWindow()
    {
        std::string bytes;
        if (!RunTool({VARNOK_XWD, "-silent", "-id", window}, xserver.display, &bytes))
            return Capture();
        return ParseXwd(bytes);
    }

    // Captures until the window shows `frame`; the mismatches of the last capture.
    int AwaitFrame(const Shot& frame)
    {
        Clock::time_point end = Clock::now() + FrameLimit;
        int mismatches = -1;
        do {
            Capture capture = CaptureWindow();
            mismatches = capture.Valid() ? Mismatches(capture, frame) : -1;
            if (mismatches == 0)
                return 0;
            std::this_thread::sleep_for(PollStep);
        } while (Clock::now() < end && program.Running());
        return mismatches;
    }

    // The program on `root` in its window, its store in `state`; true once the window shows
    // `firstFrame`.
    ::testing::AssertionResult StartInWindow(const TempFolder& root, const TempFolder& state,
                                             const Shot& firstFrame, int askedScale = Scale)
    {
        if (!program.Start({VARNOK_PROGRAM, "--scale", std::to_string(askedScale), "--settings",
                            state / "settings", root.Path()},
                           {"DISPLAY=" + xserver.display, "SDL_VIDEODRIVER=x11"}))
            return ::testing::AssertionFailure() << "the program did not start";
        if (!FindWindow(program.Pid()))
            return ::testing::AssertionFailure() << "no window appeared\n" << program.Errors();
        int mismatches = AwaitFrame(firstFrame);
        if (mismatches != 0)
            return ::testing::AssertionFailure()
                   << "the first page never showed (" << mismatches << " pixels off)\n"
                   << program.Errors();
        return ::testing::AssertionSuccess();
    }

    // xdotool with these words, on this server.
    bool Xdotool(std::vector<std::string> words)
    {
        words.insert(words.begin(), VARNOK_XDOTOOL);
        return RunTool(words, xserver.display, nullptr);
    }

    // The pen through the server: a click at device pixel (x, y) of the window.
    bool ClickAt(int x, int y)
    {
        return Xdotool({"mousemove", "--window", window, std::to_string(x * Scale),
                        std::to_string(y * Scale), "click", "1"});
    }

    // Keys typed through the server go to the window.
    bool FocusWindow() { return Xdotool({"windowfocus", "--sync", window}); }

    // The window manager's title, once it reads `expected`; the last one read otherwise.
    std::string AwaitTitle(const std::string& expected)
    {
        Clock::time_point end = Clock::now() + FrameLimit;
        std::string title;
        do {
            if (RunTool({VARNOK_XDOTOOL, "getwindowname", window}, xserver.display, &title))
                title = title.substr(0, title.find('\n'));
            if (title == expected)
                break;
            std::this_thread::sleep_for(PollStep);
        } while (Clock::now() < end && program.Running());
        return title;
    }

    VirtualServer xserver;
    Child program;
    std::string window;
};

TEST_F(WindowUnderXvfb, AClickedTileOpensThePictureAsInTheHeadlessHost)
{
    TempFolder root;
    root.MakeFolder("album");
    ASSERT_TRUE(WritePng(root / "blue.png", 90, 60, 0x0000FF));
    ASSERT_TRUE(WritePng(root / "red.png", 60, 90, 0xFF0000));

    // The headless frames of the same input: the browser page, then the first picture opened
    // by a tap on its tile (the second tile; the folder is the first).
    RunResult headless =
        RunProgram({root.Path()}, "idle\nshot browser.png\ntap 105 55\nidle\nshot viewer.png\n");
    ASSERT_EQ(headless.exitCode, 0) << headless.errors;
    Shot browser = LoadShot(headless.Shot("browser.png"));
    Shot viewer = LoadShot(headless.Shot("viewer.png"));
    ASSERT_TRUE(browser.Valid() && viewer.Valid());

    TempFolder state;
    ASSERT_TRUE(StartInWindow(root, state, browser));

    // The window shows the icon of the program's window class.
    std::string icon;
    ASSERT_TRUE(RunTool({VARNOK_XPROP, "-id", window, "_NET_WM_ICON"}, xserver.display, &icon));
    EXPECT_NE(icon.find("Icon (32 x 32)"), std::string::npos) << icon.substr(0, 200);

    // The pen: a click through the X server at the middle of the second tile.
    ASSERT_TRUE(ClickAt(105, 55));
    ASSERT_EQ(AwaitFrame(viewer), 0) << "the picture never showed\n" << program.Errors();

    // Escape twice, typed through the server into the focused window: back to the browser,
    // then quit.
    ASSERT_TRUE(FocusWindow());
    ASSERT_TRUE(Xdotool({"key", "Escape"}));
    ASSERT_EQ(AwaitFrame(browser), 0) << program.Errors();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_TRUE(program.Running()) << "one Escape ended the program";
    ASSERT_TRUE(Xdotool({"key", "Escape"}));
    EXPECT_EQ(program.Wait(ExitLimit), 0) << program.Errors();
}

// Keys held down through the server, which repeats them as a keyboard does: a held Down steps
// picture after picture to the last, a held Escape leaves the viewer for the browser page and
// stops there, rather than also quitting from it.
TEST_F(WindowUnderXvfb, AHeldKeyRepeatsOnlyWhereEachPressGoesAStepFurther)
{
    TempFolder root;
    root.MakeFolder("album");
    const uint32_t colours[] = {0x0000FF, 0x00FF00, 0xFF0000, 0xFFFF00, 0x00FFFF};
    for (size_t i = 0; i < std::size(colours); i++)
        ASSERT_TRUE(WritePng(root / ("p" + std::to_string(i) + ".png"), 90, 60, colours[i]));

    std::string steps;
    for (size_t i = 1; i < std::size(colours); i++)
        steps += "key down\nidle\n";
    RunResult headless =
        RunProgram({root.Path()}, "idle\nshot browser.png\ntap 105 55\nidle\n" + steps +
                                      "shot last.png\nkey escape\n"
                                      "idle\nshot back.png\n");
    ASSERT_EQ(headless.exitCode, 0) << headless.errors;
    Shot browser = LoadShot(headless.Shot("browser.png"));
    Shot last = LoadShot(headless.Shot("last.png"));
    Shot back = LoadShot(headless.Shot("back.png"));
    ASSERT_TRUE(browser.Valid() && last.Valid() && back.Valid());

    TempFolder state;
    ASSERT_TRUE(StartInWindow(root, state, browser));
    ASSERT_TRUE(ClickAt(105, 55));
    ASSERT_TRUE(FocusWindow());

    // Held well past the server's repeat delay (660 ms unless set otherwise).
    auto hold = [&](const char* key) {
        return Xdotool({"keydown", key, "sleep", "2", "keyup", key});
    };
    ASSERT_TRUE(hold("Down"));
    ASSERT_EQ(AwaitFrame(last), 0) << "a held Down did not step to the last picture\n"
                                   << program.Errors();
    ASSERT_TRUE(hold("Escape"));
    ASSERT_EQ(AwaitFrame(back), 0) << program.Errors();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_TRUE(program.Running()) << "a held Escape also quit from the browser page";
    ASSERT_TRUE(Xdotool({"key", "Escape"}));
    EXPECT_EQ(program.Wait(ExitLimit), 0) << program.Errors();
}

// A --scale whose window would not fit the desktop (1024 x 768 here: at 9 the window would be
// 2160 x 2880) takes the largest that fits, 2, and says so; the window is then the headless
// frame at that scale.
TEST_F(WindowUnderXvfb, AScaleLargerThanTheDesktopTakesTheLargestThatFits)
{
    TempFolder root;
    root.MakeFolder("album");
    RunResult headless = RunProgram({root.Path()}, "idle\nshot browser.png\n");
    ASSERT_EQ(headless.exitCode, 0) << headless.errors;
    Shot browser = LoadShot(headless.Shot("browser.png"));
    ASSERT_TRUE(browser.Valid());

    TempFolder state;
    ASSERT_TRUE(StartInWindow(root, state, browser, 9));
    EXPECT_NE(program.Errors().find(
                  "varnok-viewer: --scale 9 does not fit the desktop (1024x768 usable): using 2\n"),
              std::string::npos)
        << program.Errors();
    ASSERT_TRUE(FocusWindow());
    ASSERT_TRUE(Xdotool({"key", "Escape"}));
    EXPECT_EQ(program.Wait(ExitLimit), 0) << program.Errors();
}

// The window manager's title names the folder on the browser page and the picture on the
// viewer page; the Right and Left keys step to the next and previous picture as the d-pad's
// right and left do; the window carries the icon at each size the artwork draws.
TEST_F(WindowUnderXvfb, TitleKeysAndIconAsADesktopUserExpects)
{
    TempFolder root;
    root.MakeFolder("album");
    ASSERT_TRUE(WritePng(root / "blue.png", 90, 60, 0x0000FF));
    ASSERT_TRUE(WritePng(root / "red.png", 60, 90, 0xFF0000));
    RunResult headless = RunProgram({root.Path()}, "idle\nshot browser.png\ntap 105 55\nidle\n"
                                                   "shot blue.png\nkey down\nidle\nshot red.png\n");
    ASSERT_EQ(headless.exitCode, 0) << headless.errors;
    Shot browser = LoadShot(headless.Shot("browser.png"));
    Shot blue = LoadShot(headless.Shot("blue.png"));
    Shot red = LoadShot(headless.Shot("red.png"));
    ASSERT_TRUE(browser.Valid() && blue.Valid() && red.Valid());

    TempFolder state;
    ASSERT_TRUE(StartInWindow(root, state, browser));
    EXPECT_EQ(AwaitTitle("\\ - Varnok Viewer"), "\\ - Varnok Viewer");

    std::string icons;
    ASSERT_TRUE(RunTool({VARNOK_XPROP, "-len", "100000000", "-id", window, "_NET_WM_ICON"},
                        xserver.display, &icons));
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        std::string line = "Icon (" + std::to_string(size) + " x " + std::to_string(size) + "):";
        EXPECT_NE(icons.find(line), std::string::npos) << line << "\n" << icons.substr(0, 400);
    }

    ASSERT_TRUE(ClickAt(105, 55));
    ASSERT_EQ(AwaitFrame(blue), 0) << program.Errors();
    EXPECT_EQ(AwaitTitle("blue.png - Varnok Viewer"), "blue.png - Varnok Viewer");
    ASSERT_TRUE(FocusWindow());
    ASSERT_TRUE(Xdotool({"key", "Right"}));
    ASSERT_EQ(AwaitFrame(red), 0) << "Right did not step to the next picture\n" << program.Errors();
    EXPECT_EQ(AwaitTitle("red.png - Varnok Viewer"), "red.png - Varnok Viewer");
    ASSERT_TRUE(Xdotool({"key", "Left"}));
    ASSERT_EQ(AwaitFrame(blue), 0) << "Left did not step back\n" << program.Errors();
    ASSERT_TRUE(Xdotool({"key", "Escape"}));
    ASSERT_EQ(AwaitFrame(browser), 0) << program.Errors();
    ASSERT_TRUE(Xdotool({"key", "Escape"}));
    EXPECT_EQ(program.Wait(ExitLimit), 0) << program.Errors();
}

// What a window manager sends when the user closes the window: WM_DELETE_WINDOW.
bool SendClose(const std::string& display, const std::string& window)
{
    Display* server = XOpenDisplay(display.c_str());
    if (!server)
        return false;
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = std::stoul(window);
    event.xclient.message_type = XInternAtom(server, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(server, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    bool sent = XSendEvent(server, event.xclient.window, False, NoEventMask, &event) != 0;
    XCloseDisplay(server);
    return sent;
}

// Waits until the trace holds `text`, for as long as the program runs.
bool AwaitTrace(Child* program, const std::string& trace, const std::string& text)
{
    Clock::time_point end = Clock::now() + FrameLimit;
    while (Clock::now() < end && program->Running()) {
        if (ReadWholeFile(trace).find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// SIGTERM, and the window manager's close, while the user-interface thread decodes a picture
// for most of a second (16384 x 16384 in under 2 KB, ended by the budget of work): the decode
// gives up there, and the program ends, by the signal or as a close does.
TEST_F(WindowUnderXvfb, TerminationAndCloseEndALongDecode)
{
    for (bool bySignal : {true, false}) {
        TempFolder root;
        ASSERT_TRUE(
            WriteEncodedFile(root / "long.jpg", EncodeScanHeavyJpeg(16384, 16384, 90, true)));
        TempFolder state;
        std::string trace = state / "trace";
        // A picture file as the root: shown in the viewer after the splash.
        ASSERT_TRUE(program.Start({VARNOK_PROGRAM, "--scale", std::to_string(Scale), "--settings",
                                   state / "settings", "--trace", trace, root / "long.jpg"},
                                  {"DISPLAY=" + xserver.display, "SDL_VIDEODRIVER=x11"}));
        ASSERT_TRUE(FindWindow(program.Pid())) << program.Errors();
        ASSERT_TRUE(AwaitTrace(&program, trace, "cursor wait")) << ReadWholeFile(trace);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (bySignal)
            ASSERT_EQ(kill(program.Pid(), SIGTERM), 0);
        else
            ASSERT_TRUE(SendClose(xserver.display, window));
        EXPECT_EQ(program.Wait(ExitLimit), bySignal ? 128 + SIGTERM : 0) << program.Errors();
        EXPECT_NE(ReadWholeFile(trace).find("decode failed \\long.jpg: scans: no longer wanted"),
                  std::string::npos)
            << (bySignal ? "SIGTERM" : "close") << ": the decode went on\n"
            << ReadWholeFile(trace);
    }
}

}  // namespace
