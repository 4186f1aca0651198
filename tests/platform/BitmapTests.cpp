// Bitmaps, sections and contexts: layouts, descriptions, selection and deletion.
#include "TestDrawing.h"

#include <atomic>
#include <cstring>
#include <thread>

namespace {

// Builds a valid 5-6-5 header field by field, without calling FillBitmapHeader16, so that the two
// can be checked against each other. A negative height is kept as given and asks for a top-down
// section.
BitmapHeader16 SectionHeader(int width, int height)
{
    BitmapHeader16 header = {};
    header.headerSize = 40;
    header.width = width;
    header.height = height;
    header.planes = 1;
    header.bitsPerPixel = 16;
    header.compression = 3;
    // Rows are padded to an even number of two-byte pixels, and the sign of the height does not
    // count: 53 x 4 gives 54 * 4 * 2 = 432 bytes.
    header.imageSize = uint32_t((width + 1) / 2 * 2 * (height < 0 ? -height : height) * 2);
    header.xPixelsPerMetre = 3780;
    header.yPixelsPerMetre = 3780;
    header.coloursUsed = 3;
    header.masks[0] = 0xF800;
    header.masks[1] = 0x07E0;
    header.masks[2] = 0x001F;
    return header;
}

using Bitmaps = DrawingTest;

// The one header both decoders fill is the header the device takes, written out above; sizes
// that cannot be a section are refused.
TEST(BitmapHeader, FilledHeaderIsTheSectionHeader)
{
    // The sizes cover odd and even widths and a large area that still fits: 40001 x 20000 needs
    // 40002 * 20000 * 2 = 1,600,080,000 bytes, below 2^31.
    const int sizes[][2] = {{1, 1}, {53, 4}, {54, 40}, {5120, 5120}, {40001, 20000}};
    for (const auto& size : sizes) {
        BitmapHeader16 filled;
        // The junk fill makes a field that FillBitmapHeader16 leaves unset show up in the memcmp.
        memset(&filled, 0xA5, sizeof filled);
        ASSERT_TRUE(FillBitmapHeader16(&filled, size[0], size[1])) << size[0] << "x" << size[1];
        BitmapHeader16 expected = SectionHeader(size[0], size[1]);
        EXPECT_EQ(memcmp(&filled, &expected, sizeof filled), 0) << size[0] << "x" << size[1];
    }
    // The last size needs 65536 * 32768 * 2 = 2^32 bytes, one more than a 32-bit size can hold.
    // Negative heights are refused here, although CreateDibSection itself accepts them for
    // top-down sections.
    const int refused[][2] = {{0, 1}, {1, 0}, {-2, 3}, {3, -2}, {65536, 32768}};
    for (const auto& size : refused) {
        BitmapHeader16 header;
        EXPECT_FALSE(FillBitmapHeader16(&header, size[0], size[1])) << size[0] << "x" << size[1];
    }
}

// A bottom-up section of odd width: rows of whole 32-bit words, picture row y in memory row
// height - 1 - y, zero-filled, and described with its row length.
TEST_F(Bitmaps, SectionLayoutMatchesItsHeader)
{
    BitmapHeader16 header = SectionHeader(53, 4);
    void* pixels = nullptr;
    ContextHandle screen = GetDrawingContext(NoHandle);
    BitmapHandle section = CreateDibSection(screen, &header, RgbColoursUsage, &pixels, NoHandle, 0);
    // The context goes before the section is used, so the checks below also show that the section
    // does not depend on it.
    ReleaseDrawingContext(NoHandle, screen);
    ASSERT_NE(section, NoHandle);
    ASSERT_NE(pixels, nullptr);
    uint16_t* memory = static_cast<uint16_t*>(pixels);
    // Counts 54 pixels a row, so the padding pixel after the 53 visible ones must be zero too.
    for (int i = 0; i < 54 * 4; i++)
        ASSERT_EQ(memory[i], 0) << i;

    BitmapDescription description = {};
    EXPECT_EQ(GetObjectDescription(section, sizeof description, &description),
              int(sizeof description));
    EXPECT_EQ(description.type, 0);
    EXPECT_EQ(description.width, 53);
    EXPECT_EQ(description.height, 4);
    EXPECT_EQ(description.bytesPerRow, 108);
    EXPECT_EQ(description.planes, 1);
    EXPECT_EQ(description.bitsPerPixel, 16);
    EXPECT_EQ(description.pixels, pixels);
    // A buffer one byte too small gets 0, not a partial description.
    EXPECT_EQ(GetObjectDescription(section, sizeof description - 1, &description), 0);

    // Picture row 0 is the last memory row.
    memory[3 * 54 + 7] = 0x1234;
    ContextHandle context = CreateMemoryContext(NoHandle);
    SelectIntoContext(context, section);
    EXPECT_EQ(PixelOf(context, 7, 0), 0x1234);
    // The context goes first, because a bitmap that is still selected cannot be deleted.
    DeleteMemoryContext(context);
    EXPECT_TRUE(DeleteDrawingObject(section));
}

TEST_F(Bitmaps, TopDownSectionWhenHeightIsNegative)
{
    BitmapHeader16 header = SectionHeader(3, -2);
    void* pixels = nullptr;
    BitmapHandle section =
        CreateDibSection(NoHandle, &header, RgbColoursUsage, &pixels, NoHandle, 0);
    ASSERT_NE(section, NoHandle);
    // Three pixels are padded to four, so this is memory row 1, column 2. Read back as picture row
    // 1, it shows the rows are not flipped; in a bottom-up section of two rows it would be row 0.
    static_cast<uint16_t*>(pixels)[1 * 4 + 2] = 0x0042;
    ContextHandle context = CreateMemoryContext(NoHandle);
    SelectIntoContext(context, section);
    EXPECT_EQ(PixelOf(context, 2, 1), 0x0042);
    DeleteMemoryContext(context);
    DeleteDrawingObject(section);
}

TEST_F(Bitmaps, RefusesHeadersThatAreNotOursAndAbsurdSizes)
{
    // Each case spoils an otherwise valid 8 x 8 header, so a refusal can be put down to the change
    // it names. The most negative height is there because its absolute value does not fit in 32
    // bits.
    struct Case {
        const char* what;
        void (*change)(BitmapHeader16*);
    } cases[] = {
        {"24 bits", [](BitmapHeader16* h) { h->bitsPerPixel = 24; }},
        {"no bit fields", [](BitmapHeader16* h) { h->compression = 0; }},
        {"555 masks", [](BitmapHeader16* h) { h->masks[0] = 0x7C00; }},
        {"header size", [](BitmapHeader16* h) { h->headerSize = 12; }},
        {"two planes", [](BitmapHeader16* h) { h->planes = 2; }},
        {"zero width", [](BitmapHeader16* h) { h->width = 0; }},
        {"negative width", [](BitmapHeader16* h) { h->width = -5; }},
        {"zero height", [](BitmapHeader16* h) { h->height = 0; }},
        {"huge",
         [](BitmapHeader16* h) {
             // The area is 2^60 pixels, which a 32-bit product would wrap to 0.
             h->width = 1 << 30;
             h->height = 1 << 30;
         }},
        {"most negative height", [](BitmapHeader16* h) { h->height = INT32_MIN; }},
        {"area beyond memory",
         [](BitmapHeader16* h) {
             // Either side is modest, but the pixels would take 60000 * 60000 * 2 = 7,200,000,000
             // bytes, more than 32 bits can count.
             h->width = 60000;
             h->height = 60000;
         }},
    };
    for (const Case& c : cases) {
        BitmapHeader16 header = SectionHeader(8, 8);
        c.change(&header);
        // Starts as a non-null pointer, so that the null check proves the failed call cleared it.
        void* pixels = &header;
        EXPECT_EQ(CreateDibSection(NoHandle, &header, RgbColoursUsage, &pixels, NoHandle, 0),
                  NoHandle)
            << c.what;
        EXPECT_EQ(pixels, nullptr) << c.what;
    }
    EXPECT_EQ(CreateCompatibleBitmap(NoHandle, 0, 5), NoHandle);
    EXPECT_EQ(CreateCompatibleBitmap(NoHandle, 5, -1), NoHandle);
    EXPECT_EQ(CreateCompatibleBitmap(NoHandle, 1 << 20, 1 << 20), NoHandle);
}

TEST_F(Bitmaps, CompatibleBitmapIsZeroedAndTopRowFirst)
{
    BitmapHandle bitmap;
    ContextHandle context = MemoryWith(5, 3, &bitmap);
    BitmapDescription description = {};
    ASSERT_NE(GetObjectDescription(bitmap, sizeof description, &description), 0);
    EXPECT_EQ(description.width, 5);
    EXPECT_EQ(description.height, 3);
    // Five pixels take exactly 10 bytes: unlike a section, a compatible bitmap does not pad its
    // rows to 32-bit words.
    EXPECT_EQ(description.bytesPerRow, 10);
    const uint16_t* memory = static_cast<const uint16_t*>(description.pixels);
    for (int i = 0; i < 15; i++)
        EXPECT_EQ(memory[i], 0);
    // PixelOf gives a reference, so this writes into the bitmap. Row 2 turns up at index 2 * 5 + 1
    // = 11 through the pointer fetched earlier, which shows that the description exposes the live
    // pixels and that row 0 comes first.
    PixelOf(context, 1, 2) = 7;
    EXPECT_EQ(memory[2 * 5 + 1], 7);
    DeleteMemoryContext(context);
    EXPECT_TRUE(DeleteDrawingObject(bitmap));
}

// A new memory context holds a 1x1 bitmap, handed back by the first selection; a bitmap in use
// cannot be deleted until it is selected out or its context goes.
TEST_F(Bitmaps, SelectionReturnsThePreviousObjectAndGuardsDeletion)
{
    ContextHandle context = CreateMemoryContext(NoHandle);
    ASSERT_NE(context, NoHandle);
    BitmapHandle first = CreateCompatibleBitmap(context, 4, 4);
    BitmapHandle second = CreateCompatibleBitmap(context, 6, 6);
    BitmapHandle starting = SelectIntoContext(context, first);
    ASSERT_NE(starting, NoHandle);
    BitmapDescription description = {};
    ASSERT_NE(GetObjectDescription(starting, sizeof description, &description), 0);
    EXPECT_EQ(description.width, 1);
    EXPECT_EQ(description.height, 1);

    EXPECT_FALSE(DeleteDrawingObject(first));
    // Selecting the second bitmap hands back the first and ends its use, so the deletion refused
    // just above now succeeds, once.
    EXPECT_EQ(SelectIntoContext(context, second), first);
    EXPECT_TRUE(DeleteDrawingObject(first));
    EXPECT_FALSE(DeleteDrawingObject(first));
    EXPECT_EQ(SelectIntoContext(context, first), NoHandle);  // stale
    // The refused selection must leave the context as it was, still drawing on the 6 x 6 bitmap.
    EXPECT_EQ(SurfaceOfContext(context)->width, 6);

    BrushHandle brush = CreateSolidBrush(0);
    // NoHandle here means that no brush was selected before, not that the call failed; the next
    // selection proves it by handing the brush back.
    EXPECT_EQ(SelectIntoContext(context, brush), NoHandle);
    EXPECT_EQ(SelectIntoContext(context, brush), brush);
    // The brush is still selected at this point: the guard against deletion holds for bitmaps, not
    // for brushes.
    EXPECT_TRUE(DeleteDrawingObject(brush));

    EXPECT_FALSE(DeleteDrawingObject(second));
    // Deleting the context releases its bitmap, so the second one can be deleted afterwards. The
    // dead context then has no surface.
    EXPECT_TRUE(DeleteMemoryContext(context));
    EXPECT_FALSE(DeleteMemoryContext(context));
    EXPECT_TRUE(DeleteDrawingObject(second));
    EXPECT_EQ(SurfaceOfContext(context), nullptr);
}

TEST_F(Bitmaps, ScreenContextsDrawIntoTheFramebuffer)
{
    ContextHandle screen = GetDrawingContext(NoHandle);
    ASSERT_NE(screen, NoHandle);
    EXPECT_EQ(GetDeviceCapability(screen, CapabilityBitsPerPixel), 16);
    EXPECT_EQ(GetDeviceCapability(screen, CapabilityWidth), 240);
    EXPECT_EQ(GetDeviceCapability(screen, CapabilityHeight), 320);
    Surface* surface = SurfaceOfContext(screen);
    ASSERT_NE(surface, nullptr);
    Bitmap* framebuffer = static_cast<Bitmap*>(LookUpHandle(device.screen, HandleKind::Bitmap));
    // The same address, not equal contents: drawing through a screen context goes straight into
    // the framebuffer.
    EXPECT_EQ(surface, &framebuffer->surface);
    // The framebuffer is neither selectable nor deletable.
    ContextHandle memory = CreateMemoryContext(screen);
    EXPECT_EQ(SelectIntoContext(memory, device.screen), NoHandle);
    EXPECT_FALSE(DeleteDrawingObject(device.screen));
    // The two kinds of context end in different ways: a memory context is deleted and cannot be
    // released, a screen context is released and cannot be deleted. A second release returns 0.
    EXPECT_EQ(ReleaseDrawingContext(NoHandle, memory), 0);
    EXPECT_TRUE(DeleteMemoryContext(memory));
    EXPECT_FALSE(DeleteMemoryContext(screen));
    EXPECT_EQ(ReleaseDrawingContext(NoHandle, screen), 1);
    EXPECT_EQ(ReleaseDrawingContext(NoHandle, screen), 0);
}

TEST(Colours, PixelFromColourCutsWithoutRounding)
{
    EXPECT_EQ(PixelFromColour(0xFFFFFF), 0xFFFF);
    EXPECT_EQ(PixelFromColour(0x000000), 0x0000);
    // Colours carry red in the low byte and blue in the high one, while the pixel has red in its
    // top bits.
    EXPECT_EQ(PixelFromColour(0x0000FF), 0xF800);  // red
    EXPECT_EQ(PixelFromColour(0x00FF00), 0x07E0);  // green
    EXPECT_EQ(PixelFromColour(0xFF0000), 0x001F);  // blue
    EXPECT_EQ(PixelFromColour(0x800000), 0x0010);  // the caption colour
    // These are the largest channel values that cut to zero: 7 >> 3 for red and blue, 3 >> 2 for
    // green. Rounding to the nearest step would make all three 1.
    EXPECT_EQ(PixelFromColour(0x070307), 0x0000);
}

}  // namespace

namespace {

// CountPresent goes into the host table as a plain function and can capture nothing, so the count
// lives here and the test resets it before use.
int presents = 0;
void CountPresent(const Surface*)
{
    presents++;
}

// Drawing on the screen context is shown at once; drawing elsewhere waits for a paint.
TEST_F(Bitmaps, ScreenContextDrawingIsPresentedAtOnce)
{
    const HostOps* real = host;
    // The other operations stay the real ones; only present is replaced. The table is a local, so
    // host must point back to the real one before the test returns.
    HostOps counting = *real;
    counting.present = CountPresent;
    host = &counting;
    presents = 0;
    ContextHandle screen = GetDrawingContext(NoHandle);
    ContextHandle memory = MemoryWith(10, 10);
    BrushHandle brush = CreateSolidBrush(0);
    Rect rect = {0, 0, 5, 5};
    FillRectangle(memory, &rect, brush);
    // The screen is only the source here, and reading from it must not count as drawing on it.
    BlockTransfer(memory, 0, 0, 5, 5, screen, 0, 0, SourceCopy);
    EXPECT_EQ(presents, 0);
    FillRectangle(screen, &rect, brush);
    EXPECT_EQ(presents, 1);
    BlockTransfer(screen, 0, 0, 5, 5, memory, 0, 0, SourceCopy);
    StretchTransfer(screen, 0, 0, 10, 10, memory, 0, 0, 5, 5, SourceCopy);
    Rect box = {0, 0, 100, 20};
    DrawTextInRectangle(screen, u"Loading", -1, &box, TextNoPrefix);
    // One present from the fill above, then one each for the block transfer, the stretch and the
    // text: the whole string is shown once, not letter by letter.
    EXPECT_EQ(presents, 4);
    ReleaseDrawingContext(NoHandle, screen);
    DeleteDrawingObject(brush);
    host = real;
}

// A worker makes, describes and deletes sections through a screen context of its own while the
// user-interface thread selects and copies its own bitmaps.
TEST_F(Bitmaps, SectionsFromAnotherThread)
{
    std::atomic<bool> failed{false};
    std::thread worker([&] {
        BitmapHeader16 header = SectionHeader(54, 40);
        for (int i = 0; i < 300; i++) {
            ContextHandle screen = GetDrawingContext(NoHandle);
            void* pixels = nullptr;
            BitmapHandle section =
                CreateDibSection(screen, &header, RgbColoursUsage, &pixels, NoHandle, 0);
            ReleaseDrawingContext(NoHandle, screen);
            BitmapDescription description = {};
            // The order matters: the section must exist, be described and be deleted, and a second
            // deletion must then fail. That last check also catches a stale handle coming to name
            // a bitmap the other thread has just made.
            if (!section || !GetObjectDescription(section, sizeof description, &description) ||
                !DeleteDrawingObject(section) || DeleteDrawingObject(section))
                failed = true;
        }
    });
    ContextHandle source = MemoryWith(64, 64);
    ContextHandle target = MemoryWith(64, 64);
    for (int i = 0; i < 300; i++) {
        BitmapHandle other = CreateCompatibleBitmap(target, 64, 64);
        BitmapHandle previous = SelectIntoContext(target, other);
        BlockTransfer(target, 0, 0, 64, 64, source, 0, 0, SourceCopy);
        // Puts the earlier bitmap back so that the new one is no longer in use and can be deleted;
        // otherwise the deletion would be refused.
        SelectIntoContext(target, previous);
        EXPECT_TRUE(DeleteDrawingObject(other));
    }
    // The join comes before the flag is read, so the worker's last rounds count. It must also come
    // before the test returns, since the worker uses the flag by reference and destroying a
    // joinable std::thread ends the program.
    worker.join();
    EXPECT_FALSE(failed);
}

}  // namespace
