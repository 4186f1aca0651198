// The run-time start-up: the command line into options, the checks that must pass before
// anything is drawn, then the device opened with the chosen host and the program's entry called.
#include "platform/DeviceInternal.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool IsFolder(const char* path)
{
    struct stat info;
    return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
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
    if (options.deviceRoot && access(options.deviceRoot, F_OK) != 0) {
        *problem =
            "DEVICE_ROOT " + QuotedForMessage(options.deviceRoot) + ": " + std::strerror(errno);
        return false;
    }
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
        _exit(result);
    }
    CloseDevice();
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
