// Folders removed under the program: while the folder search lists them, and while the
// thumbnail worker makes their thumbnails. The scan and the worker end as usual, the list holds
// only what was there, and the program goes on to other folders.
#include "tests/reliability/TestFaults.h"

#include "app/AppState.h"
#include "browser/FolderScan.h"
#include "settings/LastFolder.h"
#include "tests/browser/TestDeviceFolder.h"

namespace {

class FolderFaultTest : public FaultDeviceTest {
protected:
    // \gone: three sub-folders and six pictures; \stay: one picture.
    void SetUp() override
    {
        FaultDeviceTest::SetUp();
        gone = temporary.MakeFolder("root/gone");
        for (const char* name : {"f1", "f2", "f3"})
            temporary.MakeFolder(std::string("root/gone/") + name);
        for (int i = 0; i < 6; i++) {
            pictures.push_back(gone + "/p" + std::to_string(i) +
                               ExtensionOf(AllPictureKinds[i % 4]));
            ASSERT_TRUE(WritePicture(pictures.back(), AllPictureKinds[i % 4], 200, 150,
                                     [i](int x, int y) { return Noise(x, y + i * 500); }));
        }
        ASSERT_TRUE(WritePicture(temporary.MakeFolder("root/stay") + "/s.png", PictureKind::Png, 40,
                                 40, 0x00FF00));
    }

    // The list is sound whatever the scan saw: the parent entry first, every entry named, every
    // thumbnail with its size inside the thumbnail box.
    void ExpectSoundList()
    {
        const FolderList& list = appState.folderList;
        ASSERT_GE(list.entryCount, 1);
        ASSERT_LE(list.entryCount, 10);
        EXPECT_EQ(Narrow(list.entries[0].fileName), "..");
        for (int i = 0; i < list.entryCount; i++) {
            const FolderEntry& entry = list.entries[i];
            ASSERT_NE(entry.fileName, nullptr);
            ASSERT_NE(entry.label, nullptr);
            if (entry.thumbnail != NoHandle) {
                EXPECT_GT(entry.thumbWidth, 0);
                EXPECT_LE(entry.thumbWidth, ThumbBoxSize);
                EXPECT_GT(entry.thumbHeight, 0);
                EXPECT_LE(entry.thumbHeight, ThumbBoxSize);
            }
        }
    }

    // Back at the root, the folder is gone from the list and the other one opens.
    void ExpectTheRestWorks()
    {
        SetCurrentFolder(u"");
        ASSERT_TRUE(ScanFolder(appState.currentFolder));
        FinishThumbnails();
        std::vector<std::string> names;
        for (int i = 0; i < appState.folderList.entryCount; i++)
            names.push_back(Narrow(appState.folderList.entries[i].fileName));
        EXPECT_EQ(names, std::vector<std::string>{"stay"});
        SetCurrentFolder(u"\\stay");
        ASSERT_TRUE(ScanFolder(appState.currentFolder));
        FinishThumbnails();
        ASSERT_EQ(appState.folderList.entryCount, 2);
        EXPECT_NE(appState.folderList.entries[1].thumbnail, NoHandle);
    }

    std::string gone;
    std::vector<std::string> pictures;
};

struct ListingMoment {
    int pass;       // 0: the sub-folder pass, 1: the picture pass
    int64_t items;  // items the search gave before the folder went
};

}  // namespace

TEST_F(FolderFaultTest, AFolderRemovedWhileItIsListed)
{
    const ListingMoment moments[] = {{0, 0}, {0, 1}, {0, 4}, {1, 0}, {1, 2}, {1, 8}};
    for (const ListingMoment& moment : moments) {
        SCOPED_TRACE("pass " + std::to_string(moment.pass) + ", after " +
                     std::to_string(moment.items) + " items");
        std::string copy = temporary / "gone-copy";  // outside the device root
        ASSERT_EQ(std::system(("cp -a '" + gone + "' '" + copy + "'").c_str()), 0);
        ArmFaults({{gone, DeviceFileStep::ListNext, moment.pass, moment.items,
                    FaultKind::RemoveFolder, gone, ""}});
        SetCurrentFolder(u"\\gone");
        ScanFolder(appState.currentFolder);  // listed in part or refused: both are sound
        EXPECT_EQ(FaultsDone(), 1);
        DisarmFaults();
        FinishThumbnails();
        ExpectSoundList();
        for (int i = 1; i < appState.folderList.entryCount; i++)
            EXPECT_EQ(appState.folderList.entries[i].thumbnail, NoHandle) << "its file is gone";
        SetCurrentFolder(u"\\gone");
        EXPECT_FALSE(ScanFolder(appState.currentFolder));
        EXPECT_EQ(appState.folderList.entryCount, 1);  // only the way back up
        ExpectTheRestWorks();
        ASSERT_EQ(rename(copy.c_str(), gone.c_str()), 0);
    }
}

// The worker goes in list order: the pictures before the one being read when the folder went
// have their thumbnails, the open one reads on, the rest keep their placeholders.
TEST_F(FolderFaultTest, AFolderRemovedWhileItsThumbnailsAreMade)
{
    // The list: "..", f1, f2, f3, p0 ... p5; p2 is entry 6.
    std::string watched = pictures[2];
    ArmFaults({{watched, DeviceFileStep::Read, 0, 1, FaultKind::RemoveFolder, gone, ""}});
    SetCurrentFolder(u"\\gone");
    ASSERT_TRUE(ScanFolder(appState.currentFolder));
    FinishThumbnails();
    EXPECT_EQ(FaultsDone(), 1);
    DisarmFaults();
    ExpectSoundList();
    ASSERT_EQ(appState.folderList.entryCount, 10);
    for (int i = 4; i < 10; i++) {
        SCOPED_TRACE(Narrow(appState.folderList.entries[i].fileName));
        EXPECT_EQ(appState.folderList.entries[i].thumbnail != NoHandle, i <= 6);
    }
    ExpectTheRestWorks();
}

// [SECTION] The real program

struct ProgramFolderFault {
    const char* name;
    DeviceFileStep step;
    int pass;
    int64_t position;
    bool watchPicture;  // the hook watches p1's reads, else the folder's listing
};

void PrintTo(const ProgramFolderFault& c, std::ostream* out)
{
    *out << c.name;
}

class ProgramFolderFaultTest : public FolderFaultTest,
                               public ::testing::WithParamInterface<ProgramFolderFault> {};

// The program enters \gone, which goes away under it, goes back up, finds only \stay there and
// enters it; it stores \stay and starts there next time.
TEST_P(ProgramFolderFaultTest, TheProgramRunsOnWhenItsFolderGoesAway)
{
    const ProgramFolderFault& fault = GetParam();
    std::string watched = fault.watchPicture ? pictures[1] : gone;
    std::string shots = temporary.MakeFolder("shots");
    int exitCode =
        RunProgramInChild(root, settings, shots,
                          "idle\n" + TapTile(0) + "idle\nshot gone.png\n" + TapTile(0) +
                              "idle\nshot root.png\n" + TapTile(0) + "idle\nshot stay.png\nquit\n",
                          [&] {
                              ArmFaults({{watched, fault.step, fault.pass, fault.position,
                                          FaultKind::RemoveFolder, gone, ""}});
                          });
    EXPECT_EQ(exitCode, 0);
    EXPECT_FALSE(FileExists(gone));
    EXPECT_TRUE(LoadShot(shots + "/gone.png").Valid());
    EXPECT_TRUE(LoadShot(shots + "/root.png").Valid());
    Shot stay = LoadShot(shots + "/stay.png");
    EXPECT_TRUE(ColoursNear(TileMiddle(stay, 1), 0x00FF00)) << "\\stay was not entered";
    LoadLastFolder();
    EXPECT_EQ(CurrentFolder(), u"\\stay");
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ProgramFolderFaultTest,
    ::testing::Values(ProgramFolderFault{"WhileListed", DeviceFileStep::ListNext, 1, 2, false},
                      ProgramFolderFault{"WhileThumbnailsAreMade", DeviceFileStep::Read, 0, 1,
                                         true}),
    [](const ::testing::TestParamInfo<ProgramFolderFault>& info) { return info.param.name; });
