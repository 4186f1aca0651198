// The run-time start-up: the command line into options, the checks that must pass before
// anything is drawn, then the device opened with the chosen host and the program's entry called.
#include "platform/DeviceInternal.h"

#include <cerrno>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool IsFolder(const char* path)
{
    struct stat info;
    return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

// The types the desktop entry opens the program on: a missing file of such a name was meant as
// a picture, not as a root.
const char* const pictureExtensions[] = {".jpg", ".jpeg", ".jpe", ".jfif", ".png", ".gif", ".bmp"};

bool HasPictureName(const char* path)
{
    const char* name = std::strrchr(path, '/');
    name = name ? name + 1 : path;
    const char* dot = std::strrchr(name, '.');
    if (!dot || dot == name)
        return false;
    for (const char* extension : pictureExtensions)
        if (strcasecmp(dot, extension) == 0)
            return true;
    return false;
}

// The root operand: a folder, or a regular file (a picture given) whose folder becomes the
// root. A device, a FIFO or a socket, or a link to one, is neither.
bool CheckDeviceRoot(const char* root, std::string* problem)
{
    struct stat info;
    if (stat(root, &info) != 0) {
        const char* role = HasPictureName(root) ? "PICTURE " : "DEVICE_ROOT ";
        *problem = role + QuotedForMessage(root) + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode)) {
        *problem = "PICTURE " + QuotedForMessage(root) + " is not a regular file";
        return false;
    }
    return true;
}

// The whole script is read and checked before anything runs or is drawn; the headless host
// takes it over when it opens.
bool PrepareScript(const DeviceOptions& options, std::string* problem)
{
    std::vector<ScriptCommand> commands;
    std::string error;
    std::string scriptName = options.scriptFile && std::strcmp(options.scriptFile, "-") != 0
                                 ? "script " + QuotedForMessage(options.scriptFile)
                                 : std::string("script on standard input");
    if (options.scriptFile && !LoadScriptFile(options.scriptFile, &commands, &error)) {
        *problem = error.compare(0, 6, "cannot") == 0 ? error : scriptName + ", " + error;
        return false;
    }
    int width = options.screenWidth ? options.screenWidth : DefaultScreenWidth;
    int height = options.screenHeight ? options.screenHeight : DefaultScreenHeight;
    if (!CheckScriptPoints(commands, width, height, &error)) {
        *problem = scriptName + ", " + error;
        return false;
    }
    SetHeadlessScript(std::move(commands));
    return true;
}

}  // namespace

bool CheckStartUp(const DeviceOptions& options, std::string* problem)
{
    if (options.deviceRoot && !CheckDeviceRoot(options.deviceRoot, problem))
        return false;
    if (options.shotsFolder && !IsFolder(options.shotsFolder)) {
        *problem = "--shots " + QuotedForMessage(options.shotsFolder) + " is not a folder";
        return false;
    }
    // The settings store's own refusals of a --settings file, before the device opens and the
    // store is read.
    if (options.settingsFile && !CheckGivenSettingsFile(options.settingsFile, problem))
        return false;
    if (options.headless && !PrepareScript(options, problem))
        return false;
    return true;
}

int RunProgramOnDevice(const DeviceOptions& options, ProgramEntry entry)
{
    InstallTermination();
    if (options.traceFile && !OpenTrace(options.traceFile)) {
        fprintf(stderr, "varnok-viewer: cannot write the trace file %s: %s\n",
                QuotedForMessage(options.traceFile).c_str(), std::strerror(errno));
        return 1;
    }
    if (!OpenDevice(&options)) {
        if (options.headless)  // the window host says why itself
            fprintf(stderr, "varnok-viewer: cannot open the device\n");
        return 1;
    }
    int result = entry(ProgramInstance(), 1);
    if (options.headless && HeadlessRunFailed() && result == 0)
        result = 1;
    fflush(stdout);
    if (BackgroundThreadsRunning() > 0) {
        // A worker may still be decoding: end the process without tearing down what it uses.
        CloseTrace();
        fflush(stderr);
        EndBySignal();
        _exit(result);
    }
    CloseDevice();
    EndBySignal();
    return result;
}

int RunDevice(int argc, char** argv, ProgramEntry entry)
{
    CommandLine line;
    std::string problem;
    if (!ParseCommandLine(argc, argv, &line, &problem))
        return UsageError(problem);
    if (line.action == CommandAction::ShowHelp) {
        PrintHelp();
        return 0;
    }
    if (line.action == CommandAction::ShowVersion) {
        PrintVersion();
        return 0;
    }
    // Start-up checks: everything that can refuse the run as a usage error (exit 2) goes here,
    // after the options are known and before the device opens or anything is drawn.
    if (!CheckStartUp(line.device, &problem))
        return UsageError(problem);
    return RunProgramOnDevice(line.device, entry);
}
