// The settings store on a real file: exact round trips of keys, names, types and bytes, the
// reading of damaged files, and writes that fail or are cut short leaving the old file whole.
#include "TestFolder.h"

#include "platform/TestHooks.h"

#include <dirent.h>
#include <sys/wait.h>
#include <vector>

namespace {

class SettingsTest : public DeviceFolderTest {
protected:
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
    std::string again;
    ReformatSettingsText(text, &again);
    EXPECT_EQ(again, text);  // writing what was read changes nothing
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
        std::string text = "\"Orphan\" = string:\"before any section\"\n"
                           "[HKLM\\Software\\Test]\n"
                           "\"Before\" = string:\"1\"\n" +
                           std::string(d.line) +
                           "\n"
                           "\"After\" = string:\"2\"\n"
                           "# a comment\n"
                           "\n"
                           "[HKLM\\Software\\Other]\r\n"
                           "  \"Number\"  =  hex(4):01,00,00,00  \r\n";
        ASSERT_EQ(mkdir((temporary + "/state").c_str(), 0700) == 0 || errno == EEXIST, true);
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

TEST_F(SettingsTest, UnreadableOrForeignFilesHoldNoKeys)
{
    ASSERT_EQ(mkdir((temporary + "/state").c_str(), 0700), 0);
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
        WriteHostFile(settings, "[HKLM\\Software]\n\"A\" = string:\"x\"\n");
        chmod(settings.c_str(), 0);
        EXPECT_EQ(QueryUnder(u"Software", u"A"), "<no key>");
    }
}

TEST_F(SettingsTest, TheFolderIsMadeWhenMissingAndAFailureToMakeItIsReported)
{
    DeviceOptions options = device.options;
    std::string deep = temporary + "/a/b/c/settings";
    options.settingsFile = deep.c_str();
    ASSERT_TRUE(OpenDevice(&options));
    CloseSettingsKey(Create(u"Software"));
    EXPECT_NE(ReadHostFile(deep).find("[HKLM\\Software]"), std::string::npos);

    // A file stands where a folder must be made: no key, an error, nothing written.
    WriteHostFile(temporary + "/plain", "x");
    std::string blocked = temporary + "/plain/sub/settings";
    options.settingsFile = blocked.c_str();
    ASSERT_TRUE(OpenDevice(&options));
    KeyHandle key = NoHandle;
    EXPECT_NE(
        CreateSettingsKey(LocalMachineRoot, u"Software", 0, u"", 0, 0, nullptr, &key, nullptr),
        SettingsSuccess);
    EXPECT_EQ(OpenSettingsKey(LocalMachineRoot, u"Software", 0, 0, &key), SettingsNotFound);

    if (geteuid() != 0) {
        std::string locked = temporary + "/locked";
        ASSERT_EQ(mkdir(locked.c_str(), 0500), 0);
        std::string inside = locked + "/sub/settings";
        options.settingsFile = inside.c_str();
        ASSERT_TRUE(OpenDevice(&options));
        EXPECT_NE(
            CreateSettingsKey(LocalMachineRoot, u"Software", 0, u"", 0, 0, nullptr, &key, nullptr),
            SettingsSuccess);
    }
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
    }
    // Left-over temporary files do not disturb the next write.
    EXPECT_EQ(SetSettingsValue(key, u"Dir", 0, 1, fresh.data(), uint32_t(fresh.size())),
              SettingsSuccess);
    EXPECT_EQ(Query(key, u"Dir"), fresh);
    CloseSettingsKey(key);
}

}  // namespace
