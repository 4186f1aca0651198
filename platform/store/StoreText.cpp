// The settings store's text format; StoreInternal.h has what the other files of the store use.
//
// The file, UTF-8, one item a line:
//
//     # Varnok Viewer settings. Written by the program: ...
//     [HKLM\Software\Varnok\Viewer]
//     "Dir" = string:"\\My Documents"
//     "Raw" = hex(3):00,1f,ff
//
// - The first line begins with "# Varnok Viewer settings": a file without it is not a store,
//   holds no keys and is never written (an empty or missing file is a store with no keys).
// - A section line names a key: its root (HKCR, HKCU, HKLM or HKU, for 0x80000000 to 0x80000003)
//   and its path, exactly as created, between '[' and the last ']'. Key names are printable text
//   with no backslash. A key exists when it has a section or lies on the path of one.
// - A value line belongs to the section above it: the value's name in quotes, '=', and its
//   data. `string:"TEXT"` is a value of type 1 whose data is UTF-16 text with one terminator at
//   its end; `hex(TYPE):HH,HH,...` is any type (decimal) with its data bytes, possibly none.
//   Quoted text escapes \\ \" \n \r \t, and \uXXXX for one UTF-16 code unit (control
//   characters, lone surrogates); everything else is written as UTF-8. So names, types and
//   data bytes round-trip exactly. The bytes of a hex(1) value are UTF-16 text as the device
//   keeps it, little-endian, on every host: a big-endian host swaps each pair (not an odd last
//   byte) between the file and the values it hands out, so a store reads the same everywhere.
// - Key paths and value names match without regard to case, as the device's strings compare
//   (Unicode simple case folding of the Basic Multilingual Plane; root names exactly). A key
//   with several sections has the values of all; of a value named twice, the later line counts.
#include "platform/TestHooks.h"
#include "platform/runtime/CaseFolding.h"
#include "platform/runtime/Utf8.h"
#include "platform/store/StoreInternal.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

namespace {

// [SECTION] Text helpers

bool SameNoCase(const std::u16string& a, const std::u16string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++) {
        if (a[i] != b[i] && FoldCase(a[i]) != FoldCase(b[i]))
            return false;
    }
    return true;
}

// Strict UTF-8 to UTF-16; false on any malformed sequence.
bool Utf8ToUtf16(const std::string& text, std::u16string* out)
{
    out->clear();
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.data());
    size_t i = 0;
    while (i < text.size()) {
        uint32_t codePoint = 0;
        size_t length = DecodeUtf8(bytes + i, text.size() - i, &codePoint);
        if (length == 0)
            return false;
        AppendUtf16(codePoint, out);
        i += length;
    }
    return true;
}

const char HexDigits[] = "0123456789abcdef";

// Text data between the file's little-endian order and the host's (the same on such a host).
void SwapTextBytesOnBigEndianHost(uint32_t type, std::string* data)
{
    if (std::endian::native == std::endian::little || type != SettingsTypeString)
        return;
    for (size_t i = 0; i + 1 < data->size(); i += 2)
        std::swap((*data)[i], (*data)[i + 1]);
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Quoted text: printable UTF-8, with escapes for what is not.
void AppendQuoted(const std::u16string& text, std::string* out)
{
    out->push_back('"');
    for (size_t i = 0; i < text.size(); i++) {
        char16_t unit = text[i];
        if (unit == u'\\' || unit == u'"') {
            out->push_back('\\');
            out->push_back(static_cast<char>(unit));
        } else if (unit == u'\n') {
            *out += "\\n";
        } else if (unit == u'\r') {
            *out += "\\r";
        } else if (unit == u'\t') {
            *out += "\\t";
        } else if (uint32_t codePoint = SurrogatePairAt(text, i)) {
            AppendUtf8(codePoint, out);
            i++;
        } else if (unit < 0x20 || unit == 0x7F || (unit >= 0xD800 && unit <= 0xDFFF)) {
            *out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4)
                out->push_back(HexDigits[unit >> shift & 0xF]);
        } else {
            AppendUtf8(unit, out);
        }
    }
    out->push_back('"');
}

// Reads quoted text at `*at`; moves past the closing quote. False when it is not well formed.
bool ParseQuoted(const std::string& line, size_t* at, std::u16string* text)
{
    size_t i = *at;
    if (i >= line.size() || line[i] != '"')
        return false;
    i++;
    text->clear();
    std::string plain;  // UTF-8 run not yet converted
    std::u16string converted;
    auto flush = [&]() {
        if (plain.empty())
            return true;
        if (!Utf8ToUtf16(plain, &converted))
            return false;
        *text += converted;
        plain.clear();
        return true;
    };
    while (i < line.size() && line[i] != '"') {
        char c = line[i];
        if (static_cast<unsigned char>(c) < 0x20)
            return false;
        if (c != '\\') {
            plain.push_back(c);
            i++;
            continue;
        }
        if (!flush() || i + 1 >= line.size())
            return false;
        char escape = line[i + 1];
        i += 2;
        switch (escape) {
        case '\\':
            text->push_back(u'\\');
            break;
        case '"':
            text->push_back(u'"');
            break;
        case 'n':
            text->push_back(u'\n');
            break;
        case 'r':
            text->push_back(u'\r');
            break;
        case 't':
            text->push_back(u'\t');
            break;
        case 'u': {
            if (i + 4 > line.size())
                return false;
            uint32_t unit = 0;
            for (int k = 0; k < 4; k++) {
                int digit = HexValue(line[i + k]);
                if (digit < 0)
                    return false;
                unit = unit << 4 | static_cast<uint32_t>(digit);
            }
            text->push_back(static_cast<char16_t>(unit));
            i += 4;
            break;
        }
        default:
            return false;
        }
    }
    if (i >= line.size() || !flush())
        return false;
    *at = i + 1;
    return true;
}

void SkipSpaces(const std::string& line, size_t* at)
{
    while (*at < line.size() && (line[*at] == ' ' || line[*at] == '\t'))
        (*at)++;
}

// [SECTION] Key paths

// A name inside a key path: not empty, printable, no backslash, no lone surrogate.
bool IsKeyName(const std::u16string& name)
{
    if (name.empty())
        return false;
    for (size_t i = 0; i < name.size(); i++) {
        char16_t unit = name[i];
        if (unit < 0x20 || unit == 0x7F || unit == u'\\')
            return false;
        if (SurrogatePairAt(name, i)) {
            i++;
            continue;
        }
        if (unit >= 0xD800 && unit <= 0xDFFF)
            return false;
    }
    return true;
}

// [SECTION] Values

bool ParseValueLine(const std::string& line, StoreValue* value)
{
    size_t at = 0;
    SkipSpaces(line, &at);
    if (!ParseQuoted(line, &at, &value->name))
        return false;
    SkipSpaces(line, &at);
    if (at >= line.size() || line[at] != '=')
        return false;
    at++;
    SkipSpaces(line, &at);
    std::string rest = line.substr(at);
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t'))
        rest.pop_back();

    if (rest.compare(0, 7, "string:") == 0) {
        size_t textAt = 7;
        std::u16string text;
        if (!ParseQuoted(rest, &textAt, &text) || textAt != rest.size())
            return false;
        if (text.find(u'\0') != std::u16string::npos)
            return false;
        value->type = SettingsTypeString;
        value->data.assign(reinterpret_cast<const char*>(text.c_str()), (text.size() + 1) * 2);
        return true;
    }
    if (rest.compare(0, 4, "hex(") != 0)
        return false;
    size_t close = rest.find("):", 4);
    if (close == std::string::npos || close == 4 || close > 14)
        return false;
    uint64_t type = 0;
    for (size_t i = 4; i < close; i++) {
        if (rest[i] < '0' || rest[i] > '9')
            return false;
        type = type * 10 + static_cast<uint64_t>(rest[i] - '0');
    }
    if (type > 0xFFFFFFFFu)
        return false;
    value->type = static_cast<uint32_t>(type);
    value->data.clear();
    size_t i = close + 2;
    while (i < rest.size()) {
        if (i + 2 > rest.size())
            return false;
        int high = HexValue(rest[i]);
        int low = HexValue(rest[i + 1]);
        if (high < 0 || low < 0)
            return false;
        value->data.push_back(static_cast<char>(high << 4 | low));
        i += 2;
        if (i < rest.size()) {
            if (rest[i] != ',' || i + 1 == rest.size())
                return false;
            i++;
        }
    }
    SwapTextBytesOnBigEndianHost(value->type, &value->data);
    return true;
}

// [SECTION] Lines of the file

const char NewStoreFirstLine[] = "# Varnok Viewer settings. Written by the program: one [key] a "
                                 "section, one \"value\" a line.\n";

bool NextLine(const std::string& text, size_t* at, StoreLine* line)
{
    if (*at >= text.size())
        return false;
    line->start = *at;
    const void* newline = std::memchr(text.data() + *at, '\n', text.size() - *at);
    line->end = newline ? static_cast<size_t>(static_cast<const char*>(newline) - text.data())
                        : text.size();
    *at = line->end + 1;
    line->first = line->start;
    while (line->first < line->end && (text[line->first] == ' ' || text[line->first] == '\t'))
        line->first++;
    line->last = line->end;
    while (line->last > line->first &&
           (text[line->last - 1] == '\r' || text[line->last - 1] == ' ' ||
            text[line->last - 1] == '\t'))
        line->last--;
    return true;
}

bool IsIgnoredLine(const std::string& text, const StoreLine& line)
{
    return line.first == line.last || text[line.first] == '#' || text[line.first] == ';';
}

// A line that opens a section, well formed or not ('[' first): true, with its path's bytes.
bool IsSectionLine(const std::string& text, const StoreLine& line, size_t* pathStart,
                   size_t* pathEnd)
{
    if (line.first == line.last || text[line.first] != '[')
        return false;
    *pathStart = line.first + 1;
    *pathEnd = line.last - 1;
    if (text[line.last - 1] != ']' || line.last - line.first < 3)
        *pathEnd = *pathStart;  // damaged: an empty path, which names no key
    return true;
}

bool SectionPathIsValid(const std::string& text, size_t pathStart, size_t pathEnd)
{
    std::u16string path;
    return pathEnd > pathStart && Utf8ToUtf16(text.substr(pathStart, pathEnd - pathStart), &path) &&
           IsKeyPath(path);
}

std::string KeyPathUtf8(const std::u16string& path)
{
    std::string out;
    for (size_t i = 0; i < path.size(); i++) {
        if (uint32_t codePoint = SurrogatePairAt(path, i)) {
            AppendUtf8(codePoint, &out);
            i++;
        } else {
            AppendUtf8(path[i], &out);
        }
    }
    return out;
}

// A key path in the form the lines are compared with: its root name as it is (root names are
// upper case only), then its code points folded.
struct WantedPath {
    std::u32string folded;
    size_t rootLength;
};

WantedPath MakeWantedPath(const std::u16string& path)
{
    WantedPath wanted{{}, std::min(path.find(u'\\'), path.size())};
    for (size_t i = 0; i < path.size(); i++) {
        if (uint32_t codePoint = SurrogatePairAt(path, i)) {
            wanted.folded.push_back(codePoint);  // beyond the plane: no folding
            i++;
        } else {
            wanted.folded.push_back(i < wanted.rootLength ? path[i] : FoldCase(path[i]));
        }
    }
    return wanted;
}

// True when text[start, stop) begins with the wanted path, its letters in any case (as the
// device's strings compare them); *after is where the rest of the text begins. One pass over
// the bytes, which need not be as long as the wanted path's: folding may change a letter's
// UTF-8 length (U+212A KELVIN SIGN is 'k').
bool PathBeginsWith(const std::string& text, size_t start, size_t stop, const WantedPath& key,
                    size_t* after)
{
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.data());
    size_t at = start;
    for (size_t i = 0; i < key.folded.size(); i++) {
        if (at >= stop)
            return false;
        uint32_t codePoint = bytes[at];
        size_t length = codePoint < 0x80 ? 1 : DecodeUtf8(bytes + at, stop - at, &codePoint);
        if (length == 0)
            return false;
        at += length;
        if (codePoint == key.folded[i])
            continue;
        if (i < key.rootLength || codePoint > 0xFFFF ||
            FoldCase(static_cast<char16_t>(codePoint)) != key.folded[i])
            return false;
    }
    *after = at;
    return true;
}

// A quick test before the whole comparison of a section with a key: their last letters match.
bool LastLettersMatch(const std::string& text, size_t start, size_t stop, const WantedPath& key)
{
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.data());
    size_t at = stop;
    while (at > start && stop - at < 3 && (bytes[at - 1] & 0xC0) == 0x80)
        at--;  // back over the continuation bytes of the last character
    if (at == start || key.folded.empty())
        return false;
    at--;
    uint32_t codePoint = 0;
    if (DecodeUtf8(bytes + at, stop - at, &codePoint) != stop - at)
        return false;  // not UTF-8: it names no key
    uint32_t wanted = key.folded.back();
    return codePoint == wanted || (key.rootLength < key.folded.size() && codePoint <= 0xFFFF &&
                                   FoldCase(static_cast<char16_t>(codePoint)) == wanted);
}

bool SectionIs(const std::string& text, size_t pathStart, size_t pathEnd, const WantedPath& key)
{
    size_t after = 0;
    return LastLettersMatch(text, pathStart, pathEnd, key) &&
           PathBeginsWith(text, pathStart, pathEnd, key, &after) && after == pathEnd;
}

}  // namespace

// [SECTION] What the calls use

bool IsKeyPath(const std::u16string& path)
{
    size_t separator = path.find(u'\\');
    std::u16string rootName = path.substr(0, separator);
    bool knownRoot = false;
    for (const StoreRootName& root : Roots)
        knownRoot = knownRoot || rootName == root.name;
    if (!knownRoot)
        return false;
    while (separator != std::u16string::npos) {
        size_t next = path.find(u'\\', separator + 1);
        size_t end = next == std::u16string::npos ? path.size() : next;
        if (!IsKeyName(path.substr(separator + 1, end - separator - 1)))
            return false;
        separator = next;
    }
    return true;
}

size_t LineContentEnd(const std::string& text, const StoreLine& line)
{
    return line.end > line.start && text[line.end - 1] == '\r' ? line.end - 1 : line.end;
}

bool BeginsAsStore(const std::string& text)
{
    return text.empty() || text.compare(0, sizeof StoreFirstLine - 1, StoreFirstLine) == 0;
}

bool KeyExistsIn(const std::string& text, const std::u16string& path)
{
    if (path.find(u'\\') == std::u16string::npos)
        return true;  // a root
    WantedPath key = MakeWantedPath(path);
    size_t at = 0;
    StoreLine line;
    while (NextLine(text, &at, &line)) {
        size_t pathStart, pathEnd;
        if (!IsSectionLine(text, line, &pathStart, &pathEnd))
            continue;
        size_t after = 0;
        if (!PathBeginsWith(text, pathStart, pathEnd, key, &after) ||
            (after < pathEnd && text[after] != '\\'))
            continue;
        if (SectionPathIsValid(text, pathStart, pathEnd))
            return true;
    }
    return false;
}

void FindInStore(const std::string& text, const std::u16string& path,
                 const std::u16string* valueName, StoreFound* found)
{
    WantedPath key = MakeWantedPath(path);
    bool inKey = false;
    size_t at = 0;
    StoreLine line;
    while (NextLine(text, &at, &line)) {
        size_t pathStart, pathEnd;
        if (IsSectionLine(text, line, &pathStart, &pathEnd)) {
            inKey = SectionIs(text, pathStart, pathEnd, key);
            if (inKey) {
                found->hasSection = true;
                found->insertAt = LineContentEnd(text, line);
                found->insertAfterCr = found->insertAt != line.end;
            }
            continue;
        }
        if (!inKey || IsIgnoredLine(text, line))
            continue;
        StoreValue value;
        if (!ParseValueLine(text.substr(line.first, line.last - line.first), &value))
            continue;
        found->insertAt = LineContentEnd(text, line);
        found->insertAfterCr = found->insertAt != line.end;
        if (valueName && SameNoCase(value.name, *valueName)) {
            found->hasValue = true;
            found->value = std::move(value);
            found->valueLine = line;
        }
    }
}

std::string FormatValueLine(const StoreValue& value)
{
    std::string text;
    AppendQuoted(value.name, &text);
    text += " = ";
    const std::string& data = value.data;
    size_t units = data.size() / 2;
    std::u16string textData(units, u'\0');
    if (units)
        std::memcpy(&textData[0], data.data(), units * 2);
    bool cleanString = value.type == SettingsTypeString && data.size() % 2 == 0 && units >= 1 &&
                       textData.back() == 0 && textData.find(u'\0') == units - 1;
    if (cleanString) {
        textData.pop_back();
        text += "string:";
        AppendQuoted(textData, &text);
        return text;
    }
    text += "hex(" + std::to_string(value.type) + "):";
    std::string fileBytes = data;
    SwapTextBytesOnBigEndianHost(value.type, &fileBytes);
    for (size_t i = 0; i < fileBytes.size(); i++) {
        if (i)
            text.push_back(',');
        unsigned char byte = static_cast<unsigned char>(fileBytes[i]);
        text.push_back(HexDigits[byte >> 4]);
        text.push_back(HexDigits[byte & 0xF]);
    }
    return text;
}

StoreEdit AppendSection(const std::string& text, const std::u16string& path,
                        const std::string& values)
{
    StoreEdit edit{text.size(), text.size(), ""};
    if (text.empty())
        edit.with = NewStoreFirstLine;
    else if (text.back() != '\n')
        edit.with = "\n";
    edit.with += "\n[" + KeyPathUtf8(path) + "]\n" + values;
    return edit;
}

#ifdef VARNOK_TEST_HOOKS
int ListSettingsText(const std::string& text, std::string* listing, int* damagedLines)
{
    listing->clear();
    *damagedLines = 0;
    if (!BeginsAsStore(text))
        return -1;
    struct Listed {
        std::u16string path;  // folded
        std::vector<StoreValue> values;
    };
    std::vector<Listed> keys;
    std::map<std::u16string, size_t> index;
    auto folded = [](std::u16string text) {
        for (char16_t& unit : text)
            unit = FoldCase(unit);
        return text;
    };
    Listed* current = nullptr;
    size_t at = 0;
    StoreLine line;
    while (NextLine(text, &at, &line)) {
        size_t pathStart, pathEnd;
        if (IsSectionLine(text, line, &pathStart, &pathEnd)) {
            current = nullptr;
            std::u16string path;
            if (!SectionPathIsValid(text, pathStart, pathEnd)) {
                (*damagedLines)++;
                continue;
            }
            Utf8ToUtf16(text.substr(pathStart, pathEnd - pathStart), &path);
            path = folded(path);
            auto found = index.find(path);
            if (found == index.end()) {
                found = index.emplace(path, keys.size()).first;
                keys.push_back(Listed{path, {}});
            }
            current = &keys[found->second];
            continue;
        }
        if (IsIgnoredLine(text, line))
            continue;
        StoreValue value;
        if (!current || !ParseValueLine(text.substr(line.first, line.last - line.first), &value)) {
            (*damagedLines)++;
            continue;
        }
        value.name = folded(value.name);
        bool replaced = false;
        for (StoreValue& existing : current->values) {
            if (existing.name == value.name) {
                existing = value;
                replaced = true;
            }
        }
        if (!replaced)
            current->values.push_back(value);
    }
    for (const Listed& key : keys) {
        std::string path = KeyPathUtf8(key.path);
        *listing += path + "\n";
        for (const StoreValue& value : key.values) {
            *listing += path + "\t";
            AppendQuoted(value.name, listing);
            *listing += "\t" + std::to_string(value.type) + "\t";
            for (char byte : value.data) {
                listing->push_back(HexDigits[static_cast<unsigned char>(byte) >> 4]);
                listing->push_back(HexDigits[byte & 0xF]);
            }
            *listing += "\n";
        }
    }
    return static_cast<int>(keys.size());
}
#endif
