// The picture memory budget shared by every decode of the process: the thumbnails' share, the
// whole budget, and threads reserving at once.
#include "platform/Platform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

constexpr int64_t Megabyte = int64_t(1) << 20;

TEST(PictureBudget, ThumbnailsKeepToTheirShareAndEveryDecodeToTheWhole)
{
    struct Step {
        bool reserve;  // false: release
        LoadPurpose purpose;
        int64_t bytes;
        bool granted;
    };
    const LoadPurpose T = LoadPurpose::Thumbnail;
    const LoadPurpose V = LoadPurpose::Viewer;
    const int64_t share = ThumbnailMemoryShare;
    const int64_t rest = PictureMemoryBudget - ThumbnailMemoryShare;
    const Step steps[] = {
        {true, T, share, true},   // the whole share
        {true, T, 1, false},      // a byte past it
        {true, V, rest, true},    // the viewer takes what is left of the budget
        {true, V, 1, false},      // and not a byte more
        {false, T, share, true},  // the thumbnails let theirs go
        {true, V, share, true},   // and the viewer may take it: one budget
        {true, T, 1, false},      // now the whole budget is held
        {false, V, PictureMemoryBudget, true},
        {true, T, -1, false},  // nonsense sizes
        {true, V, PictureMemoryBudget + 1, false},
        {true, V, PictureMemoryBudget, true},
        {false, V, PictureMemoryBudget, true},
    };
    for (const Step& step : steps) {
        if (step.reserve)
            EXPECT_EQ(ReservePictureMemory(step.bytes, step.purpose), step.granted) << step.bytes;
        else
            ReleasePictureMemory(step.bytes, step.purpose);
    }
    EXPECT_EQ(PictureMemoryInUse(T), 0);
    EXPECT_EQ(PictureMemoryInUse(V), 0);
}

// Thumbnail and viewer threads reserving at once never hold more together than the budget, nor
// the thumbnails more than their share; everything reserved is given back.
TEST(PictureBudget, ThreadsReservingAtOnceStayWithinIt)
{
    constexpr int64_t ThumbnailBlock = 100 * Megabyte;  // two fit the share, not three
    constexpr int64_t ViewerBlock = 300 * Megabyte;
    std::atomic<int64_t> held{0};
    std::atomic<int64_t> thumbnailsHeld{0};
    std::atomic<int64_t> mostHeld{0};
    std::atomic<int64_t> mostThumbnailsHeld{0};
    std::atomic<int> granted{0};
    auto raise = [](std::atomic<int64_t>& most, int64_t value) {
        int64_t seen = most.load();
        while (value > seen && !most.compare_exchange_weak(seen, value)) {
        }
    };
    auto worker = [&](LoadPurpose purpose, int64_t block) {
        for (int i = 0; i < 2000; i++) {
            if (!ReservePictureMemory(block, purpose))
                continue;
            granted++;
            raise(mostHeld, held += block);
            if (purpose == LoadPurpose::Thumbnail)
                raise(mostThumbnailsHeld, thumbnailsHeld += block);
            std::this_thread::yield();
            if (purpose == LoadPurpose::Thumbnail)
                thumbnailsHeld -= block;
            held -= block;
            ReleasePictureMemory(block, purpose);
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; i++) {
        threads.emplace_back(worker, LoadPurpose::Thumbnail, ThumbnailBlock);
        threads.emplace_back(worker, LoadPurpose::Viewer, ViewerBlock);
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_GT(granted.load(), 0);
    EXPECT_LE(mostHeld.load(), PictureMemoryBudget);
    EXPECT_LE(mostThumbnailsHeld.load(), ThumbnailMemoryShare);
    EXPECT_EQ(PictureMemoryInUse(LoadPurpose::Thumbnail), 0);
    EXPECT_EQ(PictureMemoryInUse(LoadPurpose::Viewer), 0);
}

}  // namespace
