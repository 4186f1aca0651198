// The run-time start-up: the device's command line, the host, and the program's entry function.
#include "platform/DeviceInternal.h"

#include <SDL.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gif_lib.h>
#include <jconfig.h>
#include <spng.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Printed in two places: on standard output for --help, and on standard error after the message of
// UsageError. The 240x320 named here is written again in RunDevice, where the script's points are
// checked, so the two have to change together.
const char usage[] =
    "Usage: varnok-viewer [options] [DEVICE_ROOT]\n"
    "  DEVICE_ROOT         host folder shown as the device's root (default: the current folder;\n"
    "                      a file stands for the folder that holds it)\n"
    "  --scale N           window pixels per device pixel (default: the largest whole factor\n"
    "                      that fits the desktop, at least 1)\n"
    "  --screen WxH        device screen size (default 240x320)\n"
    "  --model TEXT        the device's OEM information string (default \"Linux host\")\n"
    "  --settings FILE     settings store file\n"
    "                      (default $XDG_STATE_HOME/varnok-viewer/settings)\n"
    "  --headless          no window: run --script and exit\n"
    "  --script FILE       headless input script (\"-\" = standard input)\n"
    "  --shots DIR         where the script's screenshots go (default: the current folder)\n"
    "  --trace FILE        write one line per device call that draws nothing\n"
    "  --help, --version\n"
    "\n"
    "Script commands, one a line (# starts a comment):\n"
    "  down X Y | move X Y | up X Y | tap X Y   the pen, in device pixels\n"
    "  key K          a code (27, 197...) or escape, space, up, down, plus, minus,\n"
    "                 darker, lighter, neutral, fit\n"
    "  wait MS        let MS milliseconds of virtual time pass\n"
    "  idle           wait until background work has ended and its messages are handled\n"
    "  shot NAME.png  write the screen as a PNG into --shots\n"
    "  quit           close the window\n";

constexpr int MinimumSide = 64;
constexpr int MaximumSide = 4096;
constexpr int MaximumScale = 16;

// Two macros are needed because # takes its argument unexpanded. VARNOK_STRING expands the value
// first and hands the result on; VARNOK_TEXT used directly would print the name
// LIBJPEG_TURBO_VERSION instead of the version.
#define VARNOK_TEXT(value) #value
#define VARNOK_STRING(value) VARNOK_TEXT(value)

void PrintVersion()
{
    SDL_version sdl;
    SDL_GetVersion(&sdl);
    FT_Library freetype = nullptr;
    // The versions of the headers compiled against stand in when FreeType can't be initialised;
    // otherwise the library loaded at run time overwrites them. The libjpeg-turbo and giflib lines
    // below always show header versions.
    FT_Int major = FREETYPE_MAJOR, minor = FREETYPE_MINOR, patch = FREETYPE_PATCH;
    if (FT_Init_FreeType(&freetype) == 0) {
        FT_Library_Version(freetype, &major, &minor, &patch);
        FT_Done_FreeType(freetype);
    }
    int fontconfig = FcGetVersion();
    printf("Varnok Viewer 3.0\n");
    printf("libjpeg-turbo %s\n", VARNOK_STRING(LIBJPEG_TURBO_VERSION));
    printf("libspng %s\n", spng_version_string());
    printf("giflib %d.%d.%d\n", GIFLIB_MAJOR, GIFLIB_MINOR, GIFLIB_RELEASE);
    printf("SDL2 %d.%d.%d\n", sdl.major, sdl.minor, sdl.patch);
    printf("FreeType %d.%d.%d\n", major, minor, patch);
    // Fontconfig packs its version into one decimal number, two digits each for minor and
    // revision: 20304 gives 20304 / 10000 = 2, 203 % 100 = 3 and 20304 % 100 = 4, printed as
    // 2.3.4.
    printf("fontconfig %d.%d.%d\n", fontconfig / 10000, fontconfig / 100 % 100, fontconfig % 100);
}

// Returns the exit status 2, so that RunDevice can report and leave in one statement. Failures
// after the options have been accepted give 1 instead, without the usage text.
int UsageError(const std::string& problem)
{
    fprintf(stderr, "varnok-viewer: %s\n%s", problem.c_str(), usage);
    return 2;
}

// Accepts decimal digits only: a sign, a space or trailing text makes it fail. *value is written
// only on success, with low and high both allowed.
bool ReadWhole(const char* text, int low, int high, int* value)
{
    // At most six characters keeps the result at 999999 or less, so the multiplication below can't
    // overflow an int. Leading zeros count too: "0000240" is refused.
    if (!text[0] || std::strlen(text) > 6)
        return false;
    int result = 0;
    for (const char* c = text; *c; c++) {
        if (*c < '0' || *c > '9')
            return false;
        result = result * 10 + (*c - '0');
    }
    if (result < low || result > high)
        return false;
    *value = result;
    return true;
}

// Splits at the first 'x': "240x320" gives "240" and "320", while "240x320x2" leaves "320x2" for
// the height, which ReadWhole refuses. The width may already be stored when the height fails, so
// the outputs count only when this returns true.
bool ReadScreenSize(const char* text, int* width, int* height)
{
    const char* cross = std::strchr(text, 'x');
    if (!cross)
        return false;
    std::string left(text, cross);
    return ReadWhole(left.c_str(), MinimumSide, MaximumSide, width) &&
           ReadWhole(cross + 1, MinimumSide, MaximumSide, height);
}

// stat follows symbolic links, so a link to a folder counts as one. A path that can't be examined
// is simply not a folder.
bool IsFolder(const char* path)
{
    struct stat info;
    return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

int RunDevice(int argc, char** argv, ProgramEntry entry)
{
    // Zero or null means "not given" from here on. The text options point straight into argv and
    // are not copied.
    DeviceOptions options = {};
    bool scriptGiven = false;
    const char* root = nullptr;
    for (int i = 1; i < argc; i++) {
        std::string argument = argv[i];
        if (argument == "--help") {
            fputs(usage, stdout);
            return 0;
        }
        if (argument == "--version") {
            PrintVersion();
            return 0;
        }
        if (argument == "--headless") {
            options.headless = true;
            continue;
        }
        // A bare "--" is too short for this branch and ends as an unknown option further down; a
        // lone "-" passes both tests and is taken as DEVICE_ROOT.
        if (argument.size() > 2 && argument.compare(0, 2, "--") == 0) {
            static const char* const withValue[] = {"--scale",  "--screen", "--model", "--settings",
                                                    "--script", "--shots",  "--trace"};
            bool known = false;
            for (const char* name : withValue)
                known = known || argument == name;
            if (!known)
                return UsageError("unknown option " + argument);
            if (i + 1 >= argc)
                return UsageError(argument + " needs a value");
            // The next argument is taken whatever it looks like, even if it starts with "--". When
            // an option is repeated, the last value wins.
            const char* value = argv[++i];
            if (argument == "--scale") {
                if (!ReadWhole(value, 1, MaximumScale, &options.scale))
                    return UsageError(std::string("--scale wants a whole number from 1 to ") +
                                      std::to_string(MaximumScale) + ", not \"" + value + "\"");
            } else if (argument == "--screen") {
                if (!ReadScreenSize(value, &options.screenWidth, &options.screenHeight))
                    return UsageError(std::string("--screen wants WxH, each side ") +
                                      std::to_string(MinimumSide) + " to " +
                                      std::to_string(MaximumSide) + ", not \"" + value + "\"");
            } else if (argument == "--model") {
                options.model = value;
            } else if (argument == "--settings") {
                options.settingsFile = value;
            } else if (argument == "--script") {
                options.scriptFile = value;
                scriptGiven = true;
            } else if (argument == "--shots") {
                options.shotsFolder = value;
            } else {
                // Only --trace is left here, because withValue has already been checked. A name
                // added to that list needs its own branch above, or its value would be taken for
                // the trace file.
                options.traceFile = value;
            }
            continue;
        }
        if (argument.size() > 1 && argument[0] == '-' && argument != "-")
            return UsageError("unknown option " + argument);
        // A desktop passes every selected picture: files after the first, which names the
        // folder shown, are accepted and left alone. Two folders are a mistake.
        if (root && (IsFolder(root) || IsFolder(argv[i])))
            return UsageError("only one DEVICE_ROOT, not \"" + std::string(root) + "\" and \"" +
                              argument + "\"");
        if (!root)
            root = argv[i];
    }
    // These checks wait until the loop has ended so that options may come in any order, with
    // --script before --headless for instance.
    if (scriptGiven && !options.headless)
        return UsageError("--script needs --headless");
    if (options.shotsFolder && !options.headless)
        return UsageError("--shots needs --headless");
    // Existence is all that is asked, since a file may stand for its folder.
    if (root && access(root, F_OK) != 0)
        return UsageError(std::string("DEVICE_ROOT ") + root + ": " + std::strerror(errno));
    options.deviceRoot = root;
    if (options.shotsFolder && !IsFolder(options.shotsFolder))
        return UsageError(std::string("--shots ") + options.shotsFolder + " is not a folder");

    // The settings store's own refusals of a --settings file, before anything opens or draws.
    std::string settingsProblem;
    if (options.settingsFile && !CheckGivenSettingsFile(options.settingsFile, &settingsProblem))
        return UsageError(settingsProblem);

    // The whole script is checked before anything runs or is drawn.
    if (options.headless) {
        std::vector<ScriptCommand> commands;
        std::string error;
        std::string scriptName = options.scriptFile && std::strcmp(options.scriptFile, "-") != 0
                                     ? std::string("script ") + options.scriptFile
                                     : std::string("script on standard input");
        if (options.scriptFile && !LoadScriptFile(options.scriptFile, &commands, &error)) {
            // Messages from LoadScriptFile that begin with "cannot" are shown as they are; others
            // get the script's name in front. Rewording those messages changes which form is used.
            if (error.compare(0, 6, "cannot") == 0)
                return UsageError(error);
            return UsageError(scriptName + ", " + error);
        }
        // The device isn't open yet, so the default size has to be filled in here for the check:
        // without --screen, points are measured against 240 by 320.
        int width = options.screenWidth ? options.screenWidth : 240;
        int height = options.screenHeight ? options.screenHeight : 320;
        if (!CheckScriptPoints(commands, width, height, &error))
            return UsageError(scriptName + ", " + error);
        // The commands are moved out, so the vector must not be read after this. Without --script,
        // an empty list is handed over.
        SetHeadlessScript(std::move(commands));
    }

    if (options.traceFile && !OpenTrace(options.traceFile)) {
        fprintf(stderr, "varnok-viewer: cannot write the trace file %s: %s\n", options.traceFile,
                std::strerror(errno));
        return 1;
    }
    if (!OpenDevice(&options)) {
        if (options.headless)  // the window host says why itself
            fprintf(stderr, "varnok-viewer: cannot open the device\n");
        return 1;
    }
    int result = entry(ProgramInstance(), 1);
    // A failed headless run only replaces a result of 0: the entry function's 0 becomes 1, but its
    // 3 stays 3.
    if (options.headless && HeadlessRunFailed() && result == 0)
        result = 1;
    fflush(stdout);
    if (BackgroundThreadsRunning() > 0) {
        // A worker may still be decoding: end the process without tearing down what it uses.
        CloseTrace();
        fflush(stderr);
        // _exit runs no exit handlers or static destructors and flushes no stdio buffers, hence
        // the explicit flushes and CloseTrace before it.
        _exit(result);
    }
    CloseDevice();
    return result;
}
