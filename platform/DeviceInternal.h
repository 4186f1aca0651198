// What the device's start-up, windows, messages and hosts share among themselves, beyond
// Internal.h: resetting between device openings, the trace file, the cursor hand-over and the
// headless host's script.
#pragma once

#include "platform/Internal.h"

#include <string>
#include <vector>

// [SECTION] The command line

// Bounds of the options. Below 90 pixels the browser page has no column of tiles, below 120 no
// whole row (its thumbnails would never be drawn, and below 80 the scroll knob covers the up
// button).
constexpr int MinimumScale = 1;
constexpr int MaximumScale = 16;
constexpr int MinimumScreenWidth = 90;
constexpr int MinimumScreenHeight = 120;
constexpr int MaximumScreenSide = 4096;
constexpr int64_t MaximumThumbnailLimit = INT32_MAX;  // the listing keeps 32 bits of a size
constexpr int DefaultScreenWidth = 240;
constexpr int DefaultScreenHeight = 320;

enum class CommandAction { Run, ShowHelp, ShowVersion };

// What the command line asks for. The strings in `device` point into argv.
struct CommandLine {
    CommandAction action;
    DeviceOptions device;
};

// Parses the arguments with getopt_long (which may reorder argv, as it does for every GNU
// program). False with *problem naming the first fault, for a usage error.
bool ParseCommandLine(int argc, char** argv, CommandLine* line, std::string* problem);
// What must hold before the device opens: the device root exists, --shots is a folder, the
// script reads and parses (it is handed to the headless host). False with *problem.
bool CheckStartUp(const DeviceOptions& options, std::string* problem);
// Opens the device, calls the entry and returns the exit code (1 when the device cannot open).
int RunProgramOnDevice(const DeviceOptions& options, ProgramEntry entry);

// A value said back in a message: at most 40 characters, the end of a longer one cut to "...".
std::string CutForEcho(const std::string& text);
void PrintHelp();
void PrintVersion();
// Prints the problem and where to find help on standard error; returns the exit code 2.
int UsageError(const std::string& problem);

// The device path ("\NAME") of the file a device root names, or empty for a folder.
std::u16string StartFileOf(const char* deviceRoot);

// [SECTION] Resets

// Windows, classes, the queue and timers back to nothing (CloseDevice; tests reopen the device).
void ResetWindows();
void ResetMessages();
void ResetTimers();
void ResetShell();

// Timers: the earliest deadline (false when no timer runs), and the next due timer message.
bool NextTimerDeadline(uint32_t* deadlineMs);
bool TakeDueTimer(uint32_t nowMs, Message* message);
void StopTimersOf(WindowHandle window);

// The one window (Windows.cpp).
struct Window;
Window* WindowOf(WindowHandle window);  // null for a stale handle
WindowProcedure ProcedureOf(WindowHandle window);
WindowHandle WindowNeedingPaint();                      // visible and invalid, or none
WindowHandle TheWindow();                               // the window, or none
bool ValidateWindow(WindowHandle window, bool* erase);  // takes the erase flag, marks it painted

// The framebuffer shown by the host after a paint or a screen drawing.
void PresentScreen();
const Surface* ScreenSurface();

// A cursor change asked for on another thread is applied here, on the user-interface thread.
void ApplyPendingCursor();

// The trace file (--trace). False when it cannot be written.
bool OpenTrace(const char* path);
void CloseTrace();

// A notch of the mouse wheel is the page's Up or Down key, in both hosts.
constexpr int WheelUpKey = KeyUp;
constexpr int WheelDownKey = KeyDown;

// One script command. Pen and key commands carry their values in x, y or code.
enum class ScriptVerb { PenDown, PenMove, PenUp, Key, Wheel, Wait, Idle, Shot, Quit };
struct ScriptCommand {
    ScriptVerb verb;
    int line;
    int x;
    int y;
    int code;          // key code (for Wheel, WheelUpKey or WheelDownKey), or milliseconds for Wait
    std::string name;  // Shot
};
// Parses a whole script. On an error, *error names the line and the problem and the commands
// are left empty. "tap X Y" becomes a pen-down and a pen-up.
bool ParseScript(const std::string& text, std::vector<ScriptCommand>* commands, std::string* error);
// False, with *error naming the line, when a pen-down (or tap) lies outside a width x height
// screen. Moves and pen-ups may lie past the edge.
bool CheckScriptPoints(const std::vector<ScriptCommand>& commands, int width, int height,
                       std::string* error);
// The largest script read: a larger one (or an endless stream) is a usage error, found before
// more than this is read.
constexpr size_t MaxScriptBytes = size_t(16) << 20;
// Reads a script file ("-" = standard input) and parses it.
bool LoadScriptFile(const char* path, std::vector<ScriptCommand>* commands, std::string* error);

// The commands the headless host runs next time it opens (taken over by the host).
void SetHeadlessScript(std::vector<ScriptCommand> commands);
// True when the headless run had a failure worth an exit code (a screenshot not written).
bool HeadlessRunFailed();

// Writes a framebuffer as an 8-bit RGB PNG. False (with *error) when it cannot.
bool WriteScreenshot(const std::string& path, const Surface* screen, std::string* error);
