// Block and stretching transfers and fills between memory bitmaps, bottom-up sections and the
// screen: what is copied, what is clipped, and what is left as it was.
#include "TestDrawing.h"

namespace {

constexpr uint16_t Untouched = 0xBEEF;

using Transfers = DrawingTest;

// A source 8x6 with a pattern; the destination 10x10 starts as Untouched everywhere.
TEST_F(Transfers, BlockTransferCopiesAndClipsToBothSurfaces)
{
    struct Case {
        const char* what;
        int x, y, width, height, sourceX, sourceY;
    } cases[] = {
        {"inside", 1, 2, 5, 3, 2, 1},
        {"past the right and bottom of the destination", 7, 8, 8, 6, 0, 0},
        {"negative destination", -3, -2, 8, 6, 0, 0},
        {"source rectangle past the source's right and bottom", 0, 0, 10, 10, 4, 3},
        {"source rectangle before the source's left and top", 2, 2, 6, 6, -2, -3},
        {"entirely outside", 20, 0, 5, 5, 0, 0},
    };
    for (const Case& c : cases) {
        ContextHandle source = MemoryWith(8, 6);
        ContextHandle target = MemoryWith(10, 10);
        Pattern(source);
        Paint(target, Untouched);
        ASSERT_TRUE(BlockTransfer(target, c.x, c.y, c.width, c.height, source, c.sourceX, c.sourceY,
                                  SourceCopy))
            << c.what;
        for (int y = 0; y < 10; y++) {
            for (int x = 0; x < 10; x++) {
                int i = x - c.x, j = y - c.y;
                int sx = c.sourceX + i, sy = c.sourceY + j;
                bool copied = i >= 0 && i < c.width && j >= 0 && j < c.height && sx >= 0 &&
                              sx < 8 && sy >= 0 && sy < 6;
                uint16_t expected = copied ? uint16_t(sy * 256 + sx + 1) : Untouched;
                ASSERT_EQ(PixelOf(target, x, y), expected) << c.what << " at " << x << "," << y;
            }
        }
    }
}

TEST_F(Transfers, RefusesOtherRasterOperationsNegativeSizesAndStaleContexts)
{
    ContextHandle source = MemoryWith(4, 4);
    ContextHandle target = MemoryWith(4, 4);
    Pattern(source);
    Paint(target, Untouched);
    EXPECT_FALSE(BlockTransfer(target, 0, 0, 4, 4, source, 0, 0, 0x00EE0086));
    EXPECT_FALSE(BlockTransfer(target, 0, 0, -4, 4, source, 0, 0, SourceCopy));
    EXPECT_FALSE(StretchTransfer(target, 0, 0, 4, 4, source, 0, 0, 2, -2, SourceCopy));
    EXPECT_FALSE(StretchTransfer(target, 0, 0, -4, 4, source, 0, 0, 2, 2, SourceCopy));
    EXPECT_FALSE(StretchTransfer(target, 0, 0, 4, 4, source, 0, 0, 2, 2, 0x00330008));
    EXPECT_TRUE(BlockTransfer(target, 0, 0, 0, 0, source, 0, 0, SourceCopy));
    DeleteMemoryContext(source);
    EXPECT_FALSE(BlockTransfer(target, 0, 0, 4, 4, source, 0, 0, SourceCopy));
    EXPECT_EQ(PixelOf(target, 0, 0), Untouched);
}

// Within one bitmap, moving a block down or up by overlapping rows copies the original rows.
TEST_F(Transfers, OverlappingCopyWithinOneBitmap)
{
    for (int shift : {2, -2}) {
        ContextHandle context = MemoryWith(6, 8);
        Pattern(context);
        ASSERT_TRUE(BlockTransfer(context, 1, 2 + shift, 4, 4, context, 0, 2, SourceCopy));
        for (int j = 0; j < 4; j++)
            for (int i = 0; i < 4; i++)
                ASSERT_EQ(PixelOf(context, 1 + i, 2 + shift + j), uint16_t((2 + j) * 256 + i + 1))
                    << shift;
    }
}

// A bottom-up section drawn to the screen and back: rows land the right way up.
TEST_F(Transfers, BottomUpSectionsToAndFromTheScreen)
{
    BitmapHeader16 header = {40, 5, 3, 1, 16, 3, 0, 0, 0, 0, 0, {0xF800, 0x07E0, 0x001F}};
    void* pixels = nullptr;
    BitmapHandle section =
        CreateDibSection(NoHandle, &header, RgbColoursUsage, &pixels, NoHandle, 0);
    ASSERT_NE(section, NoHandle);
    uint16_t* memory = static_cast<uint16_t*>(pixels);
    for (int row = 0; row < 3; row++)
        for (int x = 0; x < 5; x++)
            memory[row * 6 + x] = uint16_t((2 - row) * 16 + x);  // row 0 = top
    ContextHandle holder = CreateMemoryContext(NoHandle);
    SelectIntoContext(holder, section);
    ContextHandle screen = GetDrawingContext(NoHandle);
    ASSERT_TRUE(BlockTransfer(screen, 100, 200, 5, 3, holder, 0, 0, SourceCopy));
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 5; x++)
            EXPECT_EQ(PixelOf(screen, 100 + x, 200 + y), y * 16 + x);

    // Back from the screen into a second section, shifted by one row.
    void* otherPixels = nullptr;
    BitmapHandle other =
        CreateDibSection(NoHandle, &header, RgbColoursUsage, &otherPixels, NoHandle, 0);
    ContextHandle otherHolder = CreateMemoryContext(NoHandle);
    SelectIntoContext(otherHolder, other);
    ASSERT_TRUE(BlockTransfer(otherHolder, 0, 1, 5, 3, screen, 100, 200, SourceCopy));
    uint16_t* otherMemory = static_cast<uint16_t*>(otherPixels);
    for (int x = 0; x < 5; x++) {
        EXPECT_EQ(otherMemory[2 * 6 + x], 0);       // picture row 0 untouched
        EXPECT_EQ(otherMemory[1 * 6 + x], x);       // picture row 1 = screen row 200
        EXPECT_EQ(otherMemory[0 * 6 + x], 16 + x);  // picture row 2 = screen row 201
        EXPECT_EQ(otherMemory[2 * 6 + 5], 0);       // the padding pixel is never written
    }
    ReleaseDrawingContext(NoHandle, screen);
    DeleteMemoryContext(holder);
    DeleteMemoryContext(otherHolder);
    EXPECT_TRUE(DeleteDrawingObject(section));
    EXPECT_TRUE(DeleteDrawingObject(other));
}

// Each destination pixel takes the source pixel nearest its centre.
TEST_F(Transfers, StretchSamplesNearestPixels)
{
    ContextHandle source = MemoryWith(48, 48);
    Pattern(source);
    // Enlarging 3 columns by 4: every source pixel repeated four times.
    ContextHandle big = MemoryWith(12, 8);
    Paint(big, Untouched);
    ASSERT_TRUE(StretchTransfer(big, 0, 0, 12, 8, source, 5, 7, 3, 2, SourceCopy));
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 12; x++)
            ASSERT_EQ(PixelOf(big, x, y), uint16_t((7 + y / 4) * 256 + 5 + x / 4 + 1));
    // Reducing 48 by 24: the middle pixel (12) of each run of 24.
    ContextHandle small = MemoryWith(2, 2);
    ASSERT_TRUE(StretchTransfer(small, 0, 0, 2, 2, source, 0, 0, 48, 48, SourceCopy));
    EXPECT_EQ(PixelOf(small, 0, 0), uint16_t(12 * 256 + 12 + 1));
    EXPECT_EQ(PixelOf(small, 1, 0), uint16_t(12 * 256 + 36 + 1));
    EXPECT_EQ(PixelOf(small, 1, 1), uint16_t(36 * 256 + 36 + 1));
    // Three source pixels onto two: columns (2i+1)*3/4 = 0 and 2.
    ContextHandle odd = MemoryWith(2, 1);
    ASSERT_TRUE(StretchTransfer(odd, 0, 0, 2, 1, source, 10, 0, 3, 1, SourceCopy));
    EXPECT_EQ(PixelOf(odd, 0, 0), uint16_t(10 + 1));
    EXPECT_EQ(PixelOf(odd, 1, 0), uint16_t(12 + 1));
}

// A stretch whose source runs past the picture (as when panning at a zoom) copies the part that
// maps inside it and leaves the rest; the destination is clipped to its bitmap.
TEST_F(Transfers, StretchWithPartialSourceAndClippedDestination)
{
    ContextHandle source = MemoryWith(10, 10);
    Pattern(source);
    ContextHandle target = MemoryWith(16, 16);
    Paint(target, Untouched);
    // Source (6, -2) size 8x8 at 2/1 onto (-4, 0) size 16x16: columns 6..9 exist (i = 0..7
    // map to 6 + i/2), rows 0..5 exist (j = 4..15 map to -2 + j/2).
    ASSERT_TRUE(StretchTransfer(target, -4, 0, 16, 16, source, 6, -2, 8, 8, SourceCopy));
    for (int y = 0; y < 16; y++) {
        for (int x = 0; x < 16; x++) {
            int i = x + 4;
            int sx = 6 + i / 2, sy = -2 + y / 2;
            bool copied = sx < 10 && sy >= 0;
            uint16_t expected = copied ? uint16_t(sy * 256 + sx + 1) : Untouched;
            ASSERT_EQ(PixelOf(target, x, y), expected) << x << "," << y;
        }
    }
}

TEST_F(Transfers, StretchFromABottomUpSection)
{
    BitmapHeader16 header = {40, 4, 4, 1, 16, 3, 0, 0, 0, 0, 0, {0xF800, 0x07E0, 0x001F}};
    void* pixels = nullptr;
    BitmapHandle section =
        CreateDibSection(NoHandle, &header, RgbColoursUsage, &pixels, NoHandle, 0);
    ContextHandle holder = CreateMemoryContext(NoHandle);
    SelectIntoContext(holder, section);
    Pattern(holder);
    ContextHandle target = MemoryWith(2, 2);
    ASSERT_TRUE(StretchTransfer(target, 0, 0, 2, 2, holder, 0, 0, 4, 4, SourceCopy));
    EXPECT_EQ(PixelOf(target, 0, 0), uint16_t(1 * 256 + 1 + 1));
    EXPECT_EQ(PixelOf(target, 1, 1), uint16_t(3 * 256 + 3 + 1));
    DeleteMemoryContext(holder);
    DeleteDrawingObject(section);
}

TEST_F(Transfers, FillExcludesRightAndBottomAndClips)
{
    ContextHandle context = MemoryWith(6, 6);
    Paint(context, Untouched);
    BrushHandle white = CreateSolidBrush(0xFFFFFF);
    Rect rect = {-2, 3, 2, 9};
    EXPECT_NE(FillRectangle(context, &rect, white), 0);
    for (int y = 0; y < 6; y++)
        for (int x = 0; x < 6; x++)
            ASSERT_EQ(PixelOf(context, x, y), x < 2 && y >= 3 ? 0xFFFF : Untouched)
                << x << "," << y;
    Rect empty = {4, 4, 4, 6};
    EXPECT_NE(FillRectangle(context, &empty, white), 0);
    EXPECT_EQ(PixelOf(context, 4, 4), Untouched);
    EXPECT_TRUE(DeleteDrawingObject(white));
    EXPECT_EQ(FillRectangle(context, &rect, white), 0);
}

}  // namespace
