// The settings store on a real file: exact round trips of keys, names, types and bytes, the
// reading of damaged files, and writes that fail or are cut short leaving the old file whole.
#include "CaseBlindNames.h"
#include "TestFolder.h"

#include "platform/TestHooks.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const char FirstLine[] = "# Varnok Viewer settings\n";

class SettingsTest : public DeviceFolderTest {
protected:
    void SetUp() override
    {
        DeviceFolderTest::SetUp();
        ASSERT_EQ(mkdir((temporary + "/state").c_str(), 0700), 0);
    }
    void TearDown() override
    {
        FailSettingsWritesAfter(-1);
        DeviceFolderTest::TearDown();
    }

    KeyHandle Create(const char16_t* path, uint32_t* disposition = nullptr)
    {
        KeyHandle key = NoHandle;
        EXPECT_EQ(
            CreateSettingsKey(LocalMachineRoot, path, 0, u"", 0, 0, nullptr, &key, disposition),
            SettingsSuccess);
        return key;
    }

    // The value's type and bytes, or "<absent>".
    std::string Query(KeyHandle key, const char16_t* name, uint32_t* type = nullptr)
    {
        char buffer[1024];
        uint32_t length = sizeof buffer;
        int32_t result = QuerySettingsValue(key, name, nullptr, type, buffer, &length);
        if (result != SettingsSuccess)
            return "<absent>";
        return std::string(buffer, length);
    }

    std::string QueryUnder(const char16_t* path, const char16_t* name)
    {
        KeyHandle key = NoHandle;
        if (OpenSettingsKey(LocalMachineRoot, path, 0, 0, &key) != SettingsSuccess)
            return "<no key>";
        std::string value = Query(key, name);
        CloseSettingsKey(key);
        return value;
    }

    std::vector<std::string> FilesBesideSettings()
    {
        std::vector<std::string> names;
        DIR* folder = opendir((temporary + "/state").c_str());
        if (!folder)
            return names;
        while (dirent* entry = readdir(folder)) {
            if (entry->d_name[0] != '.')
                names.push_back(entry->d_name);
        }
        closedir(folder);
        return names;
    }
};

std::string Bytes(const void* data, size_t size)
{
    return std::string(static_cast<const char*>(data), size);
}

std::string WideBytes(const std::u16string& text)  // with its terminator
{
    return Bytes(text.c_str(), (text.size() + 1) * 2);
}

TEST_F(SettingsTest, KeysValuesTypesAndBytesRoundTripExactly)
{
    KeyHandle missing = 77;
    EXPECT_EQ(OpenSettingsKey(LocalMachineRoot, u"Software\\Varnok\\Viewer", 0, 0, &missing),
              SettingsNotFound);
    EXPECT_EQ(missing, NoHandle);
    EXPECT_EQ(access(settings.c_str(), F_OK), -1);  // reading wrote nothing

    uint32_t disposition = 0;
    KeyHandle key = Create(u"Software\\Varnok\\Viewer", &disposition);
    EXPECT_EQ(disposition, 1u);  // new
    ASSERT_NE(key, NoHandle);
    EXPECT_EQ(access(settings.c_str(), F_OK), 0);

    std::string everyByte;
    for (int i = 0; i < 256; i++)
        everyByte.push_back(static_cast<char>(i));
    struct Stored {
        std::u16string name;
        uint32_t type;
        std::string data;
    };
    const Stored values[] = {
        {u"Dir", 1, WideBytes(u"\\My Documents")},
        {u"Empty", 1, WideBytes(u"")},
        {u"Unterminated", 1, Bytes(u"ab", 4)},
        {u"Odd", 1, Bytes("abc", 3)},
        {u"Inner zero", 1, Bytes(u"a\0b", 8)},
        {u"Lone surrogate", 1, WideBytes(u"x\xd800y\xdc00")},
        {u"Controls \"quoted\" \\ \n\t\u00e9\xd83d\xde00", 1,
         WideBytes(u"line\nnext\t\"q\"\u4e2d")},
        {u"", 3, everyByte},  // the default value
        {u"Nothing", 3, ""},
        {u"Number", 4, Bytes("\x2a\0\0\0", 4)},
        {u"Big type", 0xFFFFFFFFu, "z"},
    };
    for (const Stored& value : values)
        EXPECT_EQ(SetSettingsValue(key, value.name.c_str(), 0, value.type, value.data.data(),
                                   static_cast<uint32_t>(value.data.size())),
                  SettingsSuccess);
    EXPECT_EQ(CloseSettingsKey(key), SettingsSuccess);
    EXPECT_NE(CloseSettingsKey(key), SettingsSuccess);  // twice: refused

    // Everything comes back from the file through a fresh handle.
    key = Create(u"software\\VARNOK\\viewer", &disposition);  // letters in any case
    EXPECT_EQ(disposition, 2u);                               // existing
    for (const Stored& value : values) {
        uint32_t type = 0;
        EXPECT_EQ(Query(key, value.name.c_str(), &type), value.data);
        EXPECT_EQ(type, value.type);
    }
    CloseSettingsKey(key);

    // The file is for people too: the key and the folder read as they are.
    std::string text = ReadHostFile(settings);
    EXPECT_NE(text.find("[HKLM\\Software\\Varnok\\Viewer]\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\"Dir\" = string:\"\\\\My Documents\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\"Number\" = hex(4):2a,00,00,00\n"), std::string::npos) << text;
    std::string listing;
    int damaged = -1;
    EXPECT_EQ(ListSettingsText(text, &listing, &damaged), 1);
    EXPECT_EQ(damaged, 0) << text;  // the store understands every line it wrote
}

TEST_F(SettingsTest, KeysExistAlongThePathOfEveryCreatedKey)
{
    CloseSettingsKey(Create(u"Software\\Varnok\\Viewer"));
    KeyHandle key = NoHandle;
    EXPECT_EQ(OpenSettingsKey(LocalMachineRoot, u"Software\\Varnok", 0, 0, &key), SettingsSuccess);
    KeyHandle child = NoHandle;
    EXPECT_EQ(OpenSettingsKey(key, u"Viewer", 0, 0, &child), SettingsSuccess);  // relative
    EXPECT_EQ(SetSettingsValue(child, u"Dir", 0, 1, u"", 2), SettingsSuccess);
    EXPECT_EQ(QueryUnder(u"Software\\Varnok\\Viewer", u"Dir"), WideBytes(u""));
    CloseSettingsKey(child);
    CloseSettingsKey(key);
    for (const char16_t* absent : {u"Software\\Varnok\\Viewer\\Deeper", u"Software\\Var", u"Other"})
        EXPECT_EQ(OpenSettingsKey(LocalMachineRoot, absent, 0, 0, &key), SettingsNotFound);

    // Paths that name no key are refused, by open and create alike, and write nothing.
    std::string before = ReadHostFile(settings);
    for (const char16_t* bad : {u"\\Software", u"Software\\", u"Software\\\\Viewer",
                                u"Soft\x01ware", u"Soft\xd800ware"}) {
        EXPECT_NE(OpenSettingsKey(LocalMachineRoot, bad, 0, 0, &key), SettingsSuccess);
        EXPECT_NE(CreateSettingsKey(LocalMachineRoot, bad, 0, u"", 0, 0, nullptr, &key, nullptr),
                  SettingsSuccess);
    }
    EXPECT_NE(OpenSettingsKey(12345, u"Software", 0, 0, &key), SettingsSuccess);
    EXPECT_EQ(ReadHostFile(settings), before);
}

// Key paths and value names match in any case exactly as the device's strings compare them,
// in a file written by hand and in the program's own writes.
TEST_F(SettingsTest, KeysAndValueNamesFoldLettersAsTheDeviceComparesThem)
{
    for (const CaseBlindPair& pair : caseBlindPairs) {
        std::u16string stored = pair.stored;
        std::u16string asked = pair.asked;
        std::string storedText;
        ASSERT_TRUE(DeviceNameToHost(stored, &storedText));
        SCOPED_TRACE(storedText);
        ASSERT_EQ(CompareWideNoCase(stored.c_str(), asked.c_str()) == 0, pair.same);
        WriteHostFile(settings, std::string(FirstLine) + "[HKLM\\Software\\" + storedText +
                                    "\\Deeper]\n[HKLM\\Software\\" + storedText + "]\n\"" +
                                    storedText + "\" = string:\"old\"\n");

        KeyHandle key = NoHandle;
        std::u16string below = u"Software\\" + asked;  // the key, and on the way to Deeper
        EXPECT_EQ(OpenSettingsKey(LocalMachineRoot, below.c_str(), 0, 0, &key) == SettingsSuccess,
                  pair.same);
        CloseSettingsKey(key);
        std::u16string own = u"Software\\" + stored;
        key = Create(own.c_str());
        EXPECT_EQ(Query(key, asked.c_str()) == WideBytes(u"old"), pair.same);
        // Setting the value by the asked name replaces the stored line, or adds its own.
        ASSERT_EQ(SetSettingsValue(key, asked.c_str(), 0, 1, u"new", 8), SettingsSuccess);
        EXPECT_EQ(Query(key, stored.c_str()), pair.same ? WideBytes(u"new") : WideBytes(u"old"));
        CloseSettingsKey(key);
        std::string listing;
        int damaged = 0;
        EXPECT_EQ(ListSettingsText(ReadHostFile(settings), &listing, &damaged), 2);
        size_t values = 0;
        for (size_t at = listing.find('\t'); at != std::string::npos;
             at = listing.find('\t', at + 1))
            values++;
        EXPECT_EQ(values, pair.same ? 3u : 6u) << listing;  // three tabs a value line
        // A section asked for by the other name is the stored one, not a new one at the end.
        std::u16string other = u"Software\\" + asked;
        uint32_t disposition = 0;
        CloseSettingsKey(Create(other.c_str(), &disposition));
        EXPECT_EQ(disposition, pair.same ? 2u : 1u);
    }
}

TEST_F(SettingsTest, QueriesCopyOnlyWhatFits)
{
    KeyHandle key = Create(u"Software\\Varnok\\Viewer");
    std::string data = WideBytes(u"\\abc");  // 10 bytes
    ASSERT_EQ(SetSettingsValue(key, u"Dir", 0, 1, data.data(), 10), SettingsSuccess);

    char buffer[16];
    memset(buffer, '#', sizeof buffer);
    uint32_t length = 9;
    EXPECT_EQ(QuerySettingsValue(key, u"Dir", nullptr, nullptr, buffer, &length), SettingsMoreData);
    EXPECT_EQ(length, 10u);
    EXPECT_EQ(std::string(buffer, 16), std::string(16, '#'));  // nothing copied

    length = 10;
    EXPECT_EQ(QuerySettingsValue(key, u"Dir", nullptr, nullptr, buffer, &length), SettingsSuccess);
    EXPECT_EQ(std::string(buffer, 10), data);
    EXPECT_EQ(buffer[10], '#');

    uint32_t type = 0;
    length = 0;
    EXPECT_EQ(QuerySettingsValue(key, u"Dir", nullptr, &type, nullptr, &length), SettingsSuccess);
    EXPECT_EQ(length, 10u);
    EXPECT_EQ(type, 1u);
    length = 16;
    EXPECT_EQ(QuerySettingsValue(key, u"Nope", nullptr, nullptr, buffer, &length),
              SettingsNotFound);
    CloseSettingsKey(key);
}

struct DamagedLine {
    const char* line;
    bool loseTheSection;  // a damaged section line takes its values with it
};

TEST_F(SettingsTest, DamagedLinesAreSkippedAndTheOthersKept)
{
    const DamagedLine damaged[] = {
        {"\"Bad\" = string:\"unterminated", false},
        {"\"Bad = string:\"x\"", false},
        {"Bad = string:\"x\"", false},
        {"\"Bad\" string:\"x\"", false},
        {"\"Bad\" = string:\"x\" trailing", false},
        {"\"Bad\" = string:\"\\q\"", false},
        {"\"Bad\" = string:\"\\u12\"", false},
        {"\"Bad\" = string:\"\\u0000\"", false},
        {"\"Bad\" = string:\"\xff\xfe\"", false},
        {"\"Bad\" = string:\"\xed\xa0\x80\"", false},
        {"\"Bad\" = string:\"tab\there\"", false},
        {"\"Bad\" = hex(3):0g", false},
        {"\"Bad\" = hex(3):00,", false},
        {"\"Bad\" = hex(3):000", false},
        {"\"Bad\" = hex(3):00 01", false},
        {"\"Bad\" = hex():00", false},
        {"\"Bad\" = hex(-1):00", false},
        {"\"Bad\" = hex(4294967296):00", false},
        {"\"Bad\" = hex(3)00", false},
        {"\"Bad\" = dword:00000001", false},
        {"\"Bad\" =", false},
        {"\"Bad\\", false},
        {"garbage", false},
        {"[HKXX\\Software\\Test]", true},
        {"[HKLM\\Software\\\\Test]", true},
        {"[HKLM\\Software\\Test", true},
        {"[]", true},
        {"[HKLM\\Bad\x01Name]", true},
    };
    for (const DamagedLine& d : damaged) {
        std::string text = FirstLine +
                           std::string("\"Orphan\" = string:\"before any section\"\n"
                                       "[HKLM\\Software\\Test]\n"
                                       "\"Before\" = string:\"1\"\n") +
                           std::string(d.line) +
                           "\n"
                           "\"After\" = string:\"2\"\n"
                           "# a comment\n"
                           "\n"
                           "[HKLM\\Software\\Other]\r\n"
                           "  \"Number\"  =  hex(4):01,00,00,00  \r\n";
        WriteHostFile(settings, text);
        SCOPED_TRACE(d.line);
        EXPECT_EQ(QueryUnder(u"Software\\Test", u"Before"), WideBytes(u"1"));
        EXPECT_EQ(QueryUnder(u"Software\\Test", u"After"),
                  d.loseTheSection ? "<absent>" : WideBytes(u"2"));
        EXPECT_EQ(QueryUnder(u"Software\\Test", u"Bad"), "<absent>");
        EXPECT_EQ(QueryUnder(u"Software\\Test", u"Orphan"), "<absent>");
        EXPECT_EQ(QueryUnder(u"Software\\Other", u"Number"), Bytes("\1\0\0\0", 4));
    }
}

// The device that defined the file is little-endian: hex(1) text reads and writes as the same
// characters on every host, while other types keep their bytes as written.
TEST_F(SettingsTest, HexTextIsLittleEndianOnEveryHost)
{
    struct Case {
        uint32_t type;
        std::string data;  // in the host's memory
        const char* file;  // the value as the file has it
    };
    const Case cases[] = {
        {1, Bytes(u"\\a", 4), "hex(1):5c,00,61,00"},              // unterminated
        {1, Bytes(u"a\0\u4e2d", 6), "hex(1):61,00,00,00,2d,4e"},  // an inner zero
        {1, Bytes(u"\xd800", 2) + "B", "hex(1):00,d8,42"},        // odd last byte
        {3, Bytes("\x5c\0\x61\0", 4), "hex(3):5c,00,61,00"},      // binary: as is
        {4, Bytes("\x2a\0\0\0", 4), "hex(4):2a,00,00,00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string line = std::string("\"V\" = ") + c.file + "\n";
        WriteHostFile(settings, std::string(FirstLine) + "[HKLM\\Software\\Test]\n" + line);
        EXPECT_EQ(QueryUnder(u"Software\\Test", u"V"), c.data);

        unlink(settings.c_str());
        KeyHandle key = Create(u"Software\\Test");
        ASSERT_EQ(SetSettingsValue(key, u"V", 0, c.type, c.data.data(), uint32_t(c.data.size())),
                  SettingsSuccess);
        CloseSettingsKey(key);
        EXPECT_NE(ReadHostFile(settings).find(line), std::string::npos) << ReadHostFile(settings);
    }
}

TEST_F(SettingsTest, UnreadableOrForeignFilesHoldNoKeys)
{
    std::string junk;
    for (int i = 0; i < 5000; i++)
        junk.push_back(static_cast<char>(i * 7919 % 251));
    WriteHostFile(settings, junk);
    EXPECT_EQ(QueryUnder(u"Software\\Varnok\\Viewer", u"Dir"), "<no key>");

    // A folder where the file should be: no keys, and writing fails without harm.
    unlink(settings.c_str());
    ASSERT_EQ(mkdir(settings.c_str(), 0700), 0);
    EXPECT_EQ(QueryUnder(u"Software\\Varnok\\Viewer", u"Dir"), "<no key>");
    KeyHandle key = NoHandle;
    EXPECT_NE(
        CreateSettingsKey(LocalMachineRoot, u"Software", 0, u"", 0, 0, nullptr, &key, nullptr),
        SettingsSuccess);
    EXPECT_EQ(key, NoHandle);
    rmdir(settings.c_str());

    if (geteuid() != 0) {  // permissions do not bite the superuser
        WriteHostFile(settings,
                      FirstLine + std::string("[HKLM\\Software]\n\"A\" = string:\"x\"\n"));
        chmod(settings.c_str(), 0);
        EXPECT_EQ(QueryUnder(u"Software", u"A"), "<no key>");
    }
}

// The store keeps what it does not understand: a change touches one place of the text.
struct Rewrite {
    const char* what;
    const char16_t* key;
    const char16_t* name;  // null: create the key only
    const char16_t* data;
    std::string before;
    std::string after;
};

TEST_F(SettingsTest, ARewriteKeepsEveryLineItDoesNotChangeWhereItWas)
{
    const std::string file = std::string(FirstLine) + "# kept: a comment\n"
                                                      "[HKLM\\Software\\A]\n"
                                                      "\"X\" = string:\"1\"\n"
                                                      "\"Broken = string:\"damaged\n"
                                                      "\"Y\" = string:\"2\"\n"
                                                      "\n"
                                                      "; about B\n"
                                                      "[HKLM\\Software\\B]\r\n"
                                                      "\"Z\"   =   string:\"3\"\r\n"
                                                      "[HKXX\\Damaged]\n"
                                                      "\"Q\" = string:\"under a damaged section\"\n"
                                                      "[HKLM\\software\\a]\n"
                                                      "\"X\" = string:\"4\"\n"
                                                      "trailing junk";
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = file;
        size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    };
    const Rewrite cases[] = {
        {"a value's own line, the later of two", u"Software\\A", u"x", u"new", file,
         replaced("\"X\" = string:\"4\"", "\"x\" = string:\"new\"")},
        {"a line of odd spacing in a CRLF section", u"Software\\B", u"Z", u"new", file,
         replaced("\"Z\"   =   string:\"3\"\r", "\"Z\" = string:\"new\"\r")},
        {"a new value after the last line its section understands", u"Software\\B", u"W", u"new",
         file, replaced("string:\"3\"\r\n", "string:\"3\"\r\n\"W\" = string:\"new\"\r\n")},
        {"a new value in the key's last section", u"Software\\A", u"V", u"new", file,
         replaced("string:\"4\"\n", "string:\"4\"\n\"V\" = string:\"new\"\n")},
        {"a new key at the end, after a last line without its newline", u"Software\\C", u"D",
         u"new", file, file + "\n\n[HKLM\\Software\\C]\n\"D\" = string:\"new\"\n"},
        {"a created key", u"Software\\C", nullptr, nullptr, file,
         file + "\n\n[HKLM\\Software\\C]\n"},
        {"an empty file becomes a store", u"Software\\C", u"D", u"new", "",
         "# Varnok Viewer settings. Written by the program: one [key] a section, one \"value\" "
         "a line.\n\n[HKLM\\Software\\C]\n\"D\" = string:\"new\"\n"},
    };
    for (const Rewrite& c : cases) {
        SCOPED_TRACE(c.what);
        WriteHostFile(settings, c.before);
        KeyHandle key = NoHandle;
        ASSERT_EQ(CreateSettingsKey(LocalMachineRoot, c.key, 0, u"", 0, 0, nullptr, &key, nullptr),
                  SettingsSuccess);
        if (c.name) {
            std::string data = WideBytes(c.data);
            ASSERT_EQ(SetSettingsValue(key, c.name, 0, 1, data.data(), uint32_t(data.size())),
                      SettingsSuccess);
            EXPECT_EQ(Query(key, c.name), data);
        }
        CloseSettingsKey(key);
        EXPECT_EQ(ReadHostFile(settings), c.after);
    }
    // What was there still reads the same.
    WriteHostFile(settings, cases[0].after);
    EXPECT_EQ(QueryUnder(u"Software\\A", u"Y"), WideBytes(u"2"));
    EXPECT_EQ(QueryUnder(u"Software\\B", u"Z"), WideBytes(u"3"));
    EXPECT_EQ(QueryUnder(u"Software\\A", u"X"), WideBytes(u"new"));
    EXPECT_EQ(QueryUnder(u"Software\\B", u"Q"), "<absent>");  // its section is damaged
}

// A file that exists, is not empty and lacks the first line may be anything: it is not read
// and never written, and the check the start-up runs on a --settings file says why.
TEST_F(SettingsTest, AFileThatIsNotAStoreIsNeverWrittenAndTheCheckSaysWhy)
{
    const char* foreign[] = {
        "[HKLM\\Software\\Varnok\\Viewer]\n\"Dir\" = string:\"\\\\a\"\n",  // no first line
        "# Varnok Viewer\n",                                               // cut short
        " # Varnok Viewer settings\n",                                     // not at the start
        "important notes\n",
    };
    for (const char* text : foreign) {
        SCOPED_TRACE(text);
        WriteHostFile(settings, text);
        std::string problem;
        EXPECT_FALSE(CheckGivenSettingsFile(settings.c_str(), &problem));
        EXPECT_NE(problem.find(settings), std::string::npos) << problem;
        EXPECT_NE(problem.find("not a settings file"), std::string::npos) << problem;
        KeyHandle key = NoHandle;
        EXPECT_NE(CreateSettingsKey(LocalMachineRoot, u"Software\\Other", 0, u"", 0, 0, nullptr,
                                    &key, nullptr),
                  SettingsSuccess);
        EXPECT_EQ(OpenSettingsKey(LocalMachineRoot, u"Software\\Varnok\\Viewer", 0, 0, &key),
                  SettingsNotFound);
        EXPECT_NE(SetSettingsValue(LocalMachineRoot, u"Dir", 0, 1, u"", 2), SettingsSuccess);
        EXPECT_EQ(ReadHostFile(settings), text);
        EXPECT_EQ(FilesBesideSettings(), std::vector<std::string>{"settings"});
    }

    // A store larger than the store reads (a sparse file here) is neither read nor written.
    WriteHostFile(settings, std::string(FirstLine) + "[HKLM\\Software]\n");
    ASSERT_EQ(truncate(settings.c_str(), off_t(300) << 20), 0);
    std::string problem;
    EXPECT_FALSE(CheckGivenSettingsFile(settings.c_str(), &problem));
    EXPECT_NE(problem.find("larger than"), std::string::npos) << problem;
    KeyHandle key = NoHandle;
    EXPECT_EQ(OpenSettingsKey(LocalMachineRoot, u"Software", 0, 0, &key), SettingsNotFound);
    EXPECT_NE(SetSettingsValue(LocalMachineRoot, u"Dir", 0, 1, u"", 2), SettingsSuccess);
    struct stat info;
    ASSERT_EQ(stat(settings.c_str(), &info), 0);
    EXPECT_EQ(info.st_size, off_t(300) << 20);
    unlink(settings.c_str());

    // What the check lets through, and the other things it refuses.
    WriteHostFile(temporary + "/plain", "x");
    WriteHostFile(temporary + "/empty", "");
    WriteHostFile(temporary + "/store", FirstLine);
    struct Given {
        std::string path;
        const char* problem;  // null: accepted
    };
    const Given given[] = {
        {settings, nullptr},  // missing, in a folder that exists
        {temporary + "/empty", nullptr},
        {temporary + "/store", nullptr},
        {temporary + "/no/such/folder/settings", "no folder"},
        {temporary + "/plain/settings", "Not a directory"},
        {temporary + "/state", "is a folder"},
        {"/dev/null", "not a regular file"},
        {"", "needs a file name"},
    };
    for (const Given& g : given) {
        SCOPED_TRACE(g.path);
        problem.clear();
        EXPECT_EQ(CheckGivenSettingsFile(g.path.c_str(), &problem), g.problem == nullptr);
        if (g.problem) {
            EXPECT_NE(problem.find(g.problem), std::string::npos) << problem;
        }
    }
    EXPECT_NE(access((temporary + "/no").c_str(), F_OK), 0);  // the check made nothing
}

// A store the device was given makes no folder for itself; the default store makes its own,
// private to the user.
TEST_F(SettingsTest, OnlyTheDefaultStoreMakesItsFolders)
{
    DeviceOptions options = device.options;
    std::string deep = temporary + "/a/b/settings";
    options.settingsFile = deep.c_str();
    ASSERT_TRUE(OpenDevice(&options));
    KeyHandle key = NoHandle;
    EXPECT_NE(
        CreateSettingsKey(LocalMachineRoot, u"Software", 0, u"", 0, 0, nullptr, &key, nullptr),
        SettingsSuccess);
    EXPECT_EQ(key, NoHandle);
    EXPECT_NE(access((temporary + "/a").c_str(), F_OK), 0);

    const char* savedState = std::getenv("XDG_STATE_HOME");
    std::string saved = savedState ? savedState : "";
    auto openDefault = [&](const std::string& stateHome) {
        setenv("XDG_STATE_HOME", stateHome.c_str(), 1);
        options.settingsFile = nullptr;
        bool opened = OpenDevice(&options);
        if (savedState)
            setenv("XDG_STATE_HOME", saved.c_str(), 1);
        else
            unsetenv("XDG_STATE_HOME");
        return opened;
    };
    ASSERT_TRUE(openDefault(temporary + "/xdg/state"));
    std::string made = device.settingsFile;
    ASSERT_EQ(made.compare(0, temporary.size() + 25, temporary + "/xdg/state/varnok-viewer/"), 0)
        << made;
    CloseSettingsKey(Create(u"Software"));
    EXPECT_NE(ReadHostFile(made).find("[HKLM\\Software]\n"), std::string::npos);
    for (const char* folder : {"/xdg", "/xdg/state", "/xdg/state/varnok-viewer"}) {
        struct stat info;
        ASSERT_EQ(stat((temporary + folder).c_str(), &info), 0) << folder;
        EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
    }

    // A file stands where a folder must be made: no key, an error, nothing written.
    WriteHostFile(temporary + "/plain", "x");
    ASSERT_TRUE(openDefault(temporary + "/plain/state"));
    EXPECT_NE(
        CreateSettingsKey(LocalMachineRoot, u"Software", 0, u"", 0, 0, nullptr, &key, nullptr),
        SettingsSuccess);
    EXPECT_EQ(OpenSettingsKey(LocalMachineRoot, u"Software", 0, 0, &key), SettingsNotFound);
    EXPECT_EQ(ReadHostFile(temporary + "/plain"), "x");
}

// A store whose name is a symbolic link (a file kept in a managed folder and linked into
// place): the file the link names is read and changed, and the link stays a link, whether it is
// relative, absolute, through a linked folder or one of a chain. Leftovers of the store's own
// naming are removed beside that file; nothing is made beside the link.
TEST_F(SettingsTest, ALinkedStoreStaysALinkAndTheFileItNamesChanges)
{
    std::string managed = temporary + "/managed";
    ASSERT_EQ(mkdir(managed.c_str(), 0700), 0);
    ASSERT_EQ(symlink("managed", (temporary + "/linked folder").c_str()), 0);
    std::string target = managed + "/viewer.settings";
    struct Linked {
        const char* what;
        std::string link;   // the settings name's link text
        std::string chain;  // when not empty: the text of a second link, "state/chain"
    };
    const Linked cases[] = {
        {"relative", "../managed/viewer.settings", ""},
        {"absolute", target, ""},
        {"through a linked folder", "../linked folder/viewer.settings", ""},
        {"a chain of two", "chain", target},
    };
    for (const Linked& c : cases) {
        SCOPED_TRACE(c.what);
        unlink(settings.c_str());
        unlink((temporary + "/state/chain").c_str());
        WriteHostFile(target, std::string(FirstLine) + "# kept by hand\n");
        WriteHostFile(target + ".partial-a1B2c3", "torn");  // a killed write's leftover
        ASSERT_EQ(symlink(c.link.c_str(), settings.c_str()), 0);
        if (!c.chain.empty()) {
            ASSERT_EQ(symlink(c.chain.c_str(), (temporary + "/state/chain").c_str()), 0);
        }
        std::string problem;
        EXPECT_TRUE(CheckGivenSettingsFile(settings.c_str(), &problem)) << problem;

        KeyHandle key = Create(u"Software\\Varnok\\Viewer");
        ASSERT_EQ(SetSettingsValue(key, u"Dir", 0, 1, u"\\a", 6), SettingsSuccess);
        ASSERT_EQ(SetSettingsValue(key, u"Dir", 0, 1, u"\\b", 6), SettingsSuccess);
        EXPECT_EQ(Query(key, u"Dir"), Bytes(u"\\b", 6));
        CloseSettingsKey(key);

        struct stat info;
        ASSERT_EQ(lstat(settings.c_str(), &info), 0);
        EXPECT_TRUE(S_ISLNK(info.st_mode));
        char text[4096] = {};
        ASSERT_GT(readlink(settings.c_str(), text, sizeof text - 1), 0);
        EXPECT_EQ(std::string(text), c.link);
        EXPECT_EQ(ReadHostFile(target), std::string(FirstLine) +
                                            "# kept by hand\n\n[HKLM\\Software\\Varnok\\Viewer]\n"
                                            "\"Dir\" = string:\"\\\\b\"\n");
        EXPECT_NE(access((target + ".partial-a1B2c3").c_str(), F_OK), 0);
        std::vector<std::string> beside = FilesBesideSettings();
        std::sort(beside.begin(), beside.end());
        EXPECT_EQ(beside, (c.chain.empty() ? std::vector<std::string>{"settings"}
                                           : std::vector<std::string>{"chain", "settings"}));
        DIR* folder = opendir(managed.c_str());
        ASSERT_NE(folder, nullptr);
        int names = 0;
        while (dirent* entry = readdir(folder))
            names += entry->d_name[0] != '.';
        closedir(folder);
        EXPECT_EQ(names, 1);  // the store alone: no temporary file left
    }

    // A link that names nothing yet, in a folder that exists: a new store there.
    unlink(settings.c_str());
    ASSERT_EQ(symlink("../managed/new.settings", settings.c_str()), 0);
    std::string problem;
    EXPECT_TRUE(CheckGivenSettingsFile(settings.c_str(), &problem)) << problem;
    KeyHandle key = NoHandle;
    EXPECT_EQ(OpenSettingsKey(LocalMachineRoot, u"Software", 0, 0, &key), SettingsNotFound);
    CloseSettingsKey(Create(u"Software\\New"));
    EXPECT_NE(ReadHostFile(managed + "/new.settings").find("[HKLM\\Software\\New]\n"),
              std::string::npos);
    struct stat info;
    ASSERT_EQ(lstat(settings.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
}

// Links the store must not be written through: the start-up check says why, naming the file
// the link leads to, and no operation reads or writes anything.
TEST_F(SettingsTest, ALinkToWhatIsNotAStoreIsRefusedLikeThatFile)
{
    std::string managed = temporary + "/managed";
    ASSERT_EQ(mkdir(managed.c_str(), 0700), 0);
    WriteHostFile(managed + "/notes.txt", "my notes\n");
    std::string state = temporary + "/state/";
    struct Refused {
        const char* what;
        const char* link;  // the settings name's link text
        const char* problem;
    };
    const Refused cases[] = {
        {"a file that is not a store", "../managed/notes.txt", "not a settings file"},
        {"a folder", "../managed", "is a folder"},
        {"a name that is a folder", "../managed/", "is a folder"},
        {"into a missing folder", "../nowhere/settings", "no folder"},
        {"itself", "settings", "Too many levels of symbolic links"},
        {"a loop of two", "other", "Too many levels of symbolic links"},
        {"a device", "/dev/null", "not a regular file"},
    };
    ASSERT_EQ(symlink("settings", (state + "other").c_str()), 0);
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.what);
        unlink(settings.c_str());
        ASSERT_EQ(symlink(c.link, settings.c_str()), 0);
        std::string problem;
        EXPECT_FALSE(CheckGivenSettingsFile(settings.c_str(), &problem));
        EXPECT_NE(problem.find(settings), std::string::npos) << problem;
        EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
        KeyHandle key = NoHandle;
        EXPECT_NE(CreateSettingsKey(LocalMachineRoot, u"Software\\Other", 0, u"", 0, 0, nullptr,
                                    &key, nullptr),
                  SettingsSuccess);
        EXPECT_EQ(OpenSettingsKey(LocalMachineRoot, u"Software\\Other", 0, 0, &key),
                  SettingsNotFound);
        char text[4096] = {};
        ASSERT_GT(readlink(settings.c_str(), text, sizeof text - 1), 0);
        EXPECT_EQ(std::string(text), c.link);
    }
    std::string problem;
    unlink(settings.c_str());
    ASSERT_EQ(symlink("../managed/notes.txt", settings.c_str()), 0);
    ASSERT_FALSE(CheckGivenSettingsFile(settings.c_str(), &problem));
    EXPECT_NE(problem.find("a link to " + temporary + "/state/../managed/notes.txt"),
              std::string::npos)
        << problem;
    EXPECT_EQ(ReadHostFile(managed + "/notes.txt"), "my notes\n");
    EXPECT_NE(access((temporary + "/nowhere").c_str(), F_OK), 0);
    std::vector<std::string> beside = FilesBesideSettings();
    std::sort(beside.begin(), beside.end());
    EXPECT_EQ(beside, (std::vector<std::string>{"other", "settings"}));
}

// The link is followed afresh by each operation, and a write goes only where that operation
// read a store: with the link swapped between a store and a file that is not one as fast as a
// thread can, the other file never changes and the store is always whole.
TEST_F(SettingsTest, ALinkSwappedWhileTheStoreIsWrittenNeverLeadsAWriteElsewhere)
{
    std::string managed = temporary + "/managed";
    ASSERT_EQ(mkdir(managed.c_str(), 0700), 0);
    std::string store = managed + "/viewer.settings";
    std::string notes = managed + "/notes.txt";
    WriteHostFile(store, FirstLine);
    WriteHostFile(notes, "my notes\n");

    // Swapped by hand first: each operation goes where the link leads now.
    ASSERT_EQ(symlink(store.c_str(), settings.c_str()), 0);
    CloseSettingsKey(Create(u"Software\\Varnok\\Viewer"));
    std::string other = managed + "/other.settings";
    WriteHostFile(other, FirstLine);
    std::string swap = temporary + "/state/swap";
    ASSERT_EQ(symlink(other.c_str(), swap.c_str()), 0);
    ASSERT_EQ(rename(swap.c_str(), settings.c_str()), 0);
    KeyHandle key = NoHandle;
    EXPECT_EQ(OpenSettingsKey(LocalMachineRoot, u"Software\\Varnok\\Viewer", 0, 0, &key),
              SettingsNotFound);
    CloseSettingsKey(Create(u"Software\\Other"));
    EXPECT_EQ(ReadHostFile(store).find("Other"), std::string::npos);
    EXPECT_NE(ReadHostFile(other).find("[HKLM\\Software\\Other]"), std::string::npos);

    // Then by a thread, swapping the link atomically between the store and the notes.
    ASSERT_EQ(symlink(store.c_str(), swap.c_str()), 0);
    ASSERT_EQ(rename(swap.c_str(), settings.c_str()), 0);
    key = Create(u"Software\\Varnok\\Viewer");
    std::atomic<bool> stop{false};
    std::thread swapper([&]() {
        std::string links[] = {temporary + "/state/to-store", temporary + "/state/to-notes"};
        for (int i = 0; !stop; i++) {
            const std::string& made = links[i % 2];
            symlink(i % 2 ? notes.c_str() : store.c_str(), made.c_str());
            rename(made.c_str(), settings.c_str());
        }
    });
    constexpr int Writes = 300;
    int written = 0;
    for (int i = 0; i < Writes; i++) {
        std::u16string dir = u"\\" + std::u16string(1, char16_t(u'a' + i % 26));
        written += SetSettingsValue(key, u"Dir", 0, 1, dir.c_str(),
                                    uint32_t((dir.size() + 1) * 2)) == SettingsSuccess;
    }
    stop = true;
    swapper.join();
    CloseSettingsKey(key);
    EXPECT_EQ(ReadHostFile(notes), "my notes\n");
    std::string text = ReadHostFile(store);
    std::string listing;
    int damaged = -1;
    EXPECT_EQ(ListSettingsText(text, &listing, &damaged), 1) << text;
    EXPECT_EQ(damaged, 0) << text;
    EXPECT_GT(written, 0);
    DIR* folder = opendir(managed.c_str());
    ASSERT_NE(folder, nullptr);
    std::vector<std::string> names;
    while (dirent* entry = readdir(folder))
        if (entry->d_name[0] != '.')
            names.push_back(entry->d_name);
    closedir(folder);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"notes.txt", "other.settings", "viewer.settings"}));
}

TEST_F(SettingsTest, AWriteThatFailsPartWayKeepsTheOldFileWhole)
{
    KeyHandle key = Create(u"Software\\Varnok\\Viewer");
    std::string old = WideBytes(u"\\Old");
    ASSERT_EQ(SetSettingsValue(key, u"Dir", 0, 1, old.data(), uint32_t(old.size())),
              SettingsSuccess);
    std::string before = ReadHostFile(settings);
    std::string fresh = WideBytes(u"\\A much longer new folder name");

    for (int bytes : {0, 1, 40, int(before.size()) - 1, int(before.size()) + 10}) {
        SCOPED_TRACE(bytes);
        FailSettingsWritesAfter(bytes);
        EXPECT_NE(SetSettingsValue(key, u"Dir", 0, 1, fresh.data(), uint32_t(fresh.size())),
                  SettingsSuccess);
        EXPECT_EQ(ReadHostFile(settings), before);
        EXPECT_EQ(FilesBesideSettings(), std::vector<std::string>{"settings"});  // no leftovers
        EXPECT_EQ(Query(key, u"Dir"), old);
    }
    FailSettingsWritesAfter(-1);
    EXPECT_EQ(SetSettingsValue(key, u"Dir", 0, 1, fresh.data(), uint32_t(fresh.size())),
              SettingsSuccess);
    EXPECT_EQ(Query(key, u"Dir"), fresh);
    CloseSettingsKey(key);
}

// A process killed while it writes leaves the old file complete: the new one only ever
// replaces it whole.
TEST_F(SettingsTest, AProcessKilledWhileWritingLeavesTheOldFile)
{
    KeyHandle key = Create(u"Software\\Varnok\\Viewer");
    std::string old = WideBytes(u"\\Old");
    ASSERT_EQ(SetSettingsValue(key, u"Dir", 0, 1, old.data(), uint32_t(old.size())),
              SettingsSuccess);
    std::string before = ReadHostFile(settings);
    std::string fresh = WideBytes(u"\\New");

    for (int bytes : {0, 7, int(before.size()) / 2, int(before.size()) - 1}) {
        SCOPED_TRACE(bytes);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            EndProcessInSettingsWriteAfter(bytes);
            SetSettingsValue(key, u"Dir", 0, 1, fresh.data(), uint32_t(fresh.size()));
            _exit(0);  // the write finished: the test below fails
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 3);  // ended inside the write
        EXPECT_EQ(ReadHostFile(settings), before);
        EXPECT_EQ(Query(key, u"Dir"), old);
        // The killed write left its temporary file; each write first removed the one before.
        std::vector<std::string> names = FilesBesideSettings();
        ASSERT_EQ(names.size(), 2u);
        EXPECT_EQ(names[0] == "settings" ? names[1].substr(0, 17) : names[0].substr(0, 17),
                  "settings.partial-");
    }
    // The next write succeeds and removes the leftover.
    EXPECT_EQ(SetSettingsValue(key, u"Dir", 0, 1, fresh.data(), uint32_t(fresh.size())),
              SettingsSuccess);
    EXPECT_EQ(Query(key, u"Dir"), fresh);
    EXPECT_EQ(FilesBesideSettings(), std::vector<std::string>{"settings"});
    CloseSettingsKey(key);
}

// Two processes writing the same store at once: each read-change-write is whole, so neither
// loses a value the other wrote (without a lock between them, most of them were lost).
TEST_F(SettingsTest, TwoProcessesWritingAtOnceLoseNoValue)
{
    constexpr int valuesEach = 60;
    KeyHandle key = Create(u"Software\\Varnok\\Viewer");
    std::string data = WideBytes(u"\\Folder");
    pid_t children[2];
    for (int writer = 0; writer < 2; writer++) {
        children[writer] = fork();
        ASSERT_GE(children[writer], 0);
        if (children[writer] == 0) {
            bool written = true;
            for (int i = 0; i < valuesEach; i++) {
                std::u16string name = writer == 0 ? u"a" : u"b";
                name += std::u16string(1, char16_t(u'0' + i / 10)) + char16_t(u'0' + i % 10);
                written = written && SetSettingsValue(key, name.c_str(), 0, 1, data.data(),
                                                      uint32_t(data.size())) == SettingsSuccess;
            }
            _exit(written ? 0 : 1);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    int missing = 0;
    for (char16_t writer : {u'a', u'b'})
        for (int i = 0; i < valuesEach; i++) {
            std::u16string name{writer, char16_t(u'0' + i / 10), char16_t(u'0' + i % 10)};
            missing += Query(key, name.c_str()) != data;
        }
    EXPECT_EQ(missing, 0);
    CloseSettingsKey(key);
}

// A writer that holds the lock and does not let go (a stopped process) delays a write, but
// does not stop it: the write goes on unlocked after a bounded wait.
TEST_F(SettingsTest, ALockNeverLetGoDelaysAWriteButDoesNotStopIt)
{
    KeyHandle key = Create(u"Software\\Varnok\\Viewer");
    int folder = open((temporary + "/state").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    ASSERT_EQ(flock(folder, LOCK_EX), 0);
    std::string data = WideBytes(u"\\Later");
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(SetSettingsValue(key, u"Dir", 0, 1, data.data(), uint32_t(data.size())),
              SettingsSuccess);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(seconds, 1.5);  // it did wait for the lock
    EXPECT_LT(seconds, 30.0);
    close(folder);
    EXPECT_EQ(Query(key, u"Dir"), data);
    CloseSettingsKey(key);
}

// The next write removes the temporary files of this store whose writer is gone, and nothing
// else: not files of names like them, not another store's, not one a live writer still holds.
TEST_F(SettingsTest, TheNextWriteRemovesOnlyItsOwnDeadTemporaryFiles)
{
    KeyHandle key = Create(u"Software\\Varnok\\Viewer");
    std::string state = temporary + "/state/";
    const char* leftovers[] = {"settings.partial-a1B2c3", "settings.partial-ZZZZZZ"};
    const char* kept[] = {
        "settings.abcdef",           // another program's naming
        "settings.partial-abc",      // not six characters
        "settings.partial-abcdefg",  // nor seven
        "settings.partial-ab.def",   // not letters and digits
        "other.partial-abcdef",      // another store's
        "settings.partial-",         //
        "xsettings.partial-abcdef",  //
    };
    for (const char* name : leftovers)
        WriteHostFile(state + name, "torn");
    for (const char* name : kept)
        WriteHostFile(state + name, "not ours");
    ASSERT_EQ(mkdir((state + "settings.partial-Folder").c_str(), 0700), 0);
    ASSERT_EQ(symlink("settings", (state + "settings.partial-Linked").c_str()), 0);
    WriteHostFile(state + "settings.partial-Live01", "being written");
    int live = open((state + "settings.partial-Live01").c_str(), O_RDONLY);
    ASSERT_GE(live, 0);
    ASSERT_EQ(flock(live, LOCK_EX), 0);  // as a writer in another process holds it

    ASSERT_EQ(SetSettingsValue(key, u"Dir", 0, 1, u"\\a", 6), SettingsSuccess);
    for (const char* name : leftovers)
        EXPECT_NE(access((state + name).c_str(), F_OK), 0) << name;
    for (const char* name : kept)
        EXPECT_EQ(ReadHostFile(state + name), "not ours") << name;
    EXPECT_EQ(access((state + "settings.partial-Folder").c_str(), F_OK), 0);
    struct stat link;
    EXPECT_EQ(lstat((state + "settings.partial-Linked").c_str(), &link), 0);
    EXPECT_EQ(ReadHostFile(state + "settings.partial-Live01"), "being written");

    // Once its writer is gone, it is a leftover too.
    close(live);
    ASSERT_EQ(SetSettingsValue(key, u"Dir", 0, 1, u"\\b", 6), SettingsSuccess);
    EXPECT_NE(access((state + "settings.partial-Live01").c_str(), F_OK), 0);
    EXPECT_EQ(QueryUnder(u"Software\\Varnok\\Viewer", u"Dir"), Bytes(u"\\b", 6));
    CloseSettingsKey(key);
}

}  // namespace
