// The thumbnail worker on real picture files: which files get thumbnails, what is posted, and
// what happens to the bitmaps of lists that were replaced while their worker was loading.
#include "TestDeviceFolder.h"

#include "imaging/ImageLoad.h"
#include "platform/TestHooks.h"
#include "tools/encoders/Encoders.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// [SECTION] Picture files made here

std::string AsText(const std::vector<uint8_t>& file)
{
    return std::string(file.begin(), file.end());
}

// Red across, green down, blue half.
std::string JpegBytes(int width, int height)
{
    EncoderPicture picture = BlankPicture(width, height);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            uint8_t* sample = &picture.samples[(size_t(y) * width + x) * 3];
            sample[0] = static_cast<uint8_t>(x * 255 / width);
            sample[1] = static_cast<uint8_t>(y * 255 / height);
            sample[2] = 128;
        }
    return AsText(EncodeJpeg(picture));
}

// A 24-bit bottom-up BMP: blue across, green down, red 200.
std::string BmpBytes(int width, int height)
{
    EncoderPicture picture = BlankPicture(width, height);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            uint8_t* sample = &picture.samples[(size_t(y) * width + x) * 3];
            sample[0] = 200;
            sample[1] = static_cast<uint8_t>(y * 4);
            sample[2] = static_cast<uint8_t>(x * 4);
        }
    return AsText(EncodeBmp(picture));
}

std::string Padded(std::string bytes, size_t size)  // trailing zeros after the picture
{
    bytes.resize(size, '\0');
    return bytes;
}

// [SECTION] The main window of the tests, and a hook that holds workers after their load

std::vector<uint32_t> readyIndices;  // ThumbnailReady, in the order handled

intptr_t TestProcedure(WindowHandle window, uint32_t message, uintptr_t first, intptr_t second)
{
    if (message == ThumbnailReady) {
        StoreFinishedThumbnails();  // as the main window does
        readyIndices.push_back(static_cast<uint32_t>(first));
        return 0;
    }
    return DefaultWindowProcedure(window, message, first, second);
}

struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    bool open = true;
    int calls = 0;
    std::vector<BitmapHandle> seen;  // every bitmap any worker loaded
} gate;

void GateHook(int32_t, BitmapHandle bitmap)
{
    std::unique_lock<std::mutex> hold(gate.lock);
    gate.calls++;
    gate.seen.push_back(bitmap);
    gate.changed.notify_all();
    gate.changed.wait(hold, [] { return gate.open; });
}

class ThumbnailWorkerTest : public DeviceFolderTest {
protected:
    void SetUp() override
    {
        DeviceFolderTest::SetUp();
        WindowClass windowClass = {};
        windowClass.procedure = TestProcedure;
        windowClass.className = u"ThumbnailTest";
        ASSERT_TRUE(RegisterWindowClass(&windowClass));
        appState.mainWindow = CreateWindowOfClass(0, u"ThumbnailTest", u"", 0, 0, 0, 240, 320,
                                                  NoHandle, NoHandle, ProgramInstance(), nullptr);
        ASSERT_NE(appState.mainWindow, NoHandle);
        readyIndices.clear();
        std::lock_guard<std::mutex> hold(gate.lock);
        gate.open = true;
        gate.calls = 0;
        gate.seen.clear();
        SetThumbnailLoadHook(GateHook);
    }
    void TearDown() override
    {
        OpenGate();
        WaitForAllThreads();
        SetThumbnailLoadHook(nullptr);
        DeviceFolderTest::TearDown();
    }

    void CloseGate()
    {
        std::lock_guard<std::mutex> hold(gate.lock);
        gate.open = false;
    }
    void OpenGate()
    {
        std::lock_guard<std::mutex> hold(gate.lock);
        gate.open = true;
        gate.changed.notify_all();
    }
    void WaitForLoads(int calls)
    {
        std::unique_lock<std::mutex> hold(gate.lock);
        gate.changed.wait(hold, [&] { return gate.calls >= calls; });
    }

    // Lets every worker finish and their messages be handled.
    void Settle()
    {
        OpenGate();
        WaitForAllThreads();
        Pump();
    }

    void EnterFolder(const std::u16string& folder)
    {
        SetCurrentFolder(folder);
        ScanFolder(appState.currentFolder);
    }

    int IndexOf(const std::u16string& name)
    {
        for (int i = 0; i < appState.folderList.entryCount; i++) {
            if (name == appState.folderList.entries[i].fileName)
                return i;
        }
        ADD_FAILURE() << "no entry " << Narrow(name.c_str());
        return -1;
    }

    // The indices of the entries that hold a thumbnail, each checked against its bitmap.
    std::vector<uint32_t> Thumbnailed()
    {
        std::vector<uint32_t> indices;
        for (int i = 0; i < appState.folderList.entryCount; i++) {
            const FolderEntry& entry = appState.folderList.entries[i];
            if (entry.thumbnail == NoHandle)
                continue;
            indices.push_back(static_cast<uint32_t>(i));
            BitmapDescription description = {};
            EXPECT_NE(GetObjectDescription(entry.thumbnail, sizeof description, &description), 0);
            EXPECT_EQ(entry.thumbWidth, description.width);
            EXPECT_EQ(entry.thumbHeight, description.height);
            EXPECT_GT(entry.thumbWidth, 0);
            EXPECT_LE(entry.thumbWidth, ThumbBoxSize);
            EXPECT_LE(entry.thumbHeight, ThumbBoxSize);
        }
        return indices;
    }

    // Every bitmap a worker ever loaded is now a thumbnail of the list or deleted: none lost.
    void ExpectEveryBitmapStoredOrDeleted()
    {
        std::lock_guard<std::mutex> hold(gate.lock);
        size_t stored = 0;
        for (BitmapHandle bitmap : gate.seen) {
            bool inList = false;
            for (int i = 0; i < appState.folderList.entryCount; i++)
                inList = inList || appState.folderList.entries[i].thumbnail == bitmap;
            BitmapDescription description = {};
            if (inList)
                stored++;
            else
                EXPECT_EQ(GetObjectDescription(bitmap, sizeof description, &description), 0)
                    << "a bitmap made for a list was neither stored nor deleted";
        }
        EXPECT_EQ(stored, Thumbnailed().size());
    }
};

TEST_F(ThumbnailWorkerTest, AFolderOfSubFoldersOnlyPostsNothing)
{
    MakeFolder(root + "/Folders");
    for (const char* name : {"a.jpg", "b", "c.png"})
        MakeFolder(root + "/Folders/" + name);
    EnterFolder(u"\\Folders");
    Settle();
    EXPECT_TRUE(readyIndices.empty());
    EXPECT_TRUE(Thumbnailed().empty());
    EXPECT_EQ(gate.calls, 0);
}

TEST_F(ThumbnailWorkerTest, FilesBelow500000BytesGetThumbnailsInListOrder)
{
    std::string jpeg = JpegBytes(120, 80);
    WriteHostFile(root + "/a short.jpg", Padded(jpeg, 499999));
    WriteHostFile(root + "/b exact.jpg", Padded(jpeg, 500000));
    WriteHostFile(root + "/c picture.bmp", BmpBytes(30, 90));
    WriteHostFile(root + "/d broken.jpg", jpeg.substr(0, 20));
    WriteHostFile(root + "/e wrapped.jpg", "");
    // 4 GiB and 1000 bytes: the size's low 32 bits are what count.
    const off_t wrappedSize = (off_t(1) << 32) + 1000;
    ASSERT_EQ(truncate((root + "/e wrapped.jpg").c_str(), wrappedSize), 0);
    {
        int descriptor = open((root + "/e wrapped.jpg").c_str(), O_WRONLY);
        ASSERT_EQ(pwrite(descriptor, jpeg.data(), jpeg.size(), 0), ssize_t(jpeg.size()));
        struct stat info = {};
        ASSERT_EQ(fstat(descriptor, &info), 0);
        ASSERT_EQ(info.st_size, wrappedSize);
        close(descriptor);
    }
    MakeFolder(root + "/folder");
    appState.isJpeg = 7;  // the viewer's picture: thumbnail loads leave it alone
    EnterFolder(u"");     // pictures in the root: their paths are a backslash and the name
    Settle();

    std::vector<uint32_t> expected = {uint32_t(IndexOf(u"a short.jpg")),
                                      uint32_t(IndexOf(u"c picture.bmp")),
                                      uint32_t(IndexOf(u"e wrapped.jpg"))};
    EXPECT_EQ(readyIndices, expected);  // posted in list order, one each
    EXPECT_EQ(Thumbnailed(), expected);
    const FolderEntry& bmp = appState.folderList.entries[IndexOf(u"c picture.bmp")];
    EXPECT_LT(bmp.thumbWidth, bmp.thumbHeight);  // the shape is kept
    EXPECT_EQ(appState.isJpeg, 7);
    ExpectEveryBitmapStoredOrDeleted();
}

// A host started with --thumbnail-limit: another size from which files keep the
// placeholder, or none.
class ThumbnailLimitTest : public ThumbnailWorkerTest,
                           public ::testing::WithParamInterface<int64_t> {
protected:
    void SetUp() override
    {
        thumbnailLimit = GetParam();
        ThumbnailWorkerTest::SetUp();
    }
};

TEST_P(ThumbnailLimitTest, FilesBelowTheLimitGetThumbnails)
{
    std::string jpeg = JpegBytes(120, 80);
    const std::pair<const char*, size_t> files[] = {{"a.jpg", jpeg.size()},
                                                    {"b.jpg", 4000},
                                                    {"c.jpg", 4001},
                                                    {"d.jpg", 500000},
                                                    {"e.jpg", 3000000}};
    for (const auto& file : files)
        WriteHostFile(root + "/" + file.first, Padded(jpeg, file.second));
    EnterFolder(u"");
    Settle();
    int64_t limit = GetThumbnailFileLimit();
    EXPECT_EQ(limit, GetParam() == NoThumbnailLimit ? 0 : GetParam());
    std::vector<uint32_t> expected;
    for (const auto& file : files)
        if (limit == 0 || int64_t(file.second) < limit)
            expected.push_back(uint32_t(IndexOf(std::u16string(file.first, file.first + 5))));
    EXPECT_EQ(Thumbnailed(), expected);
    EXPECT_EQ(readyIndices, expected);
    ExpectEveryBitmapStoredOrDeleted();
}

INSTANTIATE_TEST_SUITE_P(Lifted, ThumbnailLimitTest,
                         ::testing::Values(NoThumbnailLimit, int64_t(4001), int64_t(3000001)));

TEST_F(ThumbnailWorkerTest, APathTooLongForItsBufferIsSkipped)
{
    // A folder of 507 characters can be listed ("%s\*.*" makes 511), but "%s\%s" with "p.bmp"
    // makes 513, past the 512 of the path buffer.
    std::string host = root;
    std::u16string device;
    for (int i = 0; i < 5; i++) {
        std::string name(i < 4 ? 100 : 102, char('a' + i));
        host += "/" + name;
        device += u"\\" + std::u16string(name.begin(), name.end());
        MakeFolder(host);
    }
    ASSERT_EQ(device.size(), 507u);
    WriteHostFile(host + "/p.bmp", BmpBytes(8, 8));
    EnterFolder(device);
    Settle();
    EXPECT_TRUE(readyIndices.empty());
    EXPECT_TRUE(Thumbnailed().empty());
    EXPECT_EQ(gate.calls, 0);
}

// Folders change while the worker of the first one holds a bitmap it just loaded; with two
// changes, the middle list's worker may get as far as its own first load. Only the last list
// gets thumbnails, from its first image entry on, and every other bitmap is deleted.
class FolderChangeTest : public ThumbnailWorkerTest, public ::testing::WithParamInterface<int> {};

TEST_P(FolderChangeTest, OnlyTheLastListGetsThumbnails)
{
    const char* folders[] = {"First", "Middle", "Last"};
    for (const char* folder : folders) {
        MakeFolder(root + "/" + folder);
        MakeFolder(root + "/" + folder + "/sub");
        for (int i = 0; i < 3; i++)
            WriteHostFile(root + "/" + folder + "/" + folder + std::to_string(i) + ".bmp",
                          BmpBytes(20 + i, 20));
    }
    int changes = GetParam();
    CloseGate();
    EnterFolder(u"\\First");
    WaitForLoads(1);  // the first worker holds its first bitmap
    if (changes == 2)
        EnterFolder(u"\\Middle");
    EnterFolder(u"\\Last");
    Settle();

    // The parent entry and "sub" come first: the images are entries 2 to 4.
    EXPECT_EQ(readyIndices, (std::vector<uint32_t>{2, 3, 4}));
    EXPECT_EQ(Thumbnailed(), (std::vector<uint32_t>{2, 3, 4}));
    for (uint32_t i = 2; i <= 4; i++)
        EXPECT_EQ(appState.folderList.entries[i].thumbWidth, int32_t(20 + i - 2));
    ExpectEveryBitmapStoredOrDeleted();
    EXPECT_GE(gate.seen.size(), 4u);  // the first list's bitmap and the last list's three
}

INSTANTIATE_TEST_SUITE_P(Changes, FolderChangeTest, ::testing::Values(1, 2));

TEST_F(ThumbnailWorkerTest, AWorkerOfAnOutdatedListLoadsNothing)
{
    MakeFolder(root + "/A");
    WriteHostFile(root + "/A/a.bmp", BmpBytes(8, 8));
    SetCurrentFolder(u"\\A");
    ASSERT_TRUE(ScanFolder(appState.currentFolder));
    WaitForAllThreads();
    uint32_t old = appState.folderList.listGeneration - 2;
    int loads = gate.calls;
    EXPECT_EQ(ThumbnailWorker(GenerationArgument(old)), 0u);  // in place, on this thread
    EXPECT_EQ(gate.calls, loads);
    Pump();
    EXPECT_EQ(readyIndices, (std::vector<uint32_t>{1}));
}

// Holds the worker in its second read of a file named "slow.jpg" (inside the decode: libjpeg
// reads the file in parts) until the test has changed the folder.
struct ReadHold {
    std::mutex lock;
    std::condition_variable changed;
    bool reached = false;
    bool released = false;
};
ReadHold readHold;

void HoldSecondRead(DeviceFileStep step, const char* hostPath, int64_t position)
{
    size_t length = strlen(hostPath);
    if (step != DeviceFileStep::Read || position == 0 || length < 8 ||
        strcmp(hostPath + length - 8, "slow.jpg") != 0)
        return;
    std::unique_lock<std::mutex> hold(readHold.lock);
    readHold.reached = true;
    readHold.changed.notify_all();
    readHold.changed.wait(hold, [] { return readHold.released; });
}

// A folder change while the worker is inside a decode: the decode gives up, so the worker
// makes no bitmap of the old list (the load hook sees none) and ends.
TEST_F(ThumbnailWorkerTest, AnOutdatedWorkerGivesUpInsideTheDecode)
{
    MakeFolder(root + "/A");
    MakeFolder(root + "/B");
    JpegOptions progressive;
    progressive.progressive = true;
    std::string slow = AsText(EncodeJpeg(NoisePicture(640, 480), progressive));
    ASSERT_GT(slow.size(), 65536u);  // read in several parts
    WriteHostFile(root + "/A/slow.jpg", slow);
    readHold.reached = readHold.released = false;
    SetDeviceFileHook(HoldSecondRead);
    EnterFolder(u"\\A");
    {
        std::unique_lock<std::mutex> hold(readHold.lock);
        readHold.changed.wait(hold, [] { return readHold.reached; });
    }
    EnterFolder(u"\\B");
    {
        std::lock_guard<std::mutex> hold(readHold.lock);
        readHold.released = true;
        readHold.changed.notify_all();
    }
    WaitForAllThreads();
    SetDeviceFileHook(nullptr);
    EXPECT_EQ(gate.calls, 0) << "the old worker finished its decode";
    EXPECT_EQ(PictureMemoryInUse(LoadPurpose::Thumbnail), 0);
}

// Hundreds of folder changes over real photographs and PNGs, pictures made here and broken
// files, with messages handled now and then: at the end the last folder's loadable pictures,
// and only they, have thumbnails, and no bitmap is left behind.
TEST_F(ThumbnailWorkerTest, RapidFolderChangesLoseNothingAndLeakNothing)
{
    std::vector<std::string> photos;
    for (const char* name : {"aqua-2560x1600.jpg", "honeywave-1080x1920.jpg",
                             "summer1am-2560x1600.jpg", "dragonfly-4224x3168.jpg"}) {
        std::string path = std::string(VARNOK_PHOTOS_DIR) + "/" + name;
        if (access(path.c_str(), R_OK) == 0)
            photos.push_back(path);
    }
    if (photos.empty())
        std::printf("photographs not found in %s: made pictures only\n", VARNOK_PHOTOS_DIR);
    std::vector<std::string> suitePngs;  // real PNGs of the image corpus, when it is there
    for (const char* name : {"basn2c08.png", "basn6a08.png", "basi0g08.png", "basn3p08.png"}) {
        std::string path = std::string(VARNOK_CORPUS_DIR) + "/pngsuite/png/" + name;
        if (access(path.c_str(), R_OK) == 0)
            suitePngs.push_back(path);
    }
    if (suitePngs.empty())
        std::printf("the image corpus is not in %s: no suite PNGs\n", VARNOK_CORPUS_DIR);

    std::string jpeg = JpegBytes(64, 48);
    const int folderCount = 4;
    std::vector<std::vector<std::u16string>> loadable(folderCount);
    for (int f = 0; f < folderCount; f++) {
        std::string folder = root + "/F" + std::to_string(f);
        MakeFolder(folder);
        MakeFolder(folder + "/sub");
        for (int i = 0; i < 3; i++) {
            std::string name = "made" + std::to_string(i);
            WriteHostFile(folder + "/" + name + ".jpg", JpegBytes(40 + 10 * i + f, 30));
            WriteHostFile(folder + "/" + name + ".bmp", BmpBytes(10 + i, 12 + f));
            loadable[f].push_back(std::u16string(name.begin(), name.end()) + u".jpg");
            loadable[f].push_back(std::u16string(name.begin(), name.end()) + u".bmp");
        }
        WriteHostFile(folder + "/cut.jpg", jpeg.substr(0, jpeg.size() / 3));
        WriteHostFile(folder + "/empty.gif", "");
        WriteHostFile(folder + "/noise.png", std::string(3000, '\x5a'));
        WriteHostFile(folder + "/header only.bmp", BmpBytes(100, 100).substr(0, 60));
        // A real photograph and a real PNG, copied in when they are there.
        struct Copy {
            const std::vector<std::string>& sources;
            const char* stem;
            const char* extension;
        };
        for (const Copy& copy : {Copy{photos, "photo", ".jpg"}, Copy{suitePngs, "suite", ".png"}}) {
            if (copy.sources.empty())
                continue;
            const std::string& source = copy.sources[size_t(f) % copy.sources.size()];
            std::string name = copy.stem + std::to_string(f) + copy.extension;
            std::string bytes;
            {
                FILE* file = std::fopen(source.c_str(), "rb");
                ASSERT_NE(file, nullptr);
                char buffer[65536];
                size_t got;
                while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
                    bytes.append(buffer, got);
                std::fclose(file);
            }
            WriteHostFile(folder + "/" + name, bytes);
            if (bytes.size() < 500000)
                loadable[f].push_back(std::u16string(name.begin(), name.end()));
        }
    }

    const int changes = 300;
    for (int step = 0; step < changes; step++) {
        std::u16string folder =
            u"\\F" + std::u16string(1, char16_t(u'0' + (step * 7 + step / 5) % folderCount));
        if (step % 37 == 5)
            folder = u"";  // now and then the root, with no pictures
        EnterFolder(folder);
        if (step % 3 == 0)
            Pump();  // thumbnails land between changes too
    }
    Settle();

    int last = ((changes - 1) * 7 + (changes - 1) / 5) % folderCount;
    std::vector<uint32_t> expected;
    for (const std::u16string& name : loadable[last])
        expected.push_back(uint32_t(IndexOf(name)));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Thumbnailed(), expected);
    ExpectEveryBitmapStoredOrDeleted();
}

}  // namespace
