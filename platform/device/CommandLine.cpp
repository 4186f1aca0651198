// The device's command line into an options record: GNU options through getopt_long, each value
// checked against its bounds, and one line naming the first problem.
#include "platform/DeviceInternal.h"

#include <cstring>
#include <getopt.h>
#include <sys/stat.h>

namespace {

// Values getopt_long returns for the options that have no short form.
enum : int {
    OptionScale = 256,
    OptionScreen,
    OptionRotate,
    OptionModel,
    OptionSettings,
    OptionHeadless,
    OptionScript,
    OptionShots,
    OptionTrace,
    OptionNoPreload,
    OptionThumbnailLimit,
};

const struct option longOptions[] = {
    {"scale", required_argument, nullptr, OptionScale},
    {"screen", required_argument, nullptr, OptionScreen},
    {"rotate", required_argument, nullptr, OptionRotate},
    {"model", required_argument, nullptr, OptionModel},
    {"settings", required_argument, nullptr, OptionSettings},
    {"headless", no_argument, nullptr, OptionHeadless},
    {"script", required_argument, nullptr, OptionScript},
    {"shots", required_argument, nullptr, OptionShots},
    {"trace", required_argument, nullptr, OptionTrace},
    {"no-preload", no_argument, nullptr, OptionNoPreload},
    {"thumbnail-limit", required_argument, nullptr, OptionThumbnailLimit},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// ':' first: a missing value comes back as ':' rather than '?', and getopt prints nothing.
const char shortOptions[] = ":hV";

constexpr size_t LongestNumber = 6;  // digits read; more is out of every bound anyway
constexpr size_t EchoLimit = 40;     // characters of a bad value said back

bool ReadWhole(const char* text, int low, int high, int* value)
{
    size_t length = std::strlen(text);
    if (length == 0 || length > LongestNumber)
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

// Bytes, from 0 to MaximumThumbnailLimit.
bool ReadByteCount(const char* text, int64_t* value)
{
    constexpr size_t LongestCount = 10;  // digits of MaximumThumbnailLimit
    size_t length = std::strlen(text);
    if (length == 0 || length > LongestCount)
        return false;
    int64_t result = 0;
    for (const char* c = text; *c; c++) {
        if (*c < '0' || *c > '9')
            return false;
        result = result * 10 + (*c - '0');
    }
    if (result > MaximumThumbnailLimit)
        return false;
    *value = result;
    return true;
}

bool ReadScreenSize(const char* text, int* width, int* height)
{
    const char* cross = std::strchr(text, 'x');
    if (!cross)
        return false;
    std::string left(text, cross);
    return ReadWhole(left.c_str(), MinimumScreenWidth, MaximumScreenSide, width) &&
           ReadWhole(cross + 1, MinimumScreenHeight, MaximumScreenSide, height);
}

bool ReadRotation(const char* text, int* degrees)
{
    for (int turn : {0, 90, 180, 270})
        if (std::strcmp(text, std::to_string(turn).c_str()) == 0) {
            *degrees = turn;
            return true;
        }
    return false;
}

bool IsFolder(const char* path)
{
    struct stat info;
    return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

// The option as it was written, without any "=value".
std::string OptionAsWritten(const char* argument)
{
    const char* equals = std::strchr(argument, '=');
    return equals ? std::string(argument, equals) : std::string(argument);
}

// The long options that begin with the name written (getopt accepts a unique beginning).
std::vector<std::string> OptionsBeginningWith(const std::string& written)
{
    std::string name = written.substr(2);
    std::vector<std::string> names;
    for (const struct option* o = longOptions; o->name && !name.empty(); o++)
        if (std::strncmp(o->name, name.c_str(), name.size()) == 0)
            names.push_back(std::string("--") + o->name);
    return names;
}

// The problem getopt_long reported for the argument it stopped on, the option's name cut for
// the echo like any value.
std::string GetoptProblem(int result, const char* argument)
{
    bool isLong = std::strncmp(argument, "--", 2) == 0;
    std::string written =
        isLong ? CutForEcho(OptionAsWritten(argument)) : std::string("-") + char(optopt);
    if (result == ':')
        return written + " needs a value";
    if (isLong && optopt != 0)
        return written + " takes no value";
    std::vector<std::string> candidates =
        isLong ? OptionsBeginningWith(written) : std::vector<std::string>{};
    if (candidates.size() > 1) {
        std::string list;
        for (const std::string& candidate : candidates)
            list += (list.empty() ? "" : ", ") + candidate;
        return "option " + written + " is ambiguous (" + list + ")";
    }
    return "unknown option " + (written == "--" ? CutForEcho(argument) : written);
}

std::string Quoted(const char* value)
{
    return "\"" + CutForEcho(value) + "\"";
}

}  // namespace

std::string CutForEcho(const std::string& text)
{
    constexpr const char* Ellipsis = "...";
    constexpr size_t Kept = EchoLimit - 3;  // characters before the ellipsis
    size_t characters = 0, cut = 0;
    for (size_t i = 0; i < text.size(); i++) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            continue;  // a UTF-8 continuation byte belongs to the character before it
        if (characters == Kept)
            cut = i;
        characters++;
    }
    if (characters <= EchoLimit)
        return text;
    return text.substr(0, cut) + Ellipsis;
}

bool ParseCommandLine(int argc, char** argv, CommandLine* line, std::string* problem)
{
    *line = CommandLine{};
    DeviceOptions& options = line->device;
    optind = 0;  // 0, not 1: glibc starts over completely, so a second parse sees a fresh line
    opterr = 0;
    int result;
    while ((result = getopt_long(argc, argv, shortOptions, longOptions, nullptr)) != -1) {
        const char* value = optarg;
        switch (result) {
        case 'h':
            line->action = CommandAction::ShowHelp;
            return true;
        case 'V':
            line->action = CommandAction::ShowVersion;
            return true;
        case OptionScale:
            if (!ReadWhole(value, MinimumScale, MaximumScale, &options.scale)) {
                *problem = "--scale wants a whole number from " + std::to_string(MinimumScale) +
                           " to " + std::to_string(MaximumScale) + ", not " + Quoted(value);
                return false;
            }
            break;
        case OptionScreen:
            if (!ReadScreenSize(value, &options.screenWidth, &options.screenHeight)) {
                *problem = "--screen wants WxH, W from " + std::to_string(MinimumScreenWidth) +
                           " to " + std::to_string(MaximumScreenSide) + " and H from " +
                           std::to_string(MinimumScreenHeight) + " to " +
                           std::to_string(MaximumScreenSide) + ", not " + Quoted(value);
                return false;
            }
            break;
        case OptionRotate:
            if (!ReadRotation(value, &options.rotation)) {
                *problem = "--rotate wants 0, 90, 180 or 270, not " + Quoted(value);
                return false;
            }
            break;
        case OptionModel:
            options.model = value;
            break;
        case OptionSettings:
            options.settingsFile = value;
            break;
        case OptionHeadless:
            options.headless = true;
            break;
        case OptionScript:
            options.scriptFile = value;
            break;
        case OptionShots:
            options.shotsFolder = value;
            break;
        case OptionTrace:
            options.traceFile = value;
            break;
        case OptionNoPreload:
            options.noPreload = true;
            break;
        case OptionThumbnailLimit: {
            int64_t bytes = 0;
            if (!ReadByteCount(value, &bytes)) {
                *problem = "--thumbnail-limit wants a number of bytes from 0 to " +
                           std::to_string(MaximumThumbnailLimit) + ", not " + Quoted(value);
                return false;
            }
            options.thumbnailLimit = bytes == 0 ? NoThumbnailLimit : bytes;
            break;
        }
        default:
            *problem = GetoptProblem(result, argv[optind - 1]);
            return false;
        }
    }

    // The operands: one folder, or files (a desktop passes every selected picture) of which
    // the first is the one opened. Two folders are a mistake.
    for (int i = optind; i < argc; i++) {
        const char* root = options.deviceRoot;
        if (root && (IsFolder(root) || IsFolder(argv[i]))) {
            *problem = "only one DEVICE_ROOT, not " + QuotedForMessage(root, Quoting::Always) +
                       " and " + QuotedForMessage(argv[i], Quoting::Always);
            return false;
        }
        if (!root)
            options.deviceRoot = argv[i];
    }
    // Without a script a headless run would end at once having shown nothing.
    if (options.headless && !options.scriptFile) {
        *problem = "--headless needs --script";
        return false;
    }
    if (options.scriptFile && !options.headless) {
        *problem = "--script needs --headless";
        return false;
    }
    if (options.shotsFolder && !options.headless) {
        *problem = "--shots needs --headless";
        return false;
    }
    line->action = CommandAction::Run;
    return true;
}
