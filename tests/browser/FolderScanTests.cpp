// The folder listing on real folders: what is listed, in which order, with which captions, and
// what the list holds when a folder cannot be listed, is too big, or memory runs short.
#include "TestDeviceFolder.h"

#include "platform/TestHooks.h"

#include <vector>

namespace {

struct Row {
    std::u16string fileName;
    std::u16string label;
    int32_t kind;
    int32_t fileSize;
};

bool operator==(const Row& a, const Row& b)
{
    return a.fileName == b.fileName && a.label == b.label && a.kind == b.kind &&
           a.fileSize == b.fileSize;
}

std::ostream& operator<<(std::ostream& out, const Row& row)
{
    return out << Narrow(row.fileName.c_str()) << " [" << Narrow(row.label.c_str()) << "] kind "
               << row.kind << " size " << row.fileSize;
}

std::vector<Row> Rows()
{
    std::vector<Row> rows;
    const FolderList& list = appState.folderList;
    for (int32_t i = 0; i < list.entryCount; i++) {
        const FolderEntry& entry = list.entries[i];
        EXPECT_NE(entry.fileName, nullptr) << i;
        EXPECT_NE(entry.label, nullptr) << i;
        if (!entry.fileName || !entry.label)
            continue;
        rows.push_back({entry.fileName, entry.label, entry.kind, entry.fileSize});
    }
    return rows;
}

// Slots past the valid ones hold nothing.
void ExpectEmptyTail()
{
    const FolderList& list = appState.folderList;
    for (int32_t i = list.entryCount; i < FolderListCapacity; i++) {
        ASSERT_EQ(list.entries[i].fileName, nullptr) << i;
        ASSERT_EQ(list.entries[i].label, nullptr) << i;
        ASSERT_EQ(list.entries[i].thumbnail, NoHandle) << i;
    }
}

std::u16string Ascii(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

class FolderScanTest : public DeviceFolderTest {
protected:
    void TearDown() override
    {
        FailAllocationsAfter(0);
        DeviceFolderTest::TearDown();
    }

    // Scans `folder` as the browser does (it is currentFolder) and checks the generation.
    bool Scan(const std::u16string& folder)
    {
        SetCurrentFolder(folder);
        uint32_t before = appState.folderList.listGeneration;
        bool listed = ScanFolder(appState.currentFolder);
        EXPECT_EQ(appState.folderList.listGeneration, before + 2);
        ExpectEmptyTail();
        return listed;
    }
};

TEST_F(FolderScanTest, FoldersFirstThenPicturesByFullNameWithCaptionsCutAtTheLastDot)
{
    std::string shots = root + "/Shots";
    MakeFolder(shots);
    for (const char* folder : {"Zeta", "alpha", "-old", ".git", "album.jpg"})
        MakeFolder(shots + "/" + folder);
    const char* files[] = {"PHOTO.JPG", "a.b.jpeg", "picture.jpg.bak", "readme",     "scan.tif",
                           "x.jpe",     ".png",     "a b.jpg",         "A.jpg",      "b.png",
                           "c.GIF",     "d.Bmp",    "e.PnG",           "f.jpeg.JPEG"};
    for (const char* file : files)
        WriteHostFile(shots + "/" + file, std::string(std::string(file).size(), 'x'));

    ASSERT_TRUE(Scan(u"\\Shots"));
    const std::vector<Row> expected = {
        {u"-old", u"-old", Folder, 0},  // '-' sorts before the parent's '.'
        {u"..", u"", Folder, 0},
        {u"album.jpg", u"album.jpg", Folder, 0},  // a folder keeps its whole name
        {u"alpha", u"alpha", Folder, 0},
        {u"Zeta", u"Zeta", Folder, 0},
        {u".png", u"", ImageFile, 4},
        {u"a b.jpg", u"a b", ImageFile, 7},  // a space sorts before '.': the key is the full name
        {u"a.b.jpeg", u"a.b", ImageFile, 8},
        {u"A.jpg", u"A", ImageFile, 5},
        {u"b.png", u"b", ImageFile, 5},
        {u"c.GIF", u"c", ImageFile, 5},
        {u"d.Bmp", u"d", ImageFile, 5},
        {u"e.PnG", u"e", ImageFile, 5},
        {u"f.jpeg.JPEG", u"f.jpeg", ImageFile, 11},
        {u"PHOTO.JPG", u"PHOTO", ImageFile, 9},
    };
    EXPECT_EQ(Rows(), expected);
}

TEST_F(FolderScanTest, TheRootHasNoParentEntry)
{
    MakeFolder(root + "/Pictures");
    WriteHostFile(root + "/top.png", "png");
    ASSERT_TRUE(Scan(u""));
    const std::vector<Row> expected = {
        {u"Pictures", u"Pictures", Folder, 0},
        {u"top.png", u"top", ImageFile, 3},
    };
    EXPECT_EQ(Rows(), expected);
}

TEST_F(FolderScanTest, AFolderThatListsNothingKeepsOnlyTheParentEntry)
{
    MakeFolder(root + "/Empty");
    MakeFolder(root + "/Hidden");
    MakeFolder(root + "/Hidden/.only");  // holds an item, but none that is listed
    WriteHostFile(root + "/file.jpg", "x");
    const std::vector<Row> parentOnly = {{u"..", u"", Folder, 0}};
    for (const char16_t* folder :
         {u"\\Empty", u"\\Gone", u"\\file.jpg", u"\\..", u"\\Empty\\..", u"Empty", u"\\Empty/"}) {
        SCOPED_TRACE(Narrow(folder));
        EXPECT_FALSE(Scan(folder));
        EXPECT_EQ(Rows(), parentOnly);
    }
    EXPECT_TRUE(Scan(u"\\Hidden"));  // the search found an item: listed, nothing to show
    EXPECT_EQ(Rows(), parentOnly);

    RemoveTree(root);
    MakeFolder(root);
    EXPECT_FALSE(Scan(u""));  // an empty root: nothing at all
    EXPECT_TRUE(Rows().empty());
}

TEST_F(FolderScanTest, AFolderThatMayNotBeReadListsNothing)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "running as root: permissions do not bite";
    MakeFolder(root + "/Locked");
    WriteHostFile(root + "/Locked/a.jpg", "x");
    ASSERT_EQ(chmod((root + "/Locked").c_str(), 0), 0);
    EXPECT_FALSE(Scan(u"\\Locked"));
    EXPECT_EQ(Rows(), (std::vector<Row>{{u"..", u"", Folder, 0}}));
}

TEST_F(FolderScanTest, LongAndNonUtf8NamesAreListedAndCanBeEntered)
{
    std::string longest(251, 'n');  // 255 bytes with ".jpg", the host's longest name
    std::string wide;               // 85 characters of 3 bytes each: 255 bytes
    for (int i = 0; i < 85; i++)
        wide += "\xe4\xb8\xad";
    MakeFolder(root + "/" + wide);
    MakeFolder(root + "/dir\xff");
    WriteHostFile(root + "/" + longest + ".jpg", "1");
    WriteHostFile(root + "/\xff\xfe.gif", "12");
    WriteHostFile(root + "/caf\xc3\xa9.png", "123");
    WriteHostFile(root + "/dir\xff/inner.bmp", "1234");

    ASSERT_TRUE(Scan(u""));
    const std::vector<Row> expected = {
        {u"dir\xdcff", u"dir\xdcff", Folder, 0},
        {std::u16string(85, u'\x4e2d'), std::u16string(85, u'\x4e2d'), Folder, 0},
        {u"caf\u00e9.png", u"caf\u00e9", ImageFile, 3},
        {Ascii(longest) + u".jpg", Ascii(longest), ImageFile, 1},
        {u"\xdcff\xdcfe.gif", u"\xdcff\xdcfe", ImageFile, 2},
    };
    EXPECT_EQ(Rows(), expected);

    ASSERT_TRUE(Scan(u"\\dir\xdcff"));
    EXPECT_EQ(Rows(),
              (std::vector<Row>{{u"..", u"", Folder, 0}, {u"inner.bmp", u"inner", ImageFile, 4}}));
}

TEST_F(FolderScanTest, AFolderOfThousandsListsAtMost512EntriesFoldersFirst)
{
    std::string many = root + "/Many";
    MakeFolder(many);
    for (int i = 0; i < 20; i++)
        MakeFolder(many + "/folder" + std::to_string(1000 + i));
    // Written from the last name to the first, so no order of reading gives the first names
    // first; each file's size is its number modulo 7.
    for (int i = 4999; i >= 0; i--)
        WriteHostFile(many + "/p" + std::to_string(10000 + i) + ".png", std::string(i % 7, 'x'));
    ASSERT_TRUE(Scan(u"\\Many"));
    std::vector<Row> rows = Rows();
    ASSERT_EQ(rows.size(), size_t(FolderListCapacity));
    EXPECT_EQ(rows[0].fileName, u"..");
    for (int i = 0; i < 20; i++)
        EXPECT_EQ(rows[1 + i].fileName, u"folder" + Ascii(std::to_string(1000 + i)));
    // The first 491 pictures in sort order, with their sizes.
    for (int i = 0; i + 21 < FolderListCapacity; i++) {
        std::string name = "p" + std::to_string(10000 + i);
        EXPECT_EQ(rows[21 + i], (Row{Ascii(name + ".png"), Ascii(name), ImageFile, i % 7}));
    }

    // A full table of folders: no room is left for pictures.
    std::string folders = root + "/Folders";
    MakeFolder(folders);
    for (int i = 0; i < 600; i++)
        MakeFolder(folders + "/f" + std::to_string(1000 + i));
    WriteHostFile(folders + "/a.jpg", "");
    ASSERT_TRUE(Scan(u"\\Folders"));
    rows = Rows();
    ASSERT_EQ(rows.size(), size_t(FolderListCapacity));
    for (const Row& row : rows)
        EXPECT_EQ(row.kind, Folder);

    // Back to a small folder: the slots of the big list are all cleared.
    ASSERT_TRUE(Scan(u"\\Many\\folder1000") == false);
    EXPECT_EQ(Rows().size(), 1u);
}

TEST_F(FolderScanTest, AFolderPathTooLongForThePatternCannotBeSearched)
{
    // "%s\*.*" must fit 512 characters with its terminator: folders of up to 507 characters.
    std::string host = root;
    std::u16string device;
    for (int i = 0; i < 5; i++) {
        std::string name(100, char('a' + i));
        host += "/" + name;
        device += u"\\" + Ascii(name);
        MakeFolder(host);
    }
    for (const char* last : {"x", "xy"}) {
        MakeFolder(host + "/" + last);
        WriteHostFile(host + "/" + last + "/p.png", "1");
    }
    std::u16string fits = device + u"\\x";
    std::u16string tooLong = device + u"\\xy";
    ASSERT_EQ(fits.size(), 507u);
    EXPECT_TRUE(Scan(fits));
    EXPECT_EQ(Rows().size(), 2u);
    EXPECT_FALSE(Scan(tooLong));
    EXPECT_EQ(Rows(), (std::vector<Row>{{u"..", u"", Folder, 0}}));
}

TEST_F(FolderScanTest, AnEntryWhoseNameCannotBeCopiedIsLeftOut)
{
    MakeFolder(root + "/Three");
    for (const char* file : {"a.gif", "b.gif", "c.gif"})
        WriteHostFile(root + "/Three/" + file, "x");

    // The parent entry takes the first two copies; the next item's caption copy fails, and so
    // does every copy after it.
    FailAllocationsAfter(4);
    EXPECT_TRUE(Scan(u"\\Three"));
    FailAllocationsAfter(0);
    EXPECT_EQ(Rows(), (std::vector<Row>{{u"..", u"", Folder, 0}}));

    FailAllocationsAfter(1);  // not even the parent entry
    EXPECT_TRUE(Scan(u"\\Three"));
    FailAllocationsAfter(0);
    EXPECT_TRUE(Rows().empty());

    EXPECT_TRUE(Scan(u"\\Three"));
    EXPECT_EQ(Rows().size(), 4u);
}

TEST_F(FolderScanTest, EveryScanRaisesTheGenerationByTwo)
{
    MakeFolder(root + "/A");
    appState.folderList.listGeneration = 0xFFFFFFFFu;  // wrapping is harmless
    EXPECT_TRUE(Scan(u""));
    EXPECT_EQ(appState.folderList.listGeneration, 1u);
    EXPECT_FALSE(Scan(u"\\A"));
    EXPECT_EQ(appState.folderList.listGeneration, 3u);
}

}  // namespace
