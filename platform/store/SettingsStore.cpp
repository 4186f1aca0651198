// The settings store: keys of named, typed values, kept in one human-readable text file
// (device.settingsFile).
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
//
// Reading: every operation reads the file afresh, so the file is the only truth, and finds
// what it needs in one pass over the lines, comparing section lines where they stand: time in
// proportion to the file, and no table of keys. A file that cannot be read holds no keys; a
// line that does not parse (or a value line before any section) is skipped.
// Writing: a change touches one place of the text: a value's own line is replaced, a new value
// goes after the last line its key's section understands, a new key's section goes at the end.
// Every other line (comments, damaged lines) stays as it was. The text is written to a
// temporary file beside the store ("NAME.partial-XXXXXX", held under an flock while it is
// written), flushed to the disk and renamed over the old one (then the folder is flushed), so a
// crash leaves the old file or the new one, never a torn one; a temporary file whose writer has
// died is removed by the next write. The store's folder is locked from the read to the rename,
// so two processes writing one store lose nothing of each other's. Only the default store makes
// its missing folders. A write that fails leaves the old file as it was and returns an error:
// SettingsDiskFull (112) when the disk is full, SettingsCannotWrite (1013) otherwise.
// Links: a store whose name is a symbolic link is the file the link names (followed link by
// link, each operation afresh). That file is read, checked and replaced in its own folder,
// through one descriptor of that folder, so the link stays a link and a link changed meanwhile
// never leads a write to a file that was not the one read and found to be a store.
#include "platform/Internal.h"
#include "platform/TestHooks.h"
#include "platform/runtime/CaseFolding.h"
#include "platform/runtime/Utf8.h"
#include "platform/store/SettingsPlace.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <new>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr int32_t SettingsInvalidParameter = 87;
constexpr int32_t SettingsDiskFull = 112;
constexpr int32_t SettingsBadPath = 161;
constexpr int32_t SettingsInvalidHandle = 6;
constexpr int32_t SettingsCannotWrite = 1013;
constexpr uint32_t CreatedNewKey = 1;
constexpr uint32_t OpenedExistingKey = 2;
constexpr size_t LargestFile = size_t(256) << 20;  // a larger file is not read, nor written
constexpr size_t ReadChunk = 65536;
const char TemporaryInfix[] = ".partial-";
constexpr int LockWaitMs = 2000;  // for another process's write, which takes milliseconds
constexpr int LockPollMs = 5;
constexpr size_t TemporaryRandomLength = 6;  // mkostemp's XXXXXX
constexpr int TemporaryAttempts = 8;
constexpr mode_t TemporaryMode = 0600;  // the store is private to the user

struct RootName {
    KeyHandle root;
    const char16_t* name;
};
constexpr RootName Roots[] = {
    {0x80000000u, u"HKCR"},
    {0x80000001u, u"HKCU"},
    {LocalMachineRoot, u"HKLM"},
    {0x80000003u, u"HKU"},
};

struct Value {
    std::u16string name;
    uint32_t type;
    std::string data;
};

// An open key: the path it names. The key itself lives in the file.
struct OpenKey {
    std::u16string path;
};

std::mutex storeLock;  // one read-change-write at a time
// The failed write last said (under storeLock): the same failure is not said again until a
// write has succeeded.
std::string saidFailure;

#ifdef VARNOK_TEST_HOOKS
// Test hooks: a write fails (disk full) or the process ends once this many bytes went out.
int failWritesAfter = -1;
int endProcessAfter = -1;
#endif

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

// Root name and "\"-separated names: a well-formed key path of the file.
bool IsKeyPath(const std::u16string& path)
{
    size_t separator = path.find(u'\\');
    std::u16string rootName = path.substr(0, separator);
    bool knownRoot = false;
    for (const RootName& root : Roots)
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

// The full path of `relative` below the root or open key `base`. 0 or an error code.
int32_t FullKeyPath(KeyHandle base, const WideChar* relative, std::u16string* path)
{
    path->clear();
    for (const RootName& root : Roots) {
        if (base == root.root)
            *path = root.name;
    }
    if (path->empty()) {
        OpenKey* open = static_cast<OpenKey*>(LookUpHandle(base, HandleKind::Key));
        if (!open)
            return SettingsInvalidHandle;
        *path = open->path;
    }
    if (relative && relative[0]) {
        *path += u'\\';
        *path += relative;
    }
    return IsKeyPath(*path) ? SettingsSuccess : SettingsBadPath;
}

// [SECTION] Values

bool ParseValueLine(const std::string& line, Value* value)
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

const char StoreFirstLine[] = "# Varnok Viewer settings";
const char NewStoreFirstLine[] = "# Varnok Viewer settings. Written by the program: one [key] a "
                                 "section, one \"value\" a line.\n";

// One line of the text: [start, end) without its '\n'; [first, last) without the spaces and
// tabs around it and the '\r' of a CRLF file.
struct Line {
    size_t start;
    size_t end;
    size_t first;
    size_t last;
};

bool NextLine(const std::string& text, size_t* at, Line* line)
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

// Where a replacement of the line ends: its '\n', or the '\r' before it.
size_t LineContentEnd(const std::string& text, const Line& line)
{
    return line.end > line.start && text[line.end - 1] == '\r' ? line.end - 1 : line.end;
}

bool IsIgnoredLine(const std::string& text, const Line& line)
{
    return line.first == line.last || text[line.first] == '#' || text[line.first] == ';';
}

// A line that opens a section, well formed or not ('[' first): true, with its path's bytes.
bool IsSectionLine(const std::string& text, const Line& line, size_t* pathStart, size_t* pathEnd)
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

// [SECTION] Reading the file

constexpr int PlaceAttempts = 4;  // looks when a link is swapped in while the file is opened

// The file as read, and the place it was read from: a write goes there.
struct StoreFile {
    std::string text;
    bool isStore;  // missing, empty, or beginning with the first line: it may be written
    StorePlace place;
};

bool BeginsAsStore(const std::string& text)
{
    return text.empty() || text.compare(0, sizeof StoreFirstLine - 1, StoreFirstLine) == 0;
}

// Opens the store's file for reading at its place, found afresh (a link may have been changed
// since the last operation). -1 with errno ENOENT when there is no file there (nor, perhaps, a
// folder: then the place is not open).
int OpenAtPlace(StorePlace* place)
{
    for (int attempt = 0; attempt < PlaceAttempts; attempt++) {
        if (!FindStorePlace(device.settingsFile, place))
            return -1;
        int descriptor = openat(place->folder, place->name.c_str(),
                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (descriptor >= 0 || errno != ELOOP)
            return descriptor;
        // The name became a link after it was looked at: follow it again.
    }
    return -1;
}

// Reads the whole file. Missing is an empty store; a file that cannot be read, is not a
// regular file or is larger than LargestFile is not a store: it holds no keys, and no write
// may replace what could not be looked at.
void ReadStore(StoreFile* file)
{
    file->text.clear();
    file->isStore = false;
    if (device.settingsFile.empty())
        return;
    int descriptor = OpenAtPlace(&file->place);
    if (descriptor < 0) {
        file->isStore = errno == ENOENT;
        return;
    }
    struct stat info;
    if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<uint64_t>(info.st_size) > LargestFile) {
        close(descriptor);
        return;
    }
    std::string& text = file->text;
    text.resize(static_cast<size_t>(info.st_size));
    size_t done = 0;
    bool failed = false;
    for (;;) {
        if (done == text.size())
            text.resize(done + ReadChunk);  // the file grew while it was read
        ssize_t got = read(descriptor, &text[done], text.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 || done + static_cast<size_t>(got) > LargestFile) {
            failed = true;
            break;
        }
        if (got == 0)
            break;
        done += static_cast<size_t>(got);
    }
    close(descriptor);
    text.resize(failed ? 0 : done);
    file->isStore = !failed && BeginsAsStore(text);
    if (!file->isStore)
        text.clear();
}

// True when the key is a root or has a section at or below it.
bool KeyExistsIn(const std::string& text, const std::u16string& path)
{
    if (path.find(u'\\') == std::u16string::npos)
        return true;  // a root
    WantedPath key = MakeWantedPath(path);
    size_t at = 0;
    Line line;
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

// What one pass finds of one key and (when named) one of its values.
struct Found {
    bool hasSection = false;
    size_t insertAt = 0;         // where a new value line goes: after the last line the key's last
                                 // section understands
    bool insertAfterCr = false;  // that line ends in "\r\n": so does the new one
    bool hasValue = false;
    Value value;
    Line valueLine;
};

void FindInStore(const std::string& text, const std::u16string& path,
                 const std::u16string* valueName, Found* found)
{
    WantedPath key = MakeWantedPath(path);
    bool inKey = false;
    size_t at = 0;
    Line line;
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
        Value value;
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

// [SECTION] Writing the file

std::string FormatValueLine(const Value& value)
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

// One change of the text: [from, to) becomes `with`.
struct Edit {
    size_t from;
    size_t to;
    std::string with;
};

// A new section (with its value lines) at the end of the file; a new file begins with the
// first line.
Edit AppendSection(const std::string& text, const std::u16string& path, const std::string& values)
{
    Edit edit{text.size(), text.size(), ""};
    if (text.empty())
        edit.with = NewStoreFirstLine;
    else if (text.back() != '\n')
        edit.with = "\n";
    edit.with += "\n[" + KeyPathUtf8(path) + "]\n" + values;
    return edit;
}

// mkdir -p: every missing folder on the way, private to the user.
bool MakeFolders(const std::string& folder)
{
    struct stat info;
    if (stat(folder.c_str(), &info) == 0)
        return S_ISDIR(info.st_mode);
    for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        std::string part = folder.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            break;
    }
    return stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsTemporarySuffix(const char* suffix)
{
    size_t length = std::strlen(suffix);
    if (length != TemporaryRandomLength)
        return false;
    for (size_t i = 0; i < length; i++) {
        if (!std::isalnum(static_cast<unsigned char>(suffix[i])))
            return false;
    }
    return true;
}

// Removes the temporary files of this store that a killed write left: regular files named
// NAME.partial-XXXXXX whose writer no longer holds their lock. Other files are not touched.
void RemoveLeftovers(int folder, const std::string& name)
{
    int folderDescriptor = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderDescriptor < 0)
        return;
    DIR* listing = fdopendir(folderDescriptor);
    if (!listing) {
        close(folderDescriptor);
        return;
    }
    std::string prefix = name + TemporaryInfix;
    while (dirent* entry = readdir(listing)) {
        if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) != 0 ||
            !IsTemporarySuffix(entry->d_name + prefix.size()))
            continue;
        int descriptor =
            openat(folderDescriptor, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (descriptor < 0)
            continue;
        struct stat opened, named;
        if (fstat(descriptor, &opened) == 0 && S_ISREG(opened.st_mode) &&
            flock(descriptor, LOCK_EX | LOCK_NB) == 0 &&
            fstatat(folderDescriptor, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_ino == opened.st_ino && named.st_dev == opened.st_dev)
            unlinkat(folderDescriptor, entry->d_name, 0);
        close(descriptor);
    }
    closedir(listing);
}

// A part of the text to write.
struct Piece {
    const char* data;
    size_t size;
};

// Writes the pieces in order, the way a full disk or a killed process would stop it in the
// tests.
bool WriteAll(int descriptor, const Piece* pieces, int count)
{
    [[maybe_unused]] size_t total = 0;  // what the test hooks count

    for (int piece = 0; piece < count; piece++) {
        size_t done = 0;
        while (done < pieces[piece].size) {
            size_t chunk = pieces[piece].size - done;
#ifdef VARNOK_TEST_HOOKS
            if (failWritesAfter >= 0 || endProcessAfter >= 0) {
                int limit = failWritesAfter >= 0 ? failWritesAfter : endProcessAfter;
                size_t room =
                    total < static_cast<size_t>(limit) ? static_cast<size_t>(limit) - total : 0;
                if (room == 0) {
                    if (failWritesAfter < 0)
                        _exit(3);  // killed half-way: the temporary file stays behind, torn
                    errno = ENOSPC;
                    return false;
                }
                if (chunk > room)
                    chunk = room;
            }
#endif
            ssize_t wrote = write(descriptor, pieces[piece].data + done, chunk);
            if (wrote < 0 && errno == EINTR)
                continue;
            if (wrote <= 0)
                return false;
            done += static_cast<size_t>(wrote);
            total += static_cast<size_t>(wrote);
        }
    }
    return true;
}

int32_t WriteError(int error)
{
    return error == ENOSPC || error == EDQUOT ? SettingsDiskFull : SettingsCannotWrite;
}

// Another process may write the store between this one's read and its write. The folder the
// store is in is locked (flock, shared by every process that writes it this way) for the whole
// read-change-write, so no change of another's is lost; the lock is let go with the place (its
// folder closed), and by the system when a process dies. A writer that holds it too long (a
// stopped process) is waited for no more than LockWaitMs: the write then goes on unlocked, as
// it would where the folder cannot be locked or is not made yet (the default store before its
// first write).
void LockStoreFolder(StorePlace* place)
{
    if (device.settingsFile.empty() || !FindStorePlace(device.settingsFile, place))
        return;
    for (int waited = 0; waited < LockWaitMs; waited += LockPollMs) {
        if (flock(place->folder, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK)
            return;
        usleep(LockPollMs * 1000);
    }
}

// A name for a temporary file: the store's name, the infix, and letters and digits.
std::string TemporaryName(const std::string& name)
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char random[TemporaryRandomLength];
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        for (unsigned char& byte : random)  // no random source: unique enough with O_EXCL
            byte = static_cast<unsigned char>(std::rand());
    }
    std::string made = name + TemporaryInfix;
    for (unsigned char byte : random)
        made.push_back(letters[byte % (sizeof letters - 1)]);
    return made;
}

// A new temporary file beside the store in its folder, locked; -1 when none can be made (errno
// says why).
int MakeTemporaryFile(const StorePlace& place, std::string* temporary)
{
    for (int attempt = 0; attempt < TemporaryAttempts; attempt++) {
        *temporary = TemporaryName(place.name);
        int descriptor = openat(place.folder, temporary->c_str(),
                                O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, TemporaryMode);
        if (descriptor < 0) {
            if (errno == EEXIST)
                continue;
            return -1;
        }
        // Another process's clean-up may have taken it for a leftover before it was locked.
        struct stat info;
        if (flock(descriptor, LOCK_EX) == 0 && fstat(descriptor, &info) == 0 &&
            info.st_nlink == 0) {
            close(descriptor);
            continue;
        }
        return descriptor;
    }
    errno = EEXIST;
    return -1;
}

// A write that failed, said on standard error: the store's file and why. The change is lost
// (the old file stays), the program goes on, and the user knows; the same failure again (the
// key made at the start, then the folder entered) is not said twice.
int32_t ReportFailedWrite(int32_t result, const std::string& reason)
{
    std::string line = "varnok-viewer: cannot write the settings file " +
                       QuotedForMessage(device.settingsFile) + ": " + reason + "\n";
    if (line != saidFailure)
        fputs(line.c_str(), stderr);
    saidFailure = line;
    return result;
}

int32_t ReportFailedWrite(int error)
{
    return ReportFailedWrite(WriteError(error), std::strerror(error));
}

// Writes the file's text with the edit made, at the place it was read from.
int32_t WriteStore(StoreFile* file, const Edit& edit)
{
    const std::string& path = device.settingsFile;
    if (path.empty())
        return SettingsCannotWrite;
    if (!file->isStore)
        return ReportFailedWrite(SettingsCannotWrite,
                                 "it is not a settings file, and is left as it is");
    StorePlace& place = file->place;
    if (place.folder < 0) {
        // No folder when it was read: only the default store makes its own, and then nothing
        // may have come to stand at its name meanwhile.
        if (!SettingsFolderOwned())
            return ReportFailedWrite(ENOENT);
        if (!MakeFolders(FolderOfPath(path)) || !FindStorePlace(path, &place))
            return ReportFailedWrite(errno);
        struct stat info;
        if (fstatat(place.folder, place.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
            return ReportFailedWrite(EEXIST);
    }
    RemoveLeftovers(place.folder, place.name);

    std::string temporary;
    int descriptor = MakeTemporaryFile(place, &temporary);
    if (descriptor < 0)
        return ReportFailedWrite(errno);
    const Piece pieces[] = {
        {file->text.data(), edit.from},
        {edit.with.data(), edit.with.size()},
        {file->text.data() + edit.to, file->text.size() - edit.to},
    };
    bool done = WriteAll(descriptor, pieces, 3) && fsync(descriptor) == 0;
    int error = errno;
    if (close(descriptor) != 0 && done) {
        done = false;
        error = errno;
    }
    if (done && renameat(place.folder, temporary.c_str(), place.folder, place.name.c_str()) != 0) {
        done = false;
        error = errno;
    }
    if (!done) {
        unlinkat(place.folder, temporary.c_str(), 0);
        return ReportFailedWrite(error);
    }
    fsync(place.folder);  // the rename itself reaches the disk
    saidFailure.clear();
    return SettingsSuccess;
}

KeyHandle MakeKeyHandle(const std::u16string& path)
{
    OpenKey* open = new (std::nothrow) OpenKey{path};
    if (!open)
        return NoHandle;
    Handle handle = CreateHandle(HandleKind::Key, open);
    if (handle == NoHandle)
        delete open;
    return handle;
}

}  // namespace

void HoldSettingsStoreForExit()
{
    storeLock.lock();  // never let go: the process ends holding it
}

#ifdef VARNOK_TEST_HOOKS
void FailSettingsWritesAfter(int bytes)
{
    std::lock_guard<std::mutex> hold(storeLock);
    failWritesAfter = bytes;
}

void EndProcessInSettingsWriteAfter(int bytes)
{
    std::lock_guard<std::mutex> hold(storeLock);
    endProcessAfter = bytes;
}

int ListSettingsText(const std::string& text, std::string* listing, int* damagedLines)
{
    listing->clear();
    *damagedLines = 0;
    if (!BeginsAsStore(text))
        return -1;
    struct Listed {
        std::u16string path;  // folded
        std::vector<Value> values;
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
    Line line;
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
        Value value;
        if (!current || !ParseValueLine(text.substr(line.first, line.last - line.first), &value)) {
            (*damagedLines)++;
            continue;
        }
        value.name = folded(value.name);
        bool replaced = false;
        for (Value& existing : current->values) {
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
        for (const Value& value : key.values) {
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

bool CheckGivenSettingsFile(const char* path, std::string* problem)
{
    std::string file = path ? path : "";
    std::string named = "--settings " + QuotedForMessage(file);
    if (file.empty()) {
        *problem = "--settings needs a file name";
        return false;
    }
    // A link is judged by the file it names, where the writes go.
    StorePlace place;
    bool found = FindStorePlace(file, &place);
    int error = errno;
    if (place.links > 0)
        named += " (a link to " + QuotedForMessage(PlacePath(place)) + ")";
    if (!found) {
        if (error == ENOENT)
            *problem = named + ": no folder " + QuotedForMessage(place.folderPath) +
                       " (none is made for a given file)";
        else if (error == EISDIR)
            *problem = named + " is a folder, not a settings file";
        else
            *problem = named + ": " + std::strerror(error);
        return false;
    }
    struct stat info;
    if (fstatat(place.folder, place.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return true;  // missing: a new store
        *problem = named + ": " + std::strerror(errno);
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        *problem = named + " is a folder, not a settings file";
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        *problem = named + " is not a regular file";
        return false;
    }
    if (info.st_size == 0)
        return true;
    if (static_cast<uint64_t>(info.st_size) > LargestFile) {
        *problem = named + " is larger than " + std::to_string(LargestFile >> 20) +
                   " MiB: not a settings file this program keeps";
        return false;
    }
    int descriptor =
        openat(place.folder, place.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        *problem = named + " cannot be read: " + std::strerror(errno);
        return false;
    }
    char first[sizeof StoreFirstLine] = {};
    ssize_t got;
    do
        got = read(descriptor, first, sizeof StoreFirstLine - 1);
    while (got < 0 && errno == EINTR);
    close(descriptor);
    if (got < 0) {
        *problem = named + " cannot be read: " + std::strerror(errno);
        return false;
    }
    if (!BeginsAsStore(std::string(first, static_cast<size_t>(got)))) {
        *problem = named + " is not a settings file (its first line is not \"" + StoreFirstLine +
                   "\"); it is left as it is";
        return false;
    }
    return true;
}

int32_t OpenSettingsKey(KeyHandle root, const WideChar* path, uint32_t options, uint32_t access,
                        KeyHandle* key)
{
    if (!key)
        return SettingsInvalidParameter;
    *key = NoHandle;
    std::u16string fullPath;
    int32_t result = FullKeyPath(root, path, &fullPath);
    if (result != SettingsSuccess)
        return result;
    std::lock_guard<std::mutex> hold(storeLock);
    StoreFile file;
    ReadStore(&file);
    if (!KeyExistsIn(file.text, fullPath))
        return SettingsNotFound;
    *key = MakeKeyHandle(fullPath);
    return *key ? SettingsSuccess : SettingsCannotWrite;
}

int32_t CreateSettingsKey(KeyHandle root, const WideChar* path, uint32_t reserved,
                          const WideChar* className, uint32_t options, uint32_t access,
                          void* security, KeyHandle* key, uint32_t* disposition)
{
    // The class, options, access rights and security are not kept: every key is alike.
    if (!key)
        return SettingsInvalidParameter;
    *key = NoHandle;
    std::u16string fullPath;
    int32_t result = FullKeyPath(root, path, &fullPath);
    if (result != SettingsSuccess)
        return result;
    std::lock_guard<std::mutex> hold(storeLock);
    StorePlace lockedFolder;
    LockStoreFolder(&lockedFolder);
    StoreFile file;
    ReadStore(&file);
    bool existed = KeyExistsIn(file.text, fullPath);
    if (!existed) {
        result = WriteStore(&file, AppendSection(file.text, fullPath, ""));
        if (result != SettingsSuccess)
            return result;
    }
    *key = MakeKeyHandle(fullPath);
    if (!*key)
        return SettingsCannotWrite;
    if (disposition)
        *disposition = existed ? OpenedExistingKey : CreatedNewKey;
    return SettingsSuccess;
}

int32_t SetSettingsValue(KeyHandle key, const WideChar* name, uint32_t reserved, uint32_t type,
                         const void* data, uint32_t length)
{
    if (!data && length > 0)
        return SettingsInvalidParameter;
    std::u16string fullPath;
    int32_t result = FullKeyPath(key, nullptr, &fullPath);
    if (result != SettingsSuccess)
        return result;
    Value value;
    value.name = name ? name : u"";
    value.type = type;
    value.data.assign(static_cast<const char*>(data), length);
    std::string valueLine = FormatValueLine(value);
    std::lock_guard<std::mutex> hold(storeLock);
    StorePlace lockedFolder;
    LockStoreFolder(&lockedFolder);
    StoreFile file;
    ReadStore(&file);
    Found found;
    FindInStore(file.text, fullPath, &value.name, &found);
    Edit edit;
    if (found.hasValue) {  // its own line, in place
        edit = Edit{found.valueLine.start, LineContentEnd(file.text, found.valueLine), valueLine};
    } else if (found.hasSection) {
        edit =
            Edit{found.insertAt, found.insertAt, (found.insertAfterCr ? "\r\n" : "\n") + valueLine};
    } else {
        // No section (a root, a key on the way to one, or its section went missing): a new one.
        edit = AppendSection(file.text, fullPath, valueLine + "\n");
    }
    return WriteStore(&file, edit);
}

int32_t QuerySettingsValue(KeyHandle key, const WideChar* name, uint32_t* reserved, uint32_t* type,
                           void* data, uint32_t* length)
{
    if (data && !length)
        return SettingsInvalidParameter;
    std::u16string fullPath;
    int32_t result = FullKeyPath(key, nullptr, &fullPath);
    if (result != SettingsSuccess)
        return result;
    std::u16string valueName = name ? name : u"";
    std::lock_guard<std::mutex> hold(storeLock);
    StoreFile file;
    ReadStore(&file);
    Found found;
    FindInStore(file.text, fullPath, &valueName, &found);
    if (!found.hasValue)
        return SettingsNotFound;
    const Value& value = found.value;
    if (type)
        *type = value.type;
    uint32_t size = static_cast<uint32_t>(value.data.size());
    if (!data) {
        if (length)
            *length = size;
        return SettingsSuccess;
    }
    if (*length < size) {
        *length = size;
        return SettingsMoreData;
    }
    if (size)
        std::memcpy(data, value.data.data(), size);
    *length = size;
    return SettingsSuccess;
}

int32_t CloseSettingsKey(KeyHandle key)
{
    for (const RootName& root : Roots) {
        if (key == root.root)
            return SettingsSuccess;
    }
    OpenKey* open = static_cast<OpenKey*>(ReleaseHandle(key, HandleKind::Key));
    if (!open)
        return SettingsInvalidHandle;
    delete open;
    return SettingsSuccess;
}
