// The device root under a changing tree: a thread swaps the folder \sub with a link to a folder
// outside the root (renameat2 RENAME_EXCHANGE) as fast as it can, while the program opens,
// lists, thumbnails, scans and views that folder. Nothing it reads or lists may come from
// outside: whatever the timing, \sub is the real folder or a link that leads out, and the link
// is refused. A plain open of the same host path beside it shows that the swap does reach
// outside, so the race is real.
#include "tests/reliability/TestFaults.h"

#include "app/AppState.h"
#include "browser/FolderScan.h"
#include "imaging/Brightness.h"
#include "imaging/ImageLoad.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace {

// Opens, and listings, the test makes at least of each, with the swap running.
constexpr int MinimumReaches = 1000;
// One folder scan with its thumbnails, and one full picture, every this many rounds.
constexpr int ScanEvery = 16;

// The inside picture is square, the outside one four times as wide as high: any bitmap made
// from either tells which it came from.
constexpr int InsideSide = 40;
constexpr int OutsideWidth = 80;
constexpr int OutsideHeight = 20;
const char* const OutsideOnlyName = "outsider.jpg";
constexpr int MinimumInsideGreen = 32;  // of 63: the inside picture's 0xC0 green gives 48

enum class Resolver { Kernel, Walk };

std::string ReadAll(int descriptor)
{
    std::string bytes;
    char buffer[4096];
    ssize_t got;
    while ((got = read(descriptor, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, static_cast<size_t>(got));
    return bytes;
}

std::string ReadHost(const std::string& path)
{
    int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return "";
    std::string bytes = ReadAll(descriptor);
    close(descriptor);
    return bytes;
}

std::string ReadDevice(const char16_t* path)
{
    FileHandle file =
        OpenFileOf(path, AccessRead, ShareRead, nullptr, OpenExisting, AttributeNormal, NoHandle);
    if (file == InvalidHandle)
        return "";
    std::string bytes;
    char buffer[4096];
    uint32_t got = 0;
    while (ReadFromFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
        bytes.append(buffer, got);
    CloseFileHandle(file);
    return bytes;
}

// What a reach gave: nothing, the inside, or the outside.
struct Tally {
    int refused = 0;
    int inside = 0;
    int outside = 0;
    void Count(bool reached, bool fromOutside)
    {
        if (!reached)
            refused++;
        else if (fromOutside)
            outside++;
        else
            inside++;
    }
};

// True when a bitmap was made; *fromOutside when it shows the outside picture: its shape, or
// (a thumbnail padded to its box) the colour at its middle, green inside and none outside.
bool BitmapShape(BitmapHandle bitmap, bool* fromOutside)
{
    BitmapDescription description = {};
    if (bitmap == NoHandle || GetObjectDescription(bitmap, sizeof description, &description) == 0 ||
        !description.pixels || description.bitsPerPixel != 16)
        return false;
    int height = description.height < 0 ? -description.height : description.height;
    const uint8_t* row = static_cast<const uint8_t*>(description.pixels) +
                         size_t(height / 2) * description.bytesPerRow;
    uint16_t middle = reinterpret_cast<const uint16_t*>(row)[description.width / 2];
    int green = middle >> 5 & 0x3F;  // RGB565
    *fromOutside = description.width != height || green < MinimumInsideGreen;
    return true;
}

class RootRaceTest : public FaultDeviceTest, public ::testing::WithParamInterface<Resolver> {
protected:
    void SetUp() override
    {
        FaultDeviceTest::SetUp();
        ForceRootWalk(GetParam() == Resolver::Walk);
        sub = temporary.MakeFolder("root/sub");
        outside = RealPath(temporary.MakeFolder("outside"));
        ASSERT_TRUE(
            WritePicture(sub + "/x.jpg", PictureKind::Jpeg, InsideSide, InsideSide, 0x00C000));
        ASSERT_TRUE(WritePicture(outside + "/x.jpg", PictureKind::Jpeg, OutsideWidth, OutsideHeight,
                                 0x0000E0));
        ASSERT_TRUE(WritePicture(outside + "/" + OutsideOnlyName, PictureKind::Jpeg, OutsideWidth,
                                 OutsideHeight, 0x0000E0));
        insideBytes = ReadHost(sub + "/x.jpg");
        outsideBytes = ReadHost(outside + "/x.jpg");
        ASSERT_NE(insideBytes, outsideBytes);
        ASSERT_EQ(symlink(outside.c_str(), (root + "/link").c_str()), 0);
    }
    void TearDown() override
    {
        ForceRootWalk(false);
        FaultDeviceTest::TearDown();
    }

    std::string sub;
    std::string outside;
    std::string insideBytes;
    std::string outsideBytes;
};

TEST_P(RootRaceTest, NothingOutsideIsReachedWhileAFolderAndAnOutsideLinkSwap)
{
    std::atomic<bool> stop{false};
    std::atomic<int> swaps{0};
    std::string linkPath = root + "/link";
    std::thread swapper([&] {
        while (!stop.load(std::memory_order_relaxed)) {
            if (renameat2(AT_FDCWD, sub.c_str(), AT_FDCWD, linkPath.c_str(), RENAME_EXCHANGE) == 0)
                swaps.fetch_add(1, std::memory_order_relaxed);
        }
    });

    Tally opens, streams, listings, thumbnails, scans, views, plain;
    auto total = [](const Tally& tally) { return tally.refused + tally.inside + tally.outside; };
    for (int round = 0; total(opens) < MinimumReaches || total(listings) < MinimumReaches;
         round++) {
        std::string bytes = ReadDevice(u"\\sub\\x.jpg");
        opens.Count(!bytes.empty(), bytes != insideBytes);

        FILE* stream = OpenByteStream(u"\\sub\\x.jpg", u"rb");
        if (stream) {
            std::string streamed = ReadAll(fileno(stream));
            streams.Count(true, streamed != insideBytes);
            CloseByteStream(stream);
        } else {
            streams.Count(false, false);
        }

        FindItem item = {};
        SearchHandle search = FindFirstItem(u"\\sub\\*.*", &item);
        bool outsideName = false;
        if (search != InvalidHandle) {
            do {
                outsideName |= std::u16string(item.name) != u"x.jpg";
            } while (FindNextItem(search, &item));
            EndItemSearch(search);
        }
        listings.Count(search != InvalidHandle, outsideName);

        bool fromOutside = false;
        BitmapHandle thumbnail =
            LoadImageFile(NoHandle, u"\\sub\\x.jpg", LoadPurpose::Thumbnail, FitWholeSteps);
        bool made = BitmapShape(thumbnail, &fromOutside);
        thumbnails.Count(made, fromOutside);
        if (thumbnail != NoHandle)
            DeleteDrawingObject(thumbnail);

        if (round % ScanEvery == 0) {
            // The browser page: the folder scanned, its thumbnails made on the worker thread.
            ClearFolderList();
            SetCurrentFolder(u"\\sub");
            bool scanned = ScanFolder(appState.currentFolder);
            FinishThumbnails();
            bool scannedOutside = false;
            for (int i = 1; scanned && i < appState.folderList.entryCount; i++) {
                const FolderEntry& entry = appState.folderList.entries[i];
                scannedOutside |= std::u16string(entry.fileName) != u"x.jpg";
                bool shapeOutside = false;
                if (BitmapShape(entry.thumbnail, &shapeOutside))
                    scannedOutside |= shapeOutside;
            }
            scans.Count(scanned && appState.folderList.entryCount > 1, scannedOutside);

            // The viewer page's load of the whole picture.
            BitmapHandle picture =
                LoadImageFile(NoHandle, u"\\sub\\x.jpg", LoadPurpose::Viewer, FitWholeSteps);
            made = BitmapShape(picture, &fromOutside);
            views.Count(made, fromOutside);
            ForgetPublishedPicture();
            if (picture != NoHandle)
                DeleteDrawingObject(picture);
        }

        // The same file by its plain host path, links followed as any program would.
        std::string host = ReadHost(sub + "/x.jpg");
        plain.Count(!host.empty(), host == outsideBytes);
    }
    stop.store(true);
    swapper.join();
    ClearFolderList();

    EXPECT_GT(swaps.load(), 100);
    EXPECT_GT(plain.outside, 0) << "the swap never led a plain open outside: no race was run";
    const std::pair<const char*, const Tally*> kinds[] = {
        {"opens", &opens},           {"byte streams", &streams}, {"listings", &listings},
        {"thumbnails", &thumbnails}, {"scans", &scans},          {"viewer loads", &views},
    };
    std::printf("[ %d swaps; plain host opens reached outside %d times of %d ]\n", swaps.load(),
                plain.outside, total(plain));
    // How often a kind reaches the real folder depends on how the swapper and the readers share
    // the machine (a loaded machine may refuse every one of the 63 viewer loads); that the run
    // reached it at all shows the readers were not refused by a fault of their own.
    int insideInAll = 0;
    for (const auto& [name, tally] : kinds) {
        std::printf("[ %s: %d inside, %d refused, %d outside ]\n", name, tally->inside,
                    tally->refused, tally->outside);
        EXPECT_EQ(tally->outside, 0) << name << " reached outside the root";
        insideInAll += tally->inside;
    }
    EXPECT_GT(insideInAll, 0) << "nothing ever reached the real folder";
}

INSTANTIATE_TEST_SUITE_P(Resolvers, RootRaceTest,
                         ::testing::Values(Resolver::Kernel, Resolver::Walk),
                         [](const ::testing::TestParamInfo<Resolver>& info) {
                             return std::string(info.param == Resolver::Kernel ? "Kernel" : "Walk");
                         });

// The real program: the folder entered from the root page, its picture opened on the viewer
// page and loaded again and again (the fit key) while the swap runs. No screenshot shows the
// outside picture. Entering the folder may meet the swap (the program then stays where it was),
// so the run is repeated until the viewer has shown the inside picture.
TEST_F(FaultDeviceTest, TheRealProgramNeverShowsAPictureFromOutsideWhileTheTreeChanges)
{
    constexpr int Reloads = 150;
    constexpr int MostRuns = 6;
    constexpr uint32_t InsideColour = 0x00FF00;
    constexpr uint32_t OutsideColour = 0xFF00FF;  // drawn nowhere by the program itself
    std::string sub = temporary.MakeFolder("root/sub");
    std::string outside = RealPath(temporary.MakeFolder("outside"));
    ASSERT_TRUE(WriteJpeg(sub + "/x.jpg", 60, 60, InsideColour));
    ASSERT_TRUE(WriteJpeg(outside + "/x.jpg", 60, 60, OutsideColour));
    std::string linkPath = root + "/link";
    ASSERT_EQ(symlink(outside.c_str(), linkPath.c_str()), 0);

    // The folder is entry 0 of the root page (the link beside it is not listed), the picture
    // entry 1 of the folder's page, after the parent entry.
    std::string script = "idle\n" + TapTile(0) + "\nidle\n" + TapTile(1) + "\n";
    for (int i = 0; i < Reloads; i++)
        script += "key fit\nshot s" + std::to_string(i) + ".png\n";
    script += "quit\n";

    // Swaps in bursts, each left with the tree as it was and a pause after it: a slow program
    // (under an emulator, or on a loaded machine) whose every path met a swap would never enter
    // the folder at all.
    constexpr int BurstSwaps = 64;
    constexpr auto Pause = std::chrono::milliseconds(1);
    std::atomic<bool> stop{false};
    std::atomic<int> swaps{0};
    std::thread swapper([&] {
        while (!stop.load(std::memory_order_relaxed)) {
            if (renameat2(AT_FDCWD, sub.c_str(), AT_FDCWD, linkPath.c_str(), RENAME_EXCHANGE) != 0)
                continue;
            if (swaps.fetch_add(1, std::memory_order_relaxed) % BurstSwaps == BurstSwaps - 1)
                std::this_thread::sleep_for(Pause);
        }
    });
    int insideShots = 0;
    int outsideShots = 0;
    int shots = 0;
    for (int run = 0; run < MostRuns && insideShots == 0; run++) {
        RunResult result = RunProgram({root}, script);
        EXPECT_EQ(result.exitCode, 0) << result.errors;
        for (int i = 0; i < Reloads; i++) {
            Shot shot = LoadShot(result.Shot("s" + std::to_string(i) + ".png"));
            if (!shot.Valid())
                continue;
            shots++;
            bool inside = false;
            bool fromOutside = false;
            for (int y = 0; y < shot.height; y++) {
                for (int x = 0; x < shot.width; x++) {
                    inside |= ColoursNear(shot.Pixel(x, y), InsideColour);
                    fromOutside |= ColoursNear(shot.Pixel(x, y), OutsideColour);
                }
            }
            insideShots += inside;
            outsideShots += fromOutside;
        }
    }
    stop.store(true);
    swapper.join();
    std::printf("[ %d swaps; %d shots, %d of the inside picture, %d of the outside one ]\n",
                swaps.load(), shots, insideShots, outsideShots);
    EXPECT_GT(swaps.load(), 100);
    EXPECT_GE(shots, Reloads);
    EXPECT_GT(insideShots, 0) << "the viewer never showed the folder's picture";
    EXPECT_EQ(outsideShots, 0);
}

}  // namespace
