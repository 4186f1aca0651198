// Picture memory for the whole process: a small file that declares a huge progressive picture,
// loaded as a thumbnail and, at the same time, in the viewer, by both paths (the JPEG pipeline
// and the image decompression library). The peaks are those of a child process.
#include "TestSupport.h"

#include "app/AppState.h"
#include "imaging/Brightness.h"
#include "imaging/ImageLoad.h"
#include "platform/memory/Sanitizers.h"
#include "tools/encoders/Encoders.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr bool sanitized = UnderAddressSanitizer || UnderThreadSanitizer;

constexpr long MegabyteKilobytes = 1000;  // the figures are in decimal megabytes
constexpr long ThumbnailPeakLimit = 300 * MegabyteKilobytes;
constexpr long ThumbnailAndViewerPeakLimit = 1100 * MegabyteKilobytes;
constexpr int DeclaredSide = 16000;

long PeakKilobytes()
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

class PictureMemory : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        ResetAppState();
        // A few kilobytes of noise, stored progressive, declared 16000 x 16000.
        ASSERT_TRUE(WriteEncodedFile(HostPath("huge.jpg"),
                                     EncodeHugeDeclaredJpeg(DeclaredSide, DeclaredSide)));
        std::filesystem::copy_file(HostPath("huge.jpg"), HostPath("huge.png"));
        ASSERT_LT(std::filesystem::file_size(HostPath("huge.jpg")), 16000u);
    }
};

// Runs `load` in a child process and exits it with 0 when its peak stays within `limit`.
void ExpectPeakWithin(const std::function<void()>& load, long limit, const std::string& what)
{
    auto child = [&] {
        load();
        long peak = PeakKilobytes();
        fprintf(stderr, "%s: peak %ld MB\n", what.c_str(), peak / MegabyteKilobytes);
        // The sanitizers' own memory hides the decode's: there the loads run for their checks
        // (two threads decoding at once), and the peak is not judged.
        _exit(sanitized || peak <= limit ? 0 : 1);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "") << what;
}

TEST_F(PictureMemory, AHugeDeclaredPictureStaysWithinItsShare)
{
    for (const char* name : {"huge.jpg", "huge.png"}) {
        std::u16string path = DevicePath(name);
        ExpectPeakWithin(
            [&] {
                BitmapHandle thumbnail =
                    LoadImageFile(NoHandle, path.c_str(), LoadPurpose::Thumbnail, FitWholeSteps);
                if (thumbnail != NoHandle)
                    DeleteDrawingObject(thumbnail);
            },
            ThumbnailPeakLimit, std::string(name) + " as a thumbnail");
        // The worker's thumbnail and the viewer's picture of the same file, started together.
        ExpectPeakWithin(
            [&] {
                std::atomic<int> ready{0};
                std::thread worker([&] {
                    ready++;
                    while (ready.load() < 2) {
                    }
                    BitmapHandle thumbnail = LoadImageFile(NoHandle, path.c_str(),
                                                           LoadPurpose::Thumbnail, FitWholeSteps);
                    if (thumbnail != NoHandle)
                        DeleteDrawingObject(thumbnail);
                });
                ready++;
                while (ready.load() < 2) {
                }
                BitmapHandle picture =
                    LoadImageFile(NoHandle, path.c_str(), LoadPurpose::Viewer, FitFineSteps);
                worker.join();
                ForgetPublishedPicture();
                if (picture != NoHandle)
                    DeleteDrawingObject(picture);
            },
            ThumbnailAndViewerPeakLimit, std::string(name) + " as a thumbnail and in the viewer");
    }
}

// What the budget holds decides, on both paths: the thumbnails' share is too small for the huge
// picture, the viewer's is not until other decodes hold the budget, and a small picture still
// loads beside them. Nothing stays reserved after a load, made or refused.
TEST_F(PictureMemory, EveryLoadTakesFromTheOneBudget)
{
    ASSERT_TRUE(WriteQuadrantJpeg(HostPath("small.jpg"), 640, 480));
    std::filesystem::copy_file(HostPath("small.jpg"), HostPath("small.png"));
    const LoadPurpose T = LoadPurpose::Thumbnail;
    const LoadPurpose V = LoadPurpose::Viewer;
    struct Case {
        const char* name;
        LoadPurpose purpose;
        int64_t heldByThumbnails;  // reserved by other decodes at the time
        int64_t heldByViewer;
        bool made;
    };
    const int64_t allButSome = PictureMemoryBudget - (int64_t(64) << 20);
    const int64_t fullShare = ThumbnailMemoryShare - 1024;
    const int64_t halfShare = ThumbnailMemoryShare / 2;
    const Case cases[] = {
        {"huge.jpg", T, 0, 0, false},          {"huge.png", T, 0, 0, false},
        {"huge.jpg", V, 0, 0, true},           {"huge.png", V, 0, 0, true},
        {"huge.jpg", V, 0, allButSome, false}, {"huge.png", V, 0, allButSome, false},
        {"huge.jpg", V, halfShare, 0, true},   {"small.jpg", T, 0, allButSome, true},
        {"small.png", T, 0, allButSome, true}, {"small.jpg", T, fullShare, 0, false},
        {"small.png", T, fullShare, 0, false}, {"small.jpg", V, fullShare, 0, true},
    };
    for (const Case& c : cases) {
        std::string what = std::string(c.name) + (c.purpose == T ? " thumbnail" : " viewer") +
                           " beside " + std::to_string(c.heldByThumbnails) + " + " +
                           std::to_string(c.heldByViewer);
        ASSERT_TRUE(ReservePictureMemory(c.heldByThumbnails, T)) << what;
        ASSERT_TRUE(ReservePictureMemory(c.heldByViewer, V)) << what;
        BitmapHandle bitmap =
            LoadImageFile(NoHandle, DevicePath(c.name).c_str(), c.purpose, FitFineSteps);
        EXPECT_EQ(bitmap != NoHandle, c.made) << what;
        EXPECT_EQ(PictureMemoryInUse(T), c.heldByThumbnails) << what;
        EXPECT_EQ(PictureMemoryInUse(V), c.heldByViewer) << what;
        ReleasePictureMemory(c.heldByThumbnails, T);
        ReleasePictureMemory(c.heldByViewer, V);
        ForgetPublishedPicture();
        if (bitmap != NoHandle)
            DeleteDrawingObject(bitmap);
    }
}

}  // namespace
