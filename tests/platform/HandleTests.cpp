// The handle table: stale, twice-released and wrong-kind handles are refused, a full table says
// so, and no handle collides with the settings root or the invalid handle.
#include "platform/Internal.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

int marker;

TEST(HandleTable, RefusesStaleTwiceReleasedAndWrongKindHandles)
{
    Handle handle = CreateHandle(HandleKind::Brush, &marker);
    ASSERT_NE(handle, NoHandle);
    EXPECT_EQ(LookUpHandle(handle, HandleKind::Brush), &marker);
    EXPECT_EQ(LookUpHandle(handle, HandleKind::Bitmap), nullptr);
    EXPECT_EQ(ReleaseHandle(handle, HandleKind::Font), nullptr);
    EXPECT_EQ(KindOfHandle(handle), HandleKind::Brush);
    EXPECT_EQ(ReleaseHandle(handle, HandleKind::Brush), &marker);
    EXPECT_EQ(ReleaseHandle(handle, HandleKind::Brush), nullptr);
    EXPECT_EQ(LookUpHandle(handle, HandleKind::Brush), nullptr);
    EXPECT_EQ(KindOfHandle(handle), HandleKind::Free);
    for (Handle junk : {Handle(0), InvalidHandle, LocalMachineRoot, Handle(0x3FFF), Handle(0xFFFF)})
        EXPECT_EQ(KindOfHandle(junk), HandleKind::Free) << junk;
}

// Filling the table, then freeing one slot: the next handle reuses a slot, but every handle
// released before still is refused, because the generation moved on.
TEST(HandleTable, FullTableRefusesAndReusedSlotsKeepOldHandlesStale)
{
    std::vector<Handle> taken;
    for (;;) {
        Handle handle = CreateHandle(HandleKind::Cursor, &marker);
        if (!handle)
            break;
        EXPECT_LT(handle, 0x80000000u);
        EXPECT_NE(handle & 0xFFFFu, 0u);
        taken.push_back(handle);
        ASSERT_LT(taken.size(), 100000u);
    }
    EXPECT_GT(taken.size(), 4000u);
    Handle released = taken.back();
    taken.pop_back();
    ReleaseHandle(released, HandleKind::Cursor);
    Handle again = CreateHandle(HandleKind::Cursor, &marker);
    ASSERT_NE(again, NoHandle);
    EXPECT_EQ(again & 0xFFFFu, released & 0xFFFFu);
    EXPECT_NE(again, released);
    EXPECT_EQ(LookUpHandle(released, HandleKind::Cursor), nullptr);
    EXPECT_EQ(CreateHandle(HandleKind::Cursor, &marker), NoHandle);
    taken.push_back(again);
    for (Handle handle : taken)
        EXPECT_EQ(ReleaseHandle(handle, HandleKind::Cursor), &marker);
}

// One slot cycled through far more generations than there are: the handles stay below the
// settings root and never equal the invalid handle.
TEST(HandleTable, GenerationsWrapBelowTheReservedValues)
{
    for (int i = 0; i < 20000 * 3; i++) {
        Handle handle = CreateHandle(HandleKind::Key, &marker);
        ASSERT_NE(handle, NoHandle);
        ASSERT_LT(handle, LocalMachineRoot);
        ASSERT_EQ(ReleaseHandle(handle, HandleKind::Key), &marker);
    }
}

TEST(HandleTable, SafeFromSeveralThreads)
{
    auto churn = [] {
        for (int i = 0; i < 20000; i++) {
            Handle handle = CreateHandle(HandleKind::File, &marker);
            ASSERT_NE(handle, NoHandle);
            ASSERT_EQ(LookUpHandle(handle, HandleKind::File), &marker);
            ASSERT_EQ(ReleaseHandle(handle, HandleKind::File), &marker);
            ASSERT_EQ(ReleaseHandle(handle, HandleKind::File), nullptr);
        }
    };
    std::thread first(churn), second(churn), third(churn);
    first.join();
    second.join();
    third.join();
}

}  // namespace

#include "TestDrawing.h"

namespace {

using HandlesThroughServices = DrawingTest;

// A deleted bitmap's handle stays refused after its slot has been handed to a brush.
TEST_F(HandlesThroughServices, StaleBitmapRefusedAfterItsSlotIsReused)
{
    ContextHandle context = CreateMemoryContext(NoHandle);
    BitmapHandle bitmap = CreateCompatibleBitmap(context, 4, 4);
    ASSERT_NE(bitmap, NoHandle);
    ASSERT_TRUE(DeleteDrawingObject(bitmap));
    BrushHandle reuser = NoHandle;
    for (int i = 0; i < 40000 && !reuser; i++) {
        BrushHandle brush = CreateSolidBrush(0xFFFFFF);
        ASSERT_NE(brush, NoHandle);
        if ((brush & 0xFFFFu) == (bitmap & 0xFFFFu))
            reuser = brush;
        else
            DeleteDrawingObject(brush);
    }
    ASSERT_NE(reuser, NoHandle);
    BitmapDescription description;
    EXPECT_EQ(GetObjectDescription(bitmap, sizeof description, &description), 0);
    EXPECT_EQ(SelectIntoContext(context, bitmap), NoHandle);
    EXPECT_FALSE(DeleteDrawingObject(bitmap));
    Rect rect = {0, 0, 1, 1};
    EXPECT_EQ(FillRectangle(context, &rect, reuser), 1);
    EXPECT_EQ(FillRectangle(context, &rect, bitmap), 0);
    EXPECT_TRUE(DeleteDrawingObject(reuser));
    DeleteMemoryContext(context);
}

// With the table full every service that makes a handle fails cleanly, and all work again once
// handles are given back.
TEST_F(HandlesThroughServices, FullTableMakesEveryCreatorFailCleanly)
{
    std::vector<BrushHandle> brushes;
    for (BrushHandle brush; (brush = CreateSolidBrush(0)) != NoHandle;)
        brushes.push_back(brush);
    EXPECT_GT(brushes.size(), 1000u);
    BitmapHeader16 header = {40, 8, 8, 1, 16, 3, 0, 0, 0, 0, 0, {0xF800, 0x07E0, 0x001F}};
    void* pixels = &header;
    FontDescription font = {};
    font.height = 12;
    EXPECT_EQ(CreateCompatibleBitmap(NoHandle, 8, 8), NoHandle);
    EXPECT_EQ(CreateDibSection(NoHandle, &header, RgbColoursUsage, &pixels, NoHandle, 0), NoHandle);
    EXPECT_EQ(pixels, nullptr);
    EXPECT_EQ(CreateMemoryContext(NoHandle), NoHandle);
    EXPECT_EQ(GetDrawingContext(NoHandle), NoHandle);
    EXPECT_EQ(CreateFontFrom(&font), NoHandle);
    EXPECT_EQ(StartThread(
                  nullptr, 0, [](void*) -> uint32_t { return 0; }, nullptr, 0, nullptr),
              NoHandle);
    // One slot free is not enough for a memory context and its starting bitmap.
    DeleteDrawingObject(brushes.back());
    brushes.pop_back();
    EXPECT_EQ(CreateMemoryContext(NoHandle), NoHandle);
    BrushHandle last = CreateSolidBrush(0);  // the slot it tried came back
    EXPECT_NE(last, NoHandle);
    brushes.push_back(last);
    for (BrushHandle brush : brushes)
        EXPECT_TRUE(DeleteDrawingObject(brush));
    ContextHandle context = CreateMemoryContext(NoHandle);
    EXPECT_NE(context, NoHandle);
    EXPECT_TRUE(DeleteMemoryContext(context));
}

}  // namespace
