// Large blocks for decoded pictures: mappings of 512 KB and more given back when freed, bitmap
// pixels zero also on memory that held a deleted bitmap, and the allocation-failure hook.
#include "TestDrawing.h"
#include "platform/TestHooks.h"
#include "platform/memory/Sanitizers.h"

#include <gtest/gtest.h>

#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr size_t Megabytes = size_t(1) << 20;

// Whether the page holding `address` is mapped at all (mincore refuses unmapped ranges).
bool Mapped(const void* address)
{
    size_t page = size_t(sysconf(_SC_PAGESIZE));
    uintptr_t start = reinterpret_cast<uintptr_t>(address) & ~uintptr_t(page - 1);
    unsigned char resident = 0;
    return mincore(reinterpret_cast<void*>(start), page, &resident) == 0;
}

constexpr bool sanitized = UnderAddressSanitizer;

class LargeMemory : public ::testing::Test {};

// Every byte of a block can be written and read back, small or large, even or odd in size.
TEST_F(LargeMemory, BlocksHoldWhatIsWritten)
{
    for (size_t bytes : {size_t(1), 3 * Megabytes + 5, 40 * Megabytes + 7}) {
        uint8_t* block = static_cast<uint8_t*>(AllocateLargeMemory(bytes));
        ASSERT_NE(block, nullptr) << bytes;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
        memset(block, 0x5A, bytes);
        EXPECT_EQ(block[0], 0x5A);
        EXPECT_EQ(block[bytes - 1], 0x5A);
        FreeLargeMemory(block);
    }
    FreeLargeMemory(nullptr);
}

// A freed block of 512 KB or more is unmapped at once, whole, to the end of the large page it
// was rounded up to: nothing large stays held between pictures.
TEST_F(LargeMemory, FreedMappingsAreGivenBack)
{
    if (sanitized)
        GTEST_SKIP() << "the address sanitizer's builds take every block from the heap";
    constexpr uintptr_t largePage = 2 * Megabytes;
    for (size_t bytes : {Megabytes / 2 + 1, Megabytes - 100, Megabytes + 3, 48 * Megabytes + 3}) {
        uint8_t* block = static_cast<uint8_t*>(AllocateLargeMemory(bytes));
        ASSERT_NE(block, nullptr);
        memset(block, 1, bytes);
        const uint8_t* pageEnd = reinterpret_cast<const uint8_t*>(
            (reinterpret_cast<uintptr_t>(block + bytes - 1) | (largePage - 1)));
        EXPECT_TRUE(Mapped(block));
        EXPECT_TRUE(Mapped(block + bytes - 1));
        EXPECT_TRUE(Mapped(pageEnd)) << bytes;
        FreeLargeMemory(block);
        EXPECT_FALSE(Mapped(block)) << bytes;
        EXPECT_FALSE(Mapped(block + bytes - 1)) << bytes;
        EXPECT_FALSE(Mapped(pageEnd)) << bytes;
    }
}

// A new section's pixels are all zero, also when its memory is that of a section just deleted.
TEST_F(DrawingTest, SectionsStartBlackOnReusedMemory)
{
    BitmapHeader16 header;
    ASSERT_TRUE(FillBitmapHeader16(&header, 1001, 700));
    size_t words = size_t(1002) * 700;
    void* first = nullptr;
    BitmapHandle section =
        CreateDibSection(NoHandle, &header, RgbColoursUsage, &first, NoHandle, 0);
    ASSERT_NE(section, NoHandle);
    memset(first, 0xA5, words * 2);
    EXPECT_TRUE(DeleteDrawingObject(section));
    void* second = nullptr;
    section = CreateDibSection(NoHandle, &header, RgbColoursUsage, &second, NoHandle, 0);
    ASSERT_NE(section, NoHandle);
    const uint16_t* pixels = static_cast<const uint16_t*>(second);
    size_t nonZero = 0;
    for (size_t i = 0; i < words; i++)
        nonZero += pixels[i] != 0;
    EXPECT_EQ(nonZero, 0u);
    EXPECT_TRUE(DeleteDrawingObject(section));
}

TEST_F(LargeMemory, TheFailureHookAppliesToLargeBlocks)
{
    FailAllocationsAfter(2);
    void* granted = AllocateLargeMemory(40 * Megabytes);
    EXPECT_NE(granted, nullptr);
    EXPECT_EQ(AllocateLargeMemory(40 * Megabytes), nullptr);
    EXPECT_EQ(AllocateLargeMemory(16), nullptr);
    FailAllocationsAfter(0);
    FreeLargeMemory(granted);
}

}  // namespace
