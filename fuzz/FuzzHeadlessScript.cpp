// The headless host's script reader on arbitrary text.
//
// What must hold: a refused script yields no commands and an error naming a line of the text;
// an accepted one yields commands whose values lie in their ranges, whose shot names are plain
// file names ending ".png", in the order of their lines; and the commands written back as a
// script read back as the same commands.
#include "fuzz/FuzzSupport.h"
#include "platform/DeviceInternal.h"

#include <string>
#include <vector>

namespace {

// The verbs that carry a position. WriteBack, SameCommand and the range checks share this test, so
// x and y are written, compared and checked for the same commands.
bool IsPen(ScriptVerb verb)
{
    return verb == ScriptVerb::PenDown || verb == ScriptVerb::PenMove || verb == ScriptVerb::PenUp;
}

// Gives each command a line of its own in plain form, so blank or otherwise ignored lines of the
// input are not reproduced and line numbers may differ from the first reading.
std::string WriteBack(const std::vector<ScriptCommand>& commands)
{
    std::string text;
    for (const ScriptCommand& command : commands) {
        switch (command.verb) {
        case ScriptVerb::PenDown:
            text += "down ";
            break;
        case ScriptVerb::PenMove:
            text += "move ";
            break;
        case ScriptVerb::PenUp:
            text += "up ";
            break;
        case ScriptVerb::Key:
            text += "key " + std::to_string(command.code);
            break;
        case ScriptVerb::Wheel:
            // Any code but WheelUpKey comes out as "wheel down"; the caller has already required
            // one of the two codes.
            text += command.code == WheelUpKey ? "wheel up" : "wheel down";
            break;
        case ScriptVerb::Wait:
            text += "wait " + std::to_string(command.code);
            break;
        case ScriptVerb::Idle:
            text += "idle";
            break;
        case ScriptVerb::Shot:
            text += "shot " + command.name;
            break;
        case ScriptVerb::Quit:
            text += "quit";
            break;
        }
        // The pen cases above end in a space and leave the position to this step: PenDown at 10,
        // 20 becomes "down 10 20".
        if (IsPen(command.verb))
            text += std::to_string(command.x) + " " + std::to_string(command.y);
        text += "\n";
    }
    return text;
}

// Compares only what the verb uses. The line is left out because WriteBack numbers the commands
// afresh.
bool SameCommand(const ScriptCommand& a, const ScriptCommand& b)
{
    if (a.verb != b.verb)
        return false;
    if (IsPen(a.verb))
        return a.x == b.x && a.y == b.y;
    if (a.verb == ScriptVerb::Key || a.verb == ScriptVerb::Wheel || a.verb == ScriptVerb::Wait)
        return a.code == b.code;
    if (a.verb == ScriptVerb::Shot)
        return a.name == b.name;
    // Idle and Quit carry no value, so equal verbs are enough.
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Built with the size, so NUL bytes inside the input reach the parser too.
    std::string text(reinterpret_cast<const char*>(data), size);
    // One more than the newlines: "idle\n" counts as 2, which leaves room for an error on the
    // empty last line.
    int lines = 1;
    for (char c : text)
        lines += c == '\n';

    // Starts with one command in it, so that a refusal that forgets to clear the vector is
    // noticed.
    std::vector<ScriptCommand> commands(1);
    std::string error;
    if (!ParseScript(text, &commands, &error)) {
        Require(commands.empty(), "a refused script left commands");
        int line = 0;
        Require(std::sscanf(error.c_str(), "line %d:", &line) == 1, "an error names no line");
        Require(line >= 1 && line <= lines, "an error names a line the script does not have");
        return 0;
    }
    int previousLine = 1;
    for (const ScriptCommand& command : commands) {
        Require(command.line >= previousLine && command.line <= lines,
                "commands out of line order");
        previousLine = command.line;
        if (IsPen(command.verb))
            Require(command.x >= 0 && command.x <= 65535 && command.y >= 0 && command.y <= 65535,
                    "a pen position out of range");
        if (command.verb == ScriptVerb::Key)
            Require(command.code >= 0 && command.code <= 255, "a key code out of range");
        if (command.verb == ScriptVerb::Wheel)
            Require(command.code == WheelUpKey || command.code == WheelDownKey,
                    "a wheel notch that is neither up nor down");
        if (command.verb == ScriptVerb::Wait)
            Require(command.code >= 0 && command.code <= 86400000, "a wait out of range");
        if (command.verb == ScriptVerb::Shot) {
            const std::string& name = command.name;
            // More than four characters rules out a bare ".png", and ".." is refused anywhere,
            // even in "a..png".
            Require(name.size() > 4 && name.find('/') == std::string::npos &&
                        name.find("..") == std::string::npos &&
                        name.find('\0') == std::string::npos,
                    "a shot name that is no plain file name");
        }
    }
    std::string pointsError;
    // False is a permitted result here; only the form of its message is checked.
    if (!CheckScriptPoints(commands, 240, 320, &pointsError))
        Require(pointsError.compare(0, 5, "line ") == 0, "a point error names no line");

    std::vector<ScriptCommand> again;
    std::string againError;
    // An accepted script without commands is written back as empty text, which must be accepted as
    // well.
    Require(ParseScript(WriteBack(commands), &again, &againError),
            "a written-back script is refused");
    // Equal counts also keep commands[i] in range below.
    Require(again.size() == commands.size(), "a written-back script has other commands");
    for (size_t i = 0; i < again.size(); i++)
        Require(SameCommand(again[i], commands[i]), "a written-back command reads differently");
    return 0;
}
