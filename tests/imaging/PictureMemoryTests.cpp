// Picture memory for the whole process: a small file that declares a huge progressive picture,
// loaded as a thumbnail and, at the same time, in the viewer, by both paths (the JPEG pipeline
// and the image decompression library). The peaks are those of a child process.
#include "TestSupport.h"

#include "app/AppState.h"
#include "imaging/Brightness.h"
#include "imaging/ImageLoad.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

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
        // A few kilobytes of noise, stored progressive, then declared 16000 x 16000.
        auto noise = [](int x, int y, uint8_t* s) {
            uint32_t v = uint32_t(x * 73856093) ^ uint32_t(y * 19349663);
            v *= 2654435761u;
            s[0] = uint8_t(v >> 8);
            s[1] = uint8_t(v >> 16);
            s[2] = uint8_t(v >> 24);
        };
        ASSERT_TRUE(WriteJpeg(HostPath("huge.jpg"), 48, 48, JpegKind::Progressive, noise, 90));
        ASSERT_TRUE(PatchJpegSize(HostPath("huge.jpg"), DeclaredSide, DeclaredSide));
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
        _exit(peak <= limit ? 0 : 1);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "") << what;
}

TEST_F(PictureMemory, AHugeDeclaredPictureStaysWithinItsShare)
{
    if (sanitized)
        GTEST_SKIP() << "the sanitizers' own memory hides the decode's";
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

}  // namespace
