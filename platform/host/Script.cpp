// The headless host's input script: one command a line, '#' starts a comment. The whole script
// is read and checked before the program starts, so a mistake costs nothing but its message.
//
//   down X Y | move X Y | up X Y | tap X Y    pen, device pixels (tap = down then up)
//   key K                                     a code 0..255 or a key name
//   wheel up | wheel down                     one notch of the mouse wheel
//   wait MS                                   virtual milliseconds
//   idle                                      until background threads end and their messages are handled
//   shot NAME.png                             the screen as a PNG, NAME a plain file name
//   quit                                      close the window
#include "platform/DeviceInternal.h"

#include <cerrno>
#include <cstring>
#include <sstream>
#include <sys/stat.h>

namespace {

struct KeyName {
    const char* name;
    int code;
};

// The hardware buttons by what the program does with them.
const KeyName keyNames[] = {
    {"escape", KeyEscape},
    {"space", KeySpace},
    {"up", KeyUp},
    {"down", KeyDown},
    {"plus", KeyZoomIn},
    {"minus", KeyZoomOut},
    {"darker", KeyHardwareButton1},
    {"lighter", KeyHardwareButton2},
    {"neutral", KeyHardwareButton3},
    {"fit", KeyHardwareButton5},
};

bool ReadNumber(const std::string& word, long limit, int* value)
{
    if (word.empty() || word.size() > 10)
        return false;
    long result = 0;
    for (char c : word) {
        if (c < '0' || c > '9')
            return false;
        result = result * 10 + (c - '0');
    }
    if (result > limit)
        return false;
    *value = static_cast<int>(result);
    return true;
}

// A word of the script as a message shows it: cut like an option's value, so a huge token
// gives a line, not megabytes.
std::string Echo(const std::string& word)
{
    return "\"" + CutForEcho(word) + "\"";
}

bool EndsWithPng(const std::string& name)
{
    if (name.size() < 5)
        return false;
    std::string tail = name.substr(name.size() - 4);
    for (char& c : tail)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return tail == ".png";
}

// One verb's rule: how many words follow it, what they are (for the message when the count is
// wrong), and the reader of those words. A reader appends its commands to *out, or returns false
// with *problem.
struct VerbRule;
typedef bool (*ReadArguments)(const VerbRule& rule, const std::vector<std::string>& words,
                              ScriptCommand command, std::vector<ScriptCommand>* out,
                              std::string* problem);
struct VerbRule {
    const char* name;
    ScriptVerb verb;
    size_t arguments;
    const char* form;
    ReadArguments read;
};

constexpr long PointLimit = 65535;
constexpr long KeyCodeLimit = 255;
constexpr long WaitLimitMs = 86400000;  // a day

bool ReadPoint(const VerbRule& rule, const std::vector<std::string>& words, ScriptCommand command,
               std::vector<ScriptCommand>* out, std::string* problem)
{
    for (int i = 1; i <= 2; i++) {
        if (!ReadNumber(words[i], PointLimit, i == 1 ? &command.x : &command.y)) {
            *problem = "bad number " + Echo(words[i]) + " (0 to 65535)";
            return false;
        }
    }
    command.verb = rule.verb;
    out->push_back(command);
    return true;
}

bool ReadTap(const VerbRule& rule, const std::vector<std::string>& words, ScriptCommand command,
             std::vector<ScriptCommand>* out, std::string* problem)
{
    if (!ReadPoint(rule, words, command, out, problem))
        return false;
    command = out->back();
    command.verb = ScriptVerb::PenUp;
    out->push_back(command);
    return true;
}

bool ReadKey(const VerbRule& rule, const std::vector<std::string>& words, ScriptCommand command,
             std::vector<ScriptCommand>* out, std::string* problem)
{
    command.verb = rule.verb;
    for (const KeyName& key : keyNames)
        if (words[1] == key.name) {
            command.code = key.code;
            out->push_back(command);
            return true;
        }
    if (!ReadNumber(words[1], KeyCodeLimit, &command.code)) {
        *problem = "unknown key " + Echo(words[1]);
        return false;
    }
    out->push_back(command);
    return true;
}

bool ReadWheel(const VerbRule& rule, const std::vector<std::string>& words, ScriptCommand command,
               std::vector<ScriptCommand>* out, std::string* problem)
{
    command.verb = rule.verb;
    if (words[1] == "up")
        command.code = WheelUpKey;
    else if (words[1] == "down")
        command.code = WheelDownKey;
    else {
        *problem = "unknown wheel direction " + Echo(words[1]) + " (up or down)";
        return false;
    }
    out->push_back(command);
    return true;
}

bool ReadWait(const VerbRule& rule, const std::vector<std::string>& words, ScriptCommand command,
              std::vector<ScriptCommand>* out, std::string* problem)
{
    command.verb = rule.verb;
    if (!ReadNumber(words[1], WaitLimitMs, &command.code)) {
        *problem = "bad number " + Echo(words[1]);
        return false;
    }
    out->push_back(command);
    return true;
}

bool ReadShot(const VerbRule& rule, const std::vector<std::string>& words, ScriptCommand command,
              std::vector<ScriptCommand>* out, std::string* problem)
{
    const std::string& name = words[1];
    if (name.find('/') != std::string::npos || name.find("..") != std::string::npos) {
        *problem = "shot name " + Echo(name) + " must be a plain file name (no '/' or '..')";
        return false;
    }
    if (!EndsWithPng(name)) {
        *problem = "shot name " + Echo(name) + " must end with \".png\"";
        return false;
    }
    command.verb = rule.verb;
    command.name = name;
    out->push_back(command);
    return true;
}

bool ReadNothing(const VerbRule& rule, const std::vector<std::string>& words, ScriptCommand command,
                 std::vector<ScriptCommand>* out, std::string* problem)
{
    command.verb = rule.verb;
    out->push_back(command);
    return true;
}

const VerbRule verbRules[] = {
    {"down", ScriptVerb::PenDown, 2, "two numbers, X Y", ReadPoint},
    {"move", ScriptVerb::PenMove, 2, "two numbers, X Y", ReadPoint},
    {"up", ScriptVerb::PenUp, 2, "two numbers, X Y", ReadPoint},
    {"tap", ScriptVerb::PenDown, 2, "two numbers, X Y", ReadTap},
    {"key", ScriptVerb::Key, 1, "one key, a code or a name", ReadKey},
    {"wheel", ScriptVerb::Wheel, 1, "one direction, up or down", ReadWheel},
    {"wait", ScriptVerb::Wait, 1, "one number of milliseconds", ReadWait},
    {"shot", ScriptVerb::Shot, 1, "one file name ending \".png\"", ReadShot},
    {"idle", ScriptVerb::Idle, 0, "nothing", ReadNothing},
    {"quit", ScriptVerb::Quit, 0, "nothing", ReadNothing},
};

// One line into zero, one or two commands; false with *problem on a mistake.
bool ParseLine(const std::string& line, int number, std::vector<ScriptCommand>* out,
               std::string* problem)
{
    std::vector<std::string> words;
    std::istringstream stream(line);
    for (std::string word; stream >> word;) {
        if (word[0] == '#')
            break;
        words.push_back(word);
    }
    if (words.empty())
        return true;
    for (const VerbRule& rule : verbRules) {
        if (words[0] != rule.name)
            continue;
        if (words.size() - 1 != rule.arguments) {
            *problem = "\"" + words[0] + "\" takes " + rule.form;
            return false;
        }
        ScriptCommand command = {};
        command.line = number;
        return rule.read(rule, words, command, out, problem);
    }
    *problem = "unknown command " + Echo(words[0]);
    return false;
}

}  // namespace

bool ParseScript(const std::string& text, std::vector<ScriptCommand>* commands, std::string* error)
{
    commands->clear();
    std::vector<ScriptCommand> parsed;
    size_t start = 0;
    for (int number = 1; start <= text.size(); number++) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.find('\0') != std::string::npos) {
            *error = "line " + std::to_string(number) + ": not a text line";
            return false;
        }
        std::string problem;
        if (!ParseLine(line, number, &parsed, &problem)) {
            *error = "line " + std::to_string(number) + ": " + problem;
            return false;
        }
        start = end + 1;
    }
    *commands = std::move(parsed);
    return true;
}

bool CheckScriptPoints(const std::vector<ScriptCommand>& commands, int width, int height,
                       std::string* error)
{
    // The pen touches down on the screen; held, it may be dragged past the edge and lifted
    // there, as a held mouse button is.
    for (const ScriptCommand& command : commands) {
        if (command.verb == ScriptVerb::PenDown && (command.x >= width || command.y >= height)) {
            *error = "line " + std::to_string(command.line) + ": " + std::to_string(command.x) +
                     " " + std::to_string(command.y) + " is outside the " + std::to_string(width) +
                     "x" + std::to_string(height) + " screen";
            return false;
        }
    }
    return true;
}

bool LoadScriptFile(const char* path, std::vector<ScriptCommand>* commands, std::string* error)
{
    bool standardInput = std::strcmp(path, "-") == 0;
    FILE* file = standardInput ? stdin : fopen(path, "rb");
    if (!file) {
        *error = "cannot read the script " + QuotedForMessage(path) + ": " + std::strerror(errno);
        return false;
    }
    const std::string tooLarge =
        "larger than the " + std::to_string(MaxScriptBytes >> 20) + " MiB a script may hold";
    // A file that says its size is refused before a byte is read; a stream (standard input, a
    // device, a pipe) is read up to one byte past the limit, and no further.
    struct stat info;
    if (fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode) &&
        static_cast<uint64_t>(info.st_size) > MaxScriptBytes) {
        if (!standardInput)
            fclose(file);
        *error = tooLarge;
        return false;
    }
    std::string text;
    char buffer[4096];
    size_t count;
    while (text.size() <= MaxScriptBytes && (count = fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, count);
    bool failed = ferror(file) != 0;
    if (!standardInput)
        fclose(file);
    if (text.size() > MaxScriptBytes) {
        *error = tooLarge;
        return false;
    }
    if (failed) {
        *error = "cannot read the script " + QuotedForMessage(path);
        return false;
    }
    return ParseScript(text, commands, error);
}
