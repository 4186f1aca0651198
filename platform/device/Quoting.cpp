// File names in messages, quoted so that a name shows as itself: the GNU tools' way of quoting
// names in their messages (their "shell-escape" style), which a shell also reads back as the
// name.
#include "platform/Internal.h"
#include "platform/runtime/Utf8.h"

#include <cstring>

namespace {

// Bytes a shell reads as something other than themselves, anywhere in a word.
constexpr char ShellSpecials[] = " !\"$&'()*;<=>?[\\^`|";
// Control bytes with a letter of their own in an escape, and their letters.
constexpr char LetterEscaped[] = "\a\b\f\n\r\t\v";
constexpr char EscapeLetters[] = "abfnrtv";

bool ShellSpecial(unsigned char byte)
{
    return byte != 0 && std::strchr(ShellSpecials, byte) != nullptr;
}

// The C escape of a control byte, or 0 when it is written in octal.
char LetterEscape(unsigned char byte)
{
    const char* found = byte != 0 ? std::strchr(LetterEscaped, byte) : nullptr;
    return found ? EscapeLetters[found - LetterEscaped] : 0;
}

// The length of the character at `at` when it shows as itself (printable ASCII, or UTF-8 that
// is no C1 control), else 0.
size_t PrintableLength(const std::string& text, size_t at)
{
    unsigned char byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80)
        return byte >= 0x20 && byte != 0x7F ? 1 : 0;
    uint32_t codePoint = 0;
    size_t length = DecodeUtf8(reinterpret_cast<const unsigned char*>(text.data()) + at,
                               text.size() - at, &codePoint);
    return length > 0 && (codePoint < 0x80 || codePoint > 0x9F) ? length : 0;
}

void AppendEscape(const std::string& text, size_t from, size_t to, std::string* out)
{
    static const char digits[] = "01234567";
    for (size_t i = from; i < to; i++) {
        unsigned char byte = static_cast<unsigned char>(text[i]);
        out->push_back('\\');
        if (char letter = LetterEscape(byte)) {
            out->push_back(letter);
        } else {
            out->push_back(digits[byte >> 6]);
            out->push_back(digits[(byte >> 3) & 7]);
            out->push_back(digits[byte & 7]);
        }
    }
}

}  // namespace

std::string QuotedForMessage(const std::string& name, Quoting quoting)
{
    bool deviceSeparators = quoting == Quoting::DevicePath;
    bool plain = quoting != Quoting::Always && !name.empty() && name[0] != '~' && name[0] != '#';
    for (size_t i = 0; i < name.size() && plain; i++) {
        unsigned char byte = static_cast<unsigned char>(name[i]);
        if (byte == '\\' && deviceSeparators)
            continue;
        size_t length = PrintableLength(name, i);
        if (length == 0 || ShellSpecial(byte))
            plain = false;
        else
            i += length - 1;
    }
    if (plain)
        return name;

    std::string out = "'";
    size_t i = 0;
    while (i < name.size()) {
        size_t length = PrintableLength(name, i);
        if (length > 0) {
            if (name[i] == '\'')
                out += "'\\''";
            else
                out.append(name, i, length);
            i += length;
            continue;
        }
        // A run of bytes that do not show: closed quotes, $'...' with their escapes, quotes
        // opened again.
        size_t end = i;
        while (end < name.size() && PrintableLength(name, end) == 0)
            end++;
        out += "'$'";
        AppendEscape(name, i, end, &out);
        out += "'";
        i = end;
        if (i < name.size())
            out += "'";
    }
    if (out.size() == 1 || PrintableLength(name, name.size() - 1) > 0)
        out += "'";
    return out;
}

std::string DevicePathForMessage(const std::u16string& path)
{
    std::string text;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(u'\\', start);
        if (end == std::u16string::npos)
            end = path.size();
        std::string name;
        if (end > start)
            text += DeviceNameToHost(path.substr(start, end - start), &name) ? name : "?";
        if (end < path.size())
            text += '\\';
        start = end + 1;
    }
    return QuotedForMessage(text, Quoting::DevicePath);
}
