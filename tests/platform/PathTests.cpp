// Device paths and names against real host folders: the mapping both ways, what a path may not
// do, and folder search, files and byte streams on names of every kind.
#include "CaseBlindNames.h"
#include "TestFolder.h"

#include "platform/TestHooks.h"

#include <algorithm>
#include <map>
#include <thread>
#include <vector>

namespace {

// The tests write link targets such as ../outside/secret.jpg, so they depend on the base fixture
// placing root directly inside the temporary folder.
class PathTest : public DeviceFolderTest {};

struct PathCase {
    const char16_t* devicePath;
    const char* hostTail;  // after the root; null = refused
};

// The empty path is the root itself, while a lone backslash is refused for its empty name. Dots
// are refused only as the whole names . and .., so "..." and "a." pass.
TEST_F(PathTest, DevicePathsMapInsideTheRootOrAreRefused)
{
    // A byte that cannot stand as text is written as 0xDC00 plus the byte, so 0x80 is U+DC80. The
    // case with the escaped backslash is split into two literals because a hex escape takes in all
    // hex digits after it, and the b would become part of the number.
    const PathCase cases[] = {
        {u"", ""},
        {u"\\A", "/A"},
        {u"\\My Documents\\b.jpg", "/My Documents/b.jpg"},
        {u"\\caf\u00e9", "/caf\xc3\xa9"},
        {u"\\...", "/..."},
        {u"\\.a\\a.", "/.a/a."},
        {u"\\\xdc80x", "/\x80x"},  // an escaped byte
        {u"\\a\xdc5c"
         u"b",
         "/a\\b"},  // the escaped backslash
        {u"\\\xd83d\xde00", "/\xf0\x9f\x98\x80"},
        {u"A", nullptr},  // no leading backslash
        {u"A\\B", nullptr},
        {u"\\", nullptr},  // an empty name
        {u"\\A\\", nullptr},
        {u"\\\\A", nullptr},
        {u"\\.", nullptr},
        {u"\\..", nullptr},
        {u"\\A\\..\\..\\etc", nullptr},
        {u"\\A\\.\\B", nullptr},
        {u"\\a/b", nullptr},
        {u"\\..\\etc\\passwd", nullptr},
        {u"/etc/passwd", nullptr},
        {u"\\\xd800", nullptr},  // a lone high surrogate
        {u"\\\xdc41", nullptr},  // an escape of a byte that needs none ('A')
        {u"\\\xdc2f", nullptr},  // ... or of '/'
        {u"\\\xdc00", nullptr},  // ... or of NUL
    };
    for (const PathCase& c : cases) {
        std::string host;
        bool mapped = DevicePathToHost(c.devicePath, &host);
        // Narrowed unit by unit for the failure message; characters beyond one byte come out
        // garbled there, which does not touch the check.
        std::string shown(c.devicePath,
                          c.devicePath + std::char_traits<char16_t>::length(c.devicePath));
        if (c.hostTail) {
            ASSERT_TRUE(mapped) << shown;
            EXPECT_EQ(host, device.deviceRoot + c.hostTail) << shown;
        } else {
            EXPECT_FALSE(mapped) << shown << " -> " << host;
        }
    }
}

// The first path ends at exactly 300 characters and maps. The second reaches 2000 characters, but
// each group of four takes 1 + 9 bytes in UTF-8, so 500 groups make 5000 bytes. The limit thus has
// to be measured on the converted bytes, not on the characters.
TEST_F(PathTest, AbsurdlyLongPathsAreRefused)
{
    std::u16string path;
    while (path.size() < 300)
        path += u"\\abc";
    std::string host;
    EXPECT_TRUE(DevicePathToHost(path.c_str(), &host));
    std::u16string wide;  // 3 bytes of UTF-8 for every character: past the host's limit
    while (wide.size() < 2000)
        wide += u"\\\u4e2d\u6587\u540d";
    EXPECT_FALSE(DevicePathToHost(wide.c_str(), &host));
}

struct NameCase {
    std::string host;
    std::u16string device;
};

// Conversion has to be reversible for any host name, or a file could be listed that cannot be
// opened by the name given.
TEST(NameTest, HostNamesConvertBothWaysAndEveryByteRoundTrips)
{
    // Malformed UTF-8 is escaped byte by byte: the overlong slash C0 AF becomes U+DCC0 U+DCAF and
    // does not turn into a separator. Good sequences next to stray bytes still decode, as in the
    // last case, where the é between two escapes stays a character.
    const NameCase cases[] = {
        {"plain.jpg", u"plain.jpg"},
        {"caf\xc3\xa9", u"caf\u00e9"},
        {"\xe4\xb8\xad", u"\u4e2d"},
        {"\xf0\x9f\x98\x80", u"\xd83d\xde00"},
        {"\xff", u"\xdcff"},
        {"a\xc3", u"a\xdcc3"},                              // a sequence cut short
        {"\xc0\xaf", u"\xdcc0\xdcaf"},                      // an overlong '/'
        {"\xed\xa0\x80", u"\xdced\xdca0\xdc80"},            // a surrogate written as UTF-8
        {"\xf4\x90\x80\x80", u"\xdcf4\xdc90\xdc80\xdc80"},  // past U+10FFFF
        {"\xe0\x80\xaf", u"\xdce0\xdc80\xdcaf"},
        {"x\\y", u"x\xdc5cy"},
        {"\x80\xc3\xa9\x80", u"\xdc80\u00e9\xdc80"},
    };
    for (const NameCase& c : cases) {
        EXPECT_EQ(HostNameToDevice(c.host), c.device) << c.host;
        std::string back;
        ASSERT_TRUE(DeviceNameToHost(c.device, &back)) << c.host;
        EXPECT_EQ(back, c.host);
    }
    // Every single byte but NUL and '/' is a possible host name and comes back unchanged.
    for (int byte = 1; byte < 256; byte++) {
        // A slash cannot be in a host name, and a single dot is among the names that
        // DeviceNameToHost refuses below.
        if (byte == '/' || byte == '.')
            continue;
        std::string name(1, static_cast<char>(byte));
        std::string back;
        ASSERT_TRUE(DeviceNameToHost(HostNameToDevice(name), &back)) << byte;
        EXPECT_EQ(back, name) << byte;
    }
    std::string out;
    // The last one gives its length of 3 because a plain literal would end at the NUL and be just
    // "a", which is a good name.
    const std::u16string refused[] = {u"",    u".",    u"..",
                                      u"a/b", u"a\\b", std::u16string(u"a\0b", 3)};
    for (const std::u16string& bad : refused)
        EXPECT_FALSE(DeviceNameToHost(bad, &out));
}

struct Listed {
    uint32_t attributes;
    uint64_t size;
};

// Collects a whole search into a map sorted by name. A search that cannot start gives an empty
// map, the same as one that matches nothing; tests that need the difference call FindFirstItem
// themselves.
std::map<std::u16string, Listed> ListAll(const char16_t* pattern, bool sizes = true)
{
    std::map<std::u16string, Listed> items;
    FindItem item = {};
    SearchHandle search =
        sizes ? FindFirstItem(pattern, &item) : FindFirstItemWithoutSizes(pattern, &item);
    if (search == InvalidHandle)
        return items;
    // The first item comes with the search handle, so it is stored before FindNextItem is asked
    // for another.
    do {
        // The map would silently swallow an item listed twice, so that is checked before storing.
        EXPECT_EQ(items.count(item.name), 0u);
        // The high half is widened before the shift; shifting the 32-bit value by 32 would be
        // undefined.
        items[item.name] = {item.attributes, uint64_t(item.sizeHigh) << 32 | item.sizeLow};
    } while (FindNextItem(search, &item));
    EXPECT_TRUE(EndItemSearch(search));
    return items;
}

// Gives a marker text instead of an empty string when the file is refused, so an empty file and a
// refused one stay apart.
std::string ReadDeviceFile(const std::u16string& path)
{
    FileHandle file = OpenFileOf(path.c_str(), AccessRead, ShareRead, nullptr, OpenExisting,
                                 AttributeNormal, NoHandle);
    if (file == InvalidHandle)
        return "<not opened>";
    std::string bytes;
    char buffer[7];  // small reads: the file comes in several pieces
    uint32_t got = 0;
    // The end of the file is a successful read of 0 bytes, so the count ends the loop. A file of
    // 16 bytes comes as 7, 7, 2 and then 0.
    while (ReadFromFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
        bytes.append(buffer, got);
    EXPECT_TRUE(CloseFileHandle(file));
    return bytes;
}

// The names cover text, bytes that are no UTF-8, a backslash, a cut-off sequence, a leading dot
// and 255 bytes, the usual Linux limit for one name. A name must be listed in the same form in
// which it opens.
TEST_F(PathTest, EveryHostNameIsListedAndOpensByItsDeviceName)
{
    const std::string names[] = {
        "a.jpg", "caf\xc3\xa9.png", "\xff\xfe.gif",        "back\\slash.bmp",
        "x\xc3", ".hidden",         std::string(255, 'n'),
    };
    for (const std::string& name : names)
        WriteHostFile(root + "/" + name, "content of " + name);
    ASSERT_EQ(mkdir((root + "/sub").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root + "/.dot").c_str(), 0755), 0);

    std::map<std::u16string, Listed> items = ListAll(u"\\*.*");
    // The seven files and the two folders. Checked before the lookups by [] below, which would add
    // a missing name to the map and change its size.
    EXPECT_EQ(items.size(), std::size(names) + 2);
    EXPECT_EQ(items.count(u"."), 0u);
    EXPECT_EQ(items.count(u".."), 0u);
    EXPECT_EQ(items[u"sub"].attributes, AttributeFolder);
    EXPECT_EQ(items[u".dot"].attributes, AttributeFolder);
    for (const std::string& name : names) {
        std::u16string deviceName = HostNameToDevice(name);
        ASSERT_EQ(items.count(deviceName), 1u) << name;
        EXPECT_EQ(items[deviceName].attributes & AttributeFolder, 0u);
        // The text "content of " has 11 bytes, so a.jpg holds 5 + 11 = 16.
        EXPECT_EQ(items[deviceName].size, name.size() + 11);
        EXPECT_EQ(ReadDeviceFile(u"\\" + deviceName), "content of " + name);
    }
    // "*" names every item too, and a sub-folder lists the same way.
    EXPECT_EQ(ListAll(u"\\*").size(), items.size());
    WriteHostFile(root + "/sub/inner.jpg", "1");
    EXPECT_EQ(ListAll(u"\\sub\\*.*").count(u"inner.jpg"), 1u);
    EXPECT_EQ(ReadDeviceFile(u"\\sub\\inner.jpg"), "1");
}

// A pattern has to cover the whole name, so d.jpg.bak is not among the two found by *.jpg. The
// pattern *.* is special in that it takes noext too, which has no dot; that makes five.
TEST_F(PathTest, NamePatternsMatchWithoutRegardToCase)
{
    for (const char* name : {"a.jpg", "B.JPG", "c.png", "noext", "d.jpg.bak"})
        WriteHostFile(root + "/" + name, "x");
    std::map<std::u16string, Listed> jpegs = ListAll(u"\\*.jpg");
    EXPECT_EQ(jpegs.size(), 2u);
    EXPECT_EQ(jpegs.count(u"B.JPG"), 1u);
    EXPECT_EQ(ListAll(u"\\?.png").size(), 1u);
    EXPECT_EQ(ListAll(u"\\noext").size(), 1u);
    EXPECT_EQ(ListAll(u"\\*.*").size(), 5u);
    FindItem item = {};
    EXPECT_EQ(FindFirstItem(u"\\*.tif", &item), InvalidHandle);
}

// A pattern's letters match in any case exactly as the device's strings compare them: each
// pair alone in a folder, by its whole name and with a wild card after it.
TEST_F(PathTest, NamePatternsFoldLettersAsTheDeviceComparesThem)
{
    int folder = 0;
    for (const CaseBlindPair& pair : caseBlindPairs) {
        std::u16string stored = std::u16string(pair.stored) + u".jpg";
        std::u16string asked = std::u16string(pair.asked) + u".jpg";
        std::string hostName;
        ASSERT_TRUE(DeviceNameToHost(stored, &hostName));
        SCOPED_TRACE(hostName);
        // Ties the table to the device's own string comparison first, so that the searches below
        // are measured against the same answer.
        ASSERT_EQ(CompareWideNoCase(stored.c_str(), asked.c_str()) == 0, pair.same);
        // A folder of its own for each pair: casea, caseb and so on. Names from different pairs
        // then cannot meet, and the one file in it is the only thing a pattern could find.
        std::u16string sub = u"case" + std::u16string(1, char16_t(u'a' + folder++));
        std::string hostSub;
        ASSERT_TRUE(DeviceNameToHost(sub, &hostSub));
        ASSERT_EQ(mkdir((root + "/" + hostSub).c_str(), 0755), 0);
        WriteHostFile(root + "/" + hostSub + "/" + hostName, "x");
        // The full name tests matching to the end; the one with the star tests that letters before
        // a wild card fold by the same rule.
        for (const std::u16string& pattern : {asked, std::u16string(pair.asked) + u"*"}) {
            std::map<std::u16string, Listed> found =
                ListAll((u"\\" + sub + u"\\" + pattern).c_str());
            EXPECT_EQ(found.count(stored), pair.same ? 1u : 0u);
            EXPECT_EQ(found.size(), pair.same ? 1u : 0u);
        }
    }
}

// An empty folder cannot start a search either, since . and .. are not offered as items. The last
// pattern would lead back to the root, yet it is refused for its .. alone.
TEST_F(PathTest, SearchesThatCannotStartGiveTheInvalidHandle)
{
    ASSERT_EQ(mkdir((root + "/empty").c_str(), 0755), 0);
    WriteHostFile(root + "/file.jpg", "x");
    FindItem item = {};
    for (const char16_t* pattern : {u"\\empty\\*.*", u"\\missing\\*.*", u"\\file.jpg\\*.*", u"*.*",
                                    u"", u"\\", u"\\..\\*.*", u"\\empty\\..\\*.*"})
        EXPECT_EQ(FindFirstItem(pattern, &item), InvalidHandle);

    SearchHandle search = FindFirstItem(u"\\*.*", &item);
    ASSERT_NE(search, InvalidHandle);
    // Runs the search to its end; the items themselves do not matter here.
    while (FindNextItem(search, &item)) {
    }
    EXPECT_FALSE(FindNextItem(search, &item));  // stays at the end
    EXPECT_TRUE(EndItemSearch(search));
    EXPECT_FALSE(EndItemSearch(search));  // twice: refused
    EXPECT_FALSE(FindNextItem(search, &item));
}

// The length is 4294967296 + 500000, so the high half is 1 and the low half 500000. Extending the
// empty file by truncate leaves a hole, so the test does not write 4 GB.
TEST_F(PathTest, SizesComeAsTwoHalves)
{
    std::string path = root + "/big.jpg";
    WriteHostFile(path, "");
    ASSERT_EQ(truncate(path.c_str(), (off_t(1) << 32) + 500000), 0);  // sparse
    FindItem item = {};
    SearchHandle search = FindFirstItem(u"\\big.jpg", &item);
    ASSERT_NE(search, InvalidHandle);
    EXPECT_EQ(item.sizeHigh, 1u);
    EXPECT_EQ(item.sizeLow, 500000u);
    EndItemSearch(search);
}

// Links that lead out or nowhere are left out of a listing as well as refused on opening, so a
// name that is listed can be used.
TEST_F(PathTest, LinksAreFollowedOnlyWhileTheyStayInsideTheRoot)
{
    std::string outside = temporary + "/outside";
    ASSERT_EQ(mkdir(outside.c_str(), 0755), 0);
    WriteHostFile(outside + "/secret.jpg", "secret");
    ASSERT_EQ(mkdir((root + "/sub").c_str(), 0755), 0);
    WriteHostFile(root + "/sub/in.jpg", "inside");
    ASSERT_EQ(symlink("sub", (root + "/folderLink").c_str()), 0);
    ASSERT_EQ(symlink("sub/in.jpg", (root + "/fileLink.jpg").c_str()), 0);
    ASSERT_EQ(symlink(outside.c_str(), (root + "/outFolder").c_str()), 0);
    ASSERT_EQ(symlink("../outside/secret.jpg", (root + "/outFile.jpg").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (root + "/dangling.jpg").c_str()), 0);
    ASSERT_EQ(symlink("..", (root + "/sub/up").c_str()), 0);  // back to the root: inside

    std::map<std::u16string, Listed> items = ListAll(u"\\*.*");
    // sub, folderLink and fileLink.jpg; the two links leading out and the dangling one are
    // missing.
    EXPECT_EQ(items.size(), 3u);
    EXPECT_EQ(items[u"folderLink"].attributes, AttributeFolder);
    // The size of the target's text "inside", not of the link, whose own text sub/in.jpg has 10
    // bytes.
    EXPECT_EQ(items[u"fileLink.jpg"].size, 6u);
    EXPECT_EQ(ReadDeviceFile(u"\\folderLink\\in.jpg"), "inside");
    EXPECT_EQ(ReadDeviceFile(u"\\fileLink.jpg"), "inside");
    EXPECT_EQ(ListAll(u"\\sub\\up\\*.*").size(), 3u);

    FindItem item = {};
    EXPECT_EQ(FindFirstItem(u"\\outFolder\\*.*", &item), InvalidHandle);
    EXPECT_EQ(ReadDeviceFile(u"\\outFolder\\secret.jpg"), "<not opened>");
    EXPECT_EQ(ReadDeviceFile(u"\\outFile.jpg"), "<not opened>");
    EXPECT_EQ(OpenByteStream(u"\\outFile.jpg", u"rb"), nullptr);
    EXPECT_EQ(ReadDeviceFile(u"\\dangling.jpg"), "<not opened>");
}

// Skipping the sizes must not skip finding out what an item is: the link leading out and the pipe
// have to be dropped in both kinds of search, and a link to a folder still has to show as a
// folder.
TEST_F(PathTest, ASearchWithoutSizesGivesTheSameItemsWithSizeZero)
{
    WriteHostFile(root + "/a.jpg", "12345");
    ASSERT_EQ(mkdir((root + "/sub").c_str(), 0755), 0);
    WriteHostFile(root + "/sub/in.jpg", "inside");
    ASSERT_EQ(symlink("sub", (root + "/folderLink").c_str()), 0);
    ASSERT_EQ(symlink("sub/in.jpg", (root + "/fileLink.jpg").c_str()), 0);
    ASSERT_EQ(symlink(temporary.c_str(), (root + "/outFolder").c_str()), 0);
    ASSERT_EQ(mkfifo((root + "/pipe.jpg").c_str(), 0644), 0);

    std::map<std::u16string, Listed> full = ListAll(u"\\*.*");
    std::map<std::u16string, Listed> bare = ListAll(u"\\*.*", false);
    ASSERT_EQ(full.size(), 4u);  // a.jpg, sub, folderLink, fileLink.jpg
    EXPECT_EQ(full[u"a.jpg"].size, 5u);
    EXPECT_EQ(full[u"fileLink.jpg"].size, 6u);
    ASSERT_EQ(bare.size(), full.size());
    for (const auto& [name, listed] : full) {
        ASSERT_EQ(bare.count(name), 1u);
        EXPECT_EQ(bare[name].attributes, listed.attributes);
        EXPECT_EQ(bare[name].size, 0u);
    }
    // a.jpg and fileLink.jpg; pipe.jpg fits the pattern too but is no regular file.
    EXPECT_EQ(ListAll(u"\\*.jpg", false).size(), 2u);
}

TEST_F(PathTest, FilesOpenOnlyForReadingAnExistingRegularFile)
{
    WriteHostFile(root + "/a.jpg", "0123456789");
    ASSERT_EQ(mkdir((root + "/folder.jpg").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((root + "/pipe.jpg").c_str(), 0644), 0);

    EXPECT_EQ(ListAll(u"\\*.*").count(u"pipe.jpg"), 0u);  // special files are not listed
    // Hides the system's open inside this test and varies just the three arguments that matter.
    auto open = [](const char16_t* path, uint32_t access, uint32_t disposition) {
        return OpenFileOf(path, access, ShareRead, nullptr, disposition, AttributeNormal, NoHandle);
    };
    EXPECT_EQ(open(u"\\folder.jpg", AccessRead, OpenExisting), InvalidHandle);
    // A plain blocking open of a pipe for reading waits until some process opens it for writing.
    // None does here, so such an open would hang the test instead of failing it.
    EXPECT_EQ(open(u"\\pipe.jpg", AccessRead, OpenExisting), InvalidHandle);  // and no hang
    EXPECT_EQ(open(u"\\missing.jpg", AccessRead, OpenExisting), InvalidHandle);
    // Any access bit besides reading refuses the whole call; the file is not opened for reading as
    // a fallback.
    EXPECT_EQ(open(u"\\a.jpg", AccessRead | 0x40000000u, OpenExisting), InvalidHandle);
    EXPECT_EQ(open(u"\\a.jpg", AccessRead, 2), InvalidHandle);  // create always
    EXPECT_EQ(open(nullptr, AccessRead, OpenExisting), InvalidHandle);

    FileHandle file = open(u"\\a.jpg", AccessRead, OpenExisting);
    ASSERT_NE(file, InvalidHandle);
    char buffer[16] = {};
    // Starts at a value that no read here can give, so a count that was not written would show.
    uint32_t got = 99;
    EXPECT_TRUE(ReadFromFile(file, buffer, 4, &got, nullptr));
    EXPECT_EQ(got, 4u);
    EXPECT_TRUE(ReadFromFile(file, buffer + 4, 16, &got, nullptr));
    EXPECT_EQ(got, 6u);
    EXPECT_EQ(std::string(buffer, 10), "0123456789");
    EXPECT_TRUE(ReadFromFile(file, buffer, 16, &got, nullptr));  // at the end: nothing, true
    EXPECT_EQ(got, 0u);
    EXPECT_TRUE(CloseFileHandle(file));
    EXPECT_FALSE(CloseFileHandle(file));
    EXPECT_FALSE(ReadFromFile(file, buffer, 4, &got, nullptr));
    EXPECT_EQ(got, 0u);
    EXPECT_FALSE(CloseFileHandle(InvalidHandle));

    // The byte streams keep the same rules as the file handles: reading modes only, no folder, no
    // pipe and no way above the root.
    FILE* stream = OpenByteStream(u"\\a.jpg", u"rb");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(std::fread(buffer, 1, 16, stream), 10u);
    EXPECT_EQ(CloseByteStream(stream), 0);
    EXPECT_EQ(OpenByteStream(u"\\a.jpg", u"wb"), nullptr);
    EXPECT_EQ(OpenByteStream(u"\\a.jpg", u"r+b"), nullptr);
    EXPECT_EQ(OpenByteStream(u"\\folder.jpg", u"rb"), nullptr);
    EXPECT_EQ(OpenByteStream(u"\\pipe.jpg", u"rb"), nullptr);
    EXPECT_EQ(OpenByteStream(u"\\..\\a.jpg", u"rb"), nullptr);
    EXPECT_EQ(CloseByteStream(nullptr), EOF);
}

// The worker thread reads files while the user-interface thread lists folders.
TEST_F(PathTest, ListingAndReadingRunTogetherOnTwoThreads)
{
    // The size tells the files apart: f0 is empty and f39 has 390 bytes. The 12 characters of the
    // "<not opened>" marker are no multiple of 10, so a refused file cannot pass as one of them.
    for (int i = 0; i < 40; i++)
        WriteHostFile(root + "/f" + std::to_string(i) + ".jpg", std::string(i * 10, 'x'));
    std::thread reader([] {
        for (int round = 0; round < 20; round++) {
            for (int i = 0; i < 40; i++) {
                std::u16string path = u"\\f";
                for (char c : std::to_string(i))
                    path.push_back(char16_t(c));
                path += u".jpg";
                EXPECT_EQ(ReadDeviceFile(path).size(), size_t(i) * 10);
            }
        }
    });
    for (int round = 0; round < 100; round++)
        EXPECT_EQ(ListAll(u"\\*.*").size(), 40u);
    // A std::thread that is destroyed without being joined ends the whole program, and the fixture
    // must not remove the folder while the reader is still using it.
    reader.join();
}

}  // namespace

// [SECTION] Links beneath the root, resolved by the kernel and by the walk alike

enum class Resolver { Kernel, Walk };

// Runs each test twice, once with the walk forced and once without, so that both ways of resolving
// a path have to give the same answers.
class LinkTreeTest : public DeviceFolderTest, public ::testing::WithParamInterface<Resolver> {
protected:
    void SetUp() override
    {
        DeviceFolderTest::SetUp();
        ForceRootWalk(GetParam() == Resolver::Walk);
    }
    void TearDown() override
    {
        // The switch is not part of the fixture and would otherwise stay on for the tests that
        // follow.
        ForceRootWalk(false);
        DeviceFolderTest::TearDown();
    }
    // The target is stored as text and need not exist yet, which lets loopA be made before loopB.
    // A relative target counts from the folder that holds the link, not from the root.
    void Link(const std::string& target, const std::string& name)
    {
        ASSERT_EQ(symlink(target.c_str(), (root + "/" + name).c_str()), 0) << name;
    }
};

struct ReadCase {
    const char16_t* devicePath;
    const char* content;  // null: refused
};

// The rule under test is that no step of the way may leave the root, not merely that the end lies
// inside. That is why sub/backIn.jpg is refused although it names a file that is inside.
TEST_P(LinkTreeTest, LinksInsideAreFollowedAbsoluteOrNotAndNoneLeadsOut)
{
    std::string outside = temporary + "/outside";
    ASSERT_EQ(mkdir(outside.c_str(), 0755), 0);
    WriteHostFile(outside + "/secret.jpg", "secret");
    ASSERT_EQ(mkdir((root + "/sub").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root + "/sub/deep").c_str(), 0755), 0);
    WriteHostFile(root + "/sub/in.jpg", "inside");
    WriteHostFile(root + "/sub/deep/d.jpg", "deep");
    Link("..", "sub/up");
    Link(root + "/sub", "abs");                        // absolute, inside
    Link(root + "/sub/in.jpg", "absFile.jpg");         // absolute, inside
    Link(root, "rootAbs");                             // the root itself, absolute
    Link(".", "selfRoot");                             // the root itself, relative
    Link("sub/up/sub/in.jpg", "viaUp.jpg");            // through a link back to the root
    Link(outside, "absOut");                           // absolute, outside
    Link(root + "/../outside/secret.jpg", "absDots");  // absolute text under the root, out
    // Step by step: sub, back to the root, up to the temporary folder, then into outside.
    Link("sub/../../outside/secret.jpg", "escape.jpg");
    Link("sub/up/..", "chainOut");  // a link to a link to the root, then one step above
    Link("loopB", "loopA");
    Link("loopA", "loopB");
    Link("../../root/sub/in.jpg", "sub/backIn.jpg");  // out of the root and in again: refused
    Link("../absOut/secret.jpg", "sub/outAgain.jpg");

    const ReadCase reads[] = {
        {u"\\sub\\in.jpg", "inside"},
        {u"\\abs\\in.jpg", "inside"},
        {u"\\absFile.jpg", "inside"},
        {u"\\rootAbs\\sub\\in.jpg", "inside"},
        {u"\\selfRoot\\selfRoot\\sub\\deep\\d.jpg", "deep"},
        {u"\\viaUp.jpg", "inside"},
        {u"\\sub\\up\\abs\\deep\\d.jpg", "deep"},
        {u"\\absOut\\secret.jpg", nullptr},
        {u"\\absDots", nullptr},
        {u"\\escape.jpg", nullptr},
        {u"\\chainOut\\outside\\secret.jpg", nullptr},
        {u"\\loopA", nullptr},
        {u"\\sub\\backIn.jpg", nullptr},
        {u"\\sub\\outAgain.jpg", nullptr},
        {u"\\sub\\up\\absOut\\secret.jpg", nullptr},
        {u"\\sub", nullptr},  // a folder is no file
    };
    for (const ReadCase& c : reads) {
        std::u16string path = c.devicePath;
        std::string shown(path.begin(), path.end());
        EXPECT_EQ(ReadDeviceFile(path), c.content ? c.content : "<not opened>") << shown;
        // Opened a second way, so that handles and byte streams are seen to agree on what is
        // refused.
        FILE* stream = OpenByteStream(path.c_str(), u"rb");
        EXPECT_EQ(stream != nullptr, c.content != nullptr) << shown;
        if (stream)
            CloseByteStream(stream);
    }

    std::map<std::u16string, Listed> items = ListAll(u"\\*.*");
    std::vector<std::u16string> names;
    for (const auto& [name, listed] : items)
        names.push_back(name);
    // Written in sorted order, because the names come out of a map. The loops and the links that
    // lead out do not appear.
    const std::vector<std::u16string> inside = {u"abs",      u"absFile.jpg", u"rootAbs",
                                                u"selfRoot", u"sub",         u"viaUp.jpg"};
    EXPECT_EQ(names, inside);
    EXPECT_EQ(items[u"abs"].attributes, AttributeFolder);
    EXPECT_EQ(items[u"rootAbs"].attributes, AttributeFolder);
    EXPECT_EQ(items[u"absFile.jpg"].size, 6u);
    std::map<std::u16string, Listed> inSub = ListAll(u"\\sub\\*.*");
    // Neither backIn.jpg nor outAgain.jpg is listed.
    EXPECT_EQ(inSub.size(), 3u);  // in.jpg, deep, up
    EXPECT_EQ(inSub[u"up"].attributes, AttributeFolder);
    // abs leads to sub, up to the root and rootAbs to the root again, so the six items of the root
    // are expected.
    EXPECT_EQ(ListAll(u"\\abs\\up\\rootAbs\\*.*").size(), inside.size());
    FindItem item = {};
    for (const char16_t* pattern : {u"\\absOut\\*.*", u"\\chainOut\\*.*", u"\\loopA\\*.*",
                                    u"\\sub\\up\\absOut\\*.*", u"\\sub\\in.jpg\\*.*"})
        EXPECT_EQ(FindFirstItem(pattern, &item), InvalidHandle)
            << std::string(pattern, pattern + std::char_traits<char16_t>::length(pattern));
}

// The root is held open from the start: a folder put in its place later is not the device's.
TEST_P(LinkTreeTest, TheRootOpenedAtTheStartStaysTheRoot)
{
    WriteHostFile(root + "/first.jpg", "first");
    // An open folder follows the folder itself and not its path, so after the rename the device
    // goes on seeing first.jpg, while the new folder under the old path stays unknown to it.
    ASSERT_EQ(rename(root.c_str(), (temporary + "/moved").c_str()), 0);
    ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
    WriteHostFile(root + "/second.jpg", "second");
    std::map<std::u16string, Listed> items = ListAll(u"\\*.*");
    EXPECT_EQ(items.size(), 1u);
    EXPECT_EQ(items.count(u"first.jpg"), 1u);
    EXPECT_EQ(ReadDeviceFile(u"\\first.jpg"), "first");
    EXPECT_EQ(ReadDeviceFile(u"\\second.jpg"), "<not opened>");
}

// Link chains cost what they hold: listing a folder of chains (as the browser does, the sizes
// of the files kept asked of the search after) reads each link once, and looks up each name of
// the way once, however deep the folder the chains' links are in, absolute or relative.
TEST_P(LinkTreeTest, AListingReadsEachLinkOfAChainOnce)
{
    constexpr int Chains = 5;
    const std::string deep = "d1/d2/d3/chains";
    ASSERT_EQ(mkdir((root + "/list").c_str(), 0755), 0);
    std::string made;
    for (const char* name : {"d1", "d2", "d3", "chains"}) {
        // Grows the path by one name a round (d1, d1/d2 and so on), since mkdir makes one level at
        // a time.
        made += std::string(made.empty() ? "" : "/") + name;
        ASSERT_EQ(mkdir((root + "/" + made).c_str(), 0755), 0);
    }
    WriteHostFile(root + "/pic.jpg", "picture");
    struct ChainCase {
        bool absolute;
        int length;  // links, the listed one first
    };
    // The long chains have 40 links, as many as Linux follows in one path. Together with the short
    // ones they show that the cost grows with the length of a chain and not with its square.
    for (const ChainCase& c :
         {ChainCase{true, 10}, ChainCase{true, 40}, ChainCase{false, 10}, ChainCase{false, 40}}) {
        std::string kind = c.absolute ? "absolute" : "relative";
        SCOPED_TRACE(kind + " chains of " + std::to_string(c.length));
        std::string prefix = kind + std::to_string(c.length) + "-";
        for (int chain = 0; chain < Chains; chain++) {
            std::string link = prefix + std::to_string(chain) + "-";
            // Link j (j = 2..length) is in the deep folder; the listed one is link 1.
            auto nameOf = [&](int j) { return deep + "/" + link + std::to_string(j); };
            for (int j = 1; j <= c.length; j++) {
                // The last link names the picture, the others the next link. In a relative chain
                // link 1 climbs out of list and goes down to the deep folder, the middle ones name
                // a neighbour, and the last climbs four folders to the root.
                std::string target = j == c.length
                                         ? (c.absolute ? root + "/pic.jpg" : "../../../../pic.jpg")
                                     : c.absolute ? root + "/" + nameOf(j + 1)
                                     : j == 1     ? "../" + nameOf(j + 1)
                                                  : link + std::to_string(j + 1);
                if (j == c.length && j == 1)
                    target = c.absolute ? root + "/pic.jpg" : "../pic.jpg";
                Link(target, j == 1 ? "list/" + link + "1.jpg" : nameOf(j));
            }
        }
        // The links of earlier cases are still in the folder; the prefix, such as relative10-,
        // limits the search to the five chains of this case.
        std::u16string pattern = u"\\list\\" + HostNameToDevice(prefix) + u"*.jpg";
        // Both counters run on from case to case, so the differences count. They are read before
        // the search starts because finding the first item already follows a chain. For chains of
        // 10 the limit below is 5 * 18 = 90 steps; walking the four deep folders anew for each
        // link would add about 36 to every chain.
        int64_t reads = RootWalkLinkReads(), steps = RootWalkSteps();
        FindItem item = {};
        SearchHandle search = FindFirstItemWithoutSizes(pattern.c_str(), &item);
        ASSERT_NE(search, InvalidHandle);
        int listed = 0;
        do {
            uint32_t high = 0, low = 0;
            // Asked while the search is still open, for the name just given. The file behind each
            // chain is the same, with the 7 bytes of "picture".
            EXPECT_TRUE(FindItemSize(search, item.name, &high, &low));
            EXPECT_EQ(low, 7u);
            listed++;
        } while (FindNextItem(search, &item));
        EndItemSearch(search);
        EXPECT_EQ(listed, Chains);
        // The kernel resolves a relative chain itself (the listed link read once, to tell it
        // from an absolute one), unless renames elsewhere in the system made it give up
        // (EAGAIN): then the walk reads the chain, once.
        int64_t linkReads = RootWalkLinkReads() - reads;
        // The walk reads each link exactly once: 5 * 10 = 50, or 5 * 40 = 200. With the kernel at
        // work on a relative chain the count varies, so only its upper bound is checked: 55 or
        // 205.
        if (c.absolute || GetParam() == Resolver::Walk)
            EXPECT_EQ(linkReads, Chains * c.length);
        else
            EXPECT_LE(linkReads, Chains * (c.length + 1));
        // A name per link, the folders of the way once, and the picture.
        EXPECT_LE(RootWalkSteps() - steps, Chains * (c.length + 8));
    }
}

INSTANTIATE_TEST_SUITE_P(Resolvers, LinkTreeTest,
                         ::testing::Values(Resolver::Kernel, Resolver::Walk),
                         [](const ::testing::TestParamInfo<Resolver>& info) {
                             // Becomes the end of the test's name, so a failure tells which
                             // resolver was in use.
                             return std::string(info.param == Resolver::Kernel ? "Kernel" : "Walk");
                         });
