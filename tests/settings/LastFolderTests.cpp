// The last folder in the real settings store: what is stored, what comes back, and stored
// values that must not lead anywhere but the root.
#include "settings/LastFolder.h"

#include "tests/browser/TestDeviceFolder.h"

namespace {

class LastFolderTest : public DeviceFolderTest {
protected:
    // The stored "Dir": its type and bytes, or "<absent>" / "<no key>".
    std::string StoredValue(uint32_t* type = nullptr)
    {
        KeyHandle key = NoHandle;
        if (OpenSettingsKey(LocalMachineRoot, u"Software\\Varnok\\Viewer", 0, 0, &key) !=
            SettingsSuccess)
            return "<no key>";
        char buffer[2048];
        uint32_t length = sizeof buffer;
        int32_t result = QuerySettingsValue(key, u"Dir", nullptr, type, buffer, &length);
        CloseSettingsKey(key);
        return result == SettingsSuccess ? std::string(buffer, length) : "<absent>";
    }

    void Store(uint32_t type, const std::string& bytes)
    {
        KeyHandle key = NoHandle;
        ASSERT_EQ(CreateSettingsKey(LocalMachineRoot, u"Software\\Varnok\\Viewer", 0, u"", 0, 0,
                                    nullptr, &key, nullptr),
                  SettingsSuccess);
        ASSERT_EQ(SetSettingsValue(key, u"Dir", 0, type, bytes.data(), uint32_t(bytes.size())),
                  SettingsSuccess);
        CloseSettingsKey(key);
    }

    void StoreFolder(const std::u16string& folder)
    {
        Store(SettingsTypeString,
              std::string(reinterpret_cast<const char*>(folder.c_str()), (folder.size() + 1) * 2));
    }

    std::u16string LoadedFolder()
    {
        appState.currentFolder[0] = u'?';
        appState.currentFolder[1] = 0;
        LoadLastFolder();
        return appState.currentFolder;
    }

    // The start-up: the stored folder, or the root when it cannot be listed. True when the
    // stored folder was listed.
    bool StartUp()
    {
        LoadLastFolder();
        if (ScanFolder(appState.currentFolder))
            return true;
        appState.currentFolder[0] = 0;
        ScanFolder(appState.currentFolder);
        return false;
    }
};

std::string Wide(const std::u16string& text)
{
    return std::string(reinterpret_cast<const char*>(text.c_str()), (text.size() + 1) * 2);
}

std::string HostBytes(const std::u16string& text)  // in the host's order, no terminator added
{
    return std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2);
}

TEST_F(LastFolderTest, TheFirstRunCreatesTheKeyAndOpensTheRoot)
{
    EXPECT_EQ(StoredValue(), "<no key>");
    EXPECT_EQ(LoadedFolder(), u"");
    EXPECT_EQ(StoredValue(), "<absent>");  // the key exists now, with no value
}

TEST_F(LastFolderTest, TheFolderIsStoredWithItsTerminator)
{
    SetCurrentFolder(u"\\My Documents");
    SaveLastFolder();
    uint32_t type = 0;
    std::string stored = StoredValue(&type);
    EXPECT_EQ(type, 1u);
    EXPECT_EQ(stored.size(), 28u);
    EXPECT_EQ(stored, Wide(u"\\My Documents"));
    EXPECT_EQ(LoadedFolder(), u"\\My Documents");

    SetCurrentFolder(u"");
    SaveLastFolder();
    EXPECT_EQ(StoredValue(), Wide(u""));  // the terminator alone, 2 bytes
    EXPECT_EQ(LoadedFolder(), u"");
}

TEST_F(LastFolderTest, PathsUpTo255CharactersComeBack)
{
    std::u16string longest = u"\\" + std::u16string(254, u'x');
    StoreFolder(longest);
    EXPECT_EQ(LoadedFolder(), longest);
    StoreFolder(longest + u"y");  // 256 characters and the terminator: 514 bytes do not fit
    EXPECT_EQ(LoadedFolder(), u"");
}

TEST_F(LastFolderTest, OtherTypesAndOddLengthsAreReadAsCharactersUpToTheFirstZero)
{
    struct Case {
        uint32_t type;
        std::string bytes;
        std::u16string folder;
    };
    const Case cases[] = {
        {3, HostBytes(std::u16string(u"\\a\0ju", 5)), u"\\a"},
        {1, HostBytes(u"\\b") + "c", u"\\b"},  // the odd last byte is no character
        {1, HostBytes(u"\\abc"), u"\\abc"},    // no zero
        {4, std::string("\0\0\0\0", 4), u""},
        {3, std::string(512, 'A'), std::u16string(256, u'\x4141')},  // fills the buffer
    };
    for (const Case& c : cases) {
        Store(c.type, c.bytes);
        EXPECT_EQ(LoadedFolder(), c.folder) << c.type;
    }
}

TEST_F(LastFolderTest, AStoredFolderThatCannotBeListedStartsAtTheRootAndStaysStored)
{
    MakeFolder(root + "/Pictures");
    WriteHostFile(root + "/Pictures/a.txt", "not a folder");
    MakeFolder(temporary + "/outside");
    MakeFolder(temporary + "/outside/secret");
    const std::u16string refused[] = {
        u"\\Gone",  // deleted since
        u"\\..",    // outside the root, by every spelling
        u"\\..\\outside",
        u"\\Pictures\\..\\..\\outside",
        u"..\\outside",
        u"/outside",
        u"\\Pictures/../../outside",
        u"Pictures",  // no leading backslash
        u"\\Pictures\\",
        u"\\\\Pictures",
        u"\\Pictures\\a.txt",  // a file
        std::u16string(u"\\Pic\xd800tures"),
    };
    for (const std::u16string& folder : refused) {
        StoreFolder(folder);
        EXPECT_FALSE(StartUp()) << Narrow(folder.c_str());
        EXPECT_EQ(appState.currentFolder[0], 0);
        // The root is listed: its one sub-folder and no parent entry.
        ASSERT_EQ(appState.folderList.entryCount, 1);
        EXPECT_EQ(std::u16string(appState.folderList.entries[0].fileName), u"Pictures");
        EXPECT_EQ(StoredValue(), Wide(folder));  // the fallback stores nothing
    }
    StoreFolder(u"\\Pictures");
    EXPECT_TRUE(StartUp());
    EXPECT_EQ(std::u16string(appState.currentFolder), u"\\Pictures");
}

TEST_F(LastFolderTest, NoStoreAtAllMeansTheRootAndNothingStored)
{
    ASSERT_EQ(rmdir((temporary + "/state").c_str()), 0);
    WriteHostFile(temporary + "/state", "a file where the folder should be");
    EXPECT_EQ(LoadedFolder(), u"");
    SetCurrentFolder(u"\\Somewhere");
    SaveLastFolder();
    EXPECT_EQ(LoadedFolder(), u"");
}

}  // namespace
