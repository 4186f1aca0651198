// Neighbours decoded ahead, through the real window procedure: a step to a ready neighbour
// shows what decoding it shows, a neighbour still decoding is waited for, and what is held
// follows the fit mode, the slideshow, the file on disk, the viewer page and the budget.
#include "tests/viewer/TestViewerDevice.h"

#include "app/AppState.h"
#include "app/Shell.h"
#include "browser/BrowserPage.h"
#include "browser/FolderScan.h"
#include "browser/ThumbnailWorker.h"
#include "platform/TestHooks.h"
#include "tests/browser/TestWorkers.h"
#include "tools/encoders/Encoders.h"
#include "viewer/Preload.h"
#include "viewer/ViewerCommands.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

namespace {

// Reads of the device's files, by file name and by the thread that made them.
struct ReadLog {
    std::mutex lock;
    std::thread::id userInterface;
    std::map<std::string, int> onUserInterface;
    std::map<std::string, int> elsewhere;
    // While `holdName` is set, the first read of that file off the user-interface thread from
    // `holdFrom` bytes on waits for `release`.
    std::string holdName;
    int64_t holdFrom = 0;
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
};
ReadLog reads;

void LogRead(DeviceFileStep step, const char* hostPath, int64_t position)
{
    if (step != DeviceFileStep::Read)
        return;
    std::string name = std::filesystem::path(hostPath).filename().string();
    bool userInterface = std::this_thread::get_id() == reads.userInterface;
    bool hold = false;
    {
        std::lock_guard<std::mutex> guard(reads.lock);
        (userInterface ? reads.onUserInterface : reads.elsewhere)[name]++;
        hold =
            !userInterface && !reads.held && position >= reads.holdFrom && name == reads.holdName;
    }
    if (hold) {
        reads.held = true;
        while (!reads.release)
            std::this_thread::yield();
    }
}

int UserInterfaceReads(const std::string& name)
{
    std::lock_guard<std::mutex> guard(reads.lock);
    return reads.onUserInterface[name];
}

void ClearReads()
{
    std::lock_guard<std::mutex> guard(reads.lock);
    reads.onUserInterface.clear();
    reads.elsewhere.clear();
}

bool WriteNoiseJpeg(const std::string& relative, int width, int height)
{
    return WriteEncodedFile(HostPath(relative), EncodeJpeg(NoisePicture(width, height)));
}

// [parent, a.jpg, b.gif, c.png, d.jpg, e.jpg]: JPEG noise at three sizes, a solid GIF and a
// patterned PNG.
const char* const Names[] = {"..", "a.jpg", "b.gif", "c.png", "d.jpg", "e.jpg"};

void MakePreloadFolder()
{
    MakeFolder("ahead");
    ASSERT_TRUE(WriteNoiseJpeg("ahead/a.jpg", 400, 300));
    ASSERT_TRUE(WriteSolidGif("ahead/b.gif", 100, 80, Green565));
    ASSERT_TRUE(WritePng("ahead/c.png", 300, 200, PatternPixel));
    ASSERT_TRUE(WriteNoiseJpeg("ahead/d.jpg", 1200, 900));
    ASSERT_TRUE(WriteNoiseJpeg("ahead/e.jpg", 180, 500));
    ShowFolder(u"\\ahead");
    ASSERT_EQ(appState.folderList.entryCount, 6);
}

// The shown entry decoded again on the user-interface thread, as without neighbours ahead.
std::vector<uint16_t> DecodedAgain()
{
    DropPreloads();
    WaitForPreloads();
    LoadViewerPicture(appState.viewIndex);
    Repaint(true);
    return ReadScreen();
}

void Tick()
{
    SendWindowMessage(appState.mainWindow, MessageTimer, UiTimer, 0);
}

class Preload : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetViewer();
        reads.userInterface = std::this_thread::get_id();
        reads.holdName.clear();
        reads.holdFrom = 0;
        reads.held = false;
        reads.release = false;
        ClearReads();
        SetDeviceFileHook(LogRead);
        MakePreloadFolder();
        WaitForAllThreads();  // the budget is the viewer's alone from here
    }
    void TearDown() override
    {
        reads.release = true;
        ResetViewer();
        SetDeviceFileHook(nullptr);
    }
};

TEST_F(Preload, StepsToReadyNeighboursShowWhatTheirDecodeShows)
{
    OpenPicture(1);
    Key(KeyDarker);
    Key(KeyDarker);  // brightness 90: applied to a picture shown ahead as to a decoded one
    const int steps[] = {KeyDown, KeyDown, KeyDown, KeyDown, KeyUp, KeyUp, KeyUp};
    for (int key : steps) {
        int target = appState.viewIndex + (key == KeyDown ? 1 : -1);
        std::string name = Names[target];
        WaitForPreloads();
        ClearReads();
        Key(key);
        ASSERT_EQ(appState.viewIndex, target);
        EXPECT_EQ(UserInterfaceReads(name), 0) << name << " was decoded on the step";
        std::vector<uint16_t> ahead = ReadScreen();
        Key(KeyNeutral);  // brightness works from the untouched copy that came with it
        std::vector<uint16_t> aheadNeutral = ReadScreen();

        Key(KeyDarker);
        Key(KeyDarker);
        std::vector<uint16_t> decoded = DecodedAgain();
        EXPECT_GT(UserInterfaceReads(name), 0);
        EXPECT_TRUE(ahead == decoded) << name;
        Key(KeyNeutral);
        EXPECT_TRUE(ReadScreen() == aheadNeutral) << name;
        Key(KeyDarker);
        Key(KeyDarker);
    }
}

// The next and the previous picture are held, in a slideshow the next only (after the last,
// the first); they count in the budget, and leaving the viewer drops them.
TEST_F(Preload, HoldsTheNeighboursASlideshowOrAStepWants)
{
    OpenPicture(3);
    WaitForPreloads();
    EXPECT_EQ(HeldPreloadCount(), 2);
    EXPECT_GT(PictureMemoryInUse(LoadPurpose::Viewer), 0);

    Key(KeySpace);
    WaitForPreloads();
    EXPECT_EQ(HeldPreloadCount(), 1);
    Key(KeyDown);
    Key(KeyDown);
    ASSERT_EQ(appState.viewIndex, 5);
    WaitForPreloads();
    EXPECT_EQ(HeldPreloadCount(), 1);
    ClearReads();
    for (int i = 0; i < SlideshowTicks; i++)
        Tick();
    ASSERT_EQ(appState.viewIndex, 1);
    EXPECT_EQ(UserInterfaceReads("a.jpg"), 0);

    Key(KeySpace);  // stopped: the previous picture is wanted again
    Key(KeyDown);
    WaitForPreloads();
    EXPECT_EQ(HeldPreloadCount(), 2);

    Key(KeyEscape);
    EXPECT_TRUE(appState.browsing);
    EXPECT_EQ(HeldPreloadCount(), 0);
    WaitForPreloads();
    EXPECT_EQ(PictureMemoryInUse(LoadPurpose::Viewer), 0);
}

// A fit-mode change drops what was decoded under the old mode, and a file changed on disk
// since its decode ahead is decoded again.
TEST_F(Preload, FitChangesAndChangedFilesAreDecodedAgain)
{
    OpenPicture(3);
    WaitForPreloads();
    Key(KeyFitMode);
    WaitForPreloads();
    ClearReads();
    Key(KeyDown);
    EXPECT_EQ(UserInterfaceReads("d.jpg"), 0);
    EXPECT_EQ(appState.imageWidth, 450);  // full size halved, turned: 900 / 2 across
    std::vector<uint16_t> ahead = ReadScreen();
    EXPECT_TRUE(ahead == DecodedAgain());

    WaitForPreloads();  // e.jpg is ready
    std::string path = HostPath("ahead/e.jpg");
    auto stamp = std::filesystem::last_write_time(path);
    ASSERT_TRUE(WriteSolidJpeg("ahead/e.jpg", 180, 500, Red565));
    std::filesystem::last_write_time(path, stamp + std::chrono::seconds(2));
    ClearReads();
    Key(KeyDown);
    EXPECT_GT(UserInterfaceReads("e.jpg"), 0);
    uint16_t centre = At(ReadScreen(), 120, 150);
    EXPECT_GE(centre >> 11, 28) << "the red of the new file";
    EXPECT_LE(centre & 31, 3);
}

// A step to a neighbour whose decode is still running waits for it instead of decoding it.
TEST_F(Preload, ANeighbourStillDecodingIsWaitedFor)
{
    reads.holdName = "d.jpg";
    OpenPicture(3);
    while (!reads.held)
        std::this_thread::yield();
    std::thread releaser([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        reads.release = true;
    });
    ClearReads();
    Key(KeyDown);
    releaser.join();
    ASSERT_EQ(appState.viewIndex, 4);
    EXPECT_EQ(UserInterfaceReads("d.jpg"), 0);
    EXPECT_NE(appState.imageBitmap, NoHandle);
    std::vector<uint16_t> ahead = ReadScreen();
    EXPECT_TRUE(ahead == DecodedAgain());
}

// Leaving the viewer for another folder while a neighbour decodes: the new folder's pictures
// are shown and decoded ahead, and the old neighbour, finished late, is freed.
TEST_F(Preload, AFolderChangeWhileANeighbourDecodesLeavesNothingBehind)
{
    MakeFolder("other");
    ASSERT_TRUE(WriteNoiseJpeg("other/x.jpg", 320, 240));
    ASSERT_TRUE(WriteSolidGif("other/y.gif", 60, 40, Green565));
    reads.holdName = "d.jpg";
    OpenPicture(3);
    while (!reads.held)
        std::this_thread::yield();
    Key(KeyEscape);
    EXPECT_EQ(HeldPreloadCount(), 0);
    CopyWide(appState.currentFolder, u"\\other");
    ASSERT_TRUE(ScanFolder(appState.currentFolder));
    OpenPicture(1);
    reads.release = true;
    WaitForPreloads();
    EXPECT_EQ(HeldPreloadCount(), 1);  // y.gif
    ClearReads();
    Key(KeyDown);
    EXPECT_EQ(UserInterfaceReads("y.gif"), 0);
    EXPECT_EQ(At(ReadScreen(), 120, 150), Green565);
    WaitForPreloads();
    DropPreloads();
    EXPECT_EQ(PictureMemoryInUse(LoadPurpose::Viewer), 0);
}

// A preload that does not fit the budget is not made, and held ones give way to the picture
// the user asks for.
TEST_F(Preload, TheShownPictureComesFirstInTheBudget)
{
    constexpr int64_t Room = 100 * 1024;  // the GIF fits, its neighbours' bitmaps do not
    int64_t others = PictureMemoryBudget - Room;
    ASSERT_TRUE(ReservePictureMemory(others, LoadPurpose::Viewer));
    OpenPicture(2);
    EXPECT_NE(appState.imageBitmap, NoHandle);
    WaitForPreloads();
    EXPECT_EQ(HeldPreloadCount(), 0);
    EXPECT_EQ(PictureMemoryInUse(LoadPurpose::Viewer), others);
    ReleasePictureMemory(others, LoadPurpose::Viewer);

    LoadViewerPicture(4);
    appState.viewIndex = 4;
    WaitForPreloads();
    ASSERT_EQ(HeldPreloadCount(), 2);
    int64_t held = PictureMemoryInUse(LoadPurpose::Viewer);
    constexpr int64_t LittleRoom = 8 * 1024;  // less than the GIF's bitmap
    others = PictureMemoryBudget - held - LittleRoom;
    ASSERT_TRUE(ReservePictureMemory(others, LoadPurpose::Viewer));
    // Only with the two held dropped does the GIF, no neighbour of d.jpg, fit.
    LoadViewerPicture(2);
    EXPECT_NE(appState.imageBitmap, NoHandle);
    DropPreloads();
    WaitForPreloads();
    EXPECT_EQ(PictureMemoryInUse(LoadPurpose::Viewer), others);
    ReleasePictureMemory(others, LoadPurpose::Viewer);
}

// A decode ahead that holds its share of the budget while the shown picture needs it: the shown
// decode, refused, waits for the thread to let go and is made.
TEST_F(Preload, ADecodeAheadHoldingTheBudgetGivesWayToTheShownPicture)
{
    reads.holdName = "d.jpg";
    reads.holdFrom = 1;  // past the header: its share is reserved by then
    OpenPicture(3);
    while (!reads.held)
        std::this_thread::yield();
    int64_t decoding = PictureMemoryInUse(LoadPurpose::Viewer);
    ASSERT_GT(decoding, 0);
    constexpr int64_t LittleRoom = 8 * 1024;  // less than the GIF's bitmap
    int64_t others = PictureMemoryBudget - decoding - LittleRoom;
    ASSERT_TRUE(ReservePictureMemory(others, LoadPurpose::Viewer));
    std::thread releaser([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        reads.release = true;
    });
    LoadViewerPicture(2);
    releaser.join();
    EXPECT_NE(appState.imageBitmap, NoHandle);
    DropPreloads();
    WaitForPreloads();
    EXPECT_EQ(PictureMemoryInUse(LoadPurpose::Viewer), others);
    ReleasePictureMemory(others, LoadPurpose::Viewer);
}

}  // namespace
