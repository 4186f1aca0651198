// The embedded resources: every picture at its size, the icon with its alpha, the strings, and
// the properties the pages rely on when they copy and stretch the pictures.
#include "platform/Platform.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

namespace {

const ResourceEntry* Find(uint32_t kind, uint32_t identifier)
{
    const ResourceEntry* found = nullptr;
    for (int i = 0; i < programResourceCount; ++i) {
        const ResourceEntry& entry = programResources[i];
        if (entry.kind == kind && entry.identifier == identifier) {
            EXPECT_EQ(found, nullptr) << "resource " << identifier << " is listed twice";
            found = &entry;
        }
    }
    return found;
}

uint16_t Pixel(const ResourceEntry* picture, int x, int y)
{
    return picture->pixels[y * picture->width + x];
}

// Sum of the channel differences of two 20 x 20 faces of the button strip.
long FaceDifference(const ResourceEntry* strip, int first, int second)
{
    long total = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            uint16_t a = Pixel(strip, x, 20 * first + y), b = Pixel(strip, x, 20 * second + y);
            total += std::abs((a >> 11) - (b >> 11)) +
                     std::abs(((a >> 5) & 63) - ((b >> 5) & 63)) / 2 +
                     std::abs((a & 31) - (b & 31));
        }
    return total;
}

}  // namespace

TEST(ResourceTable, EveryPictureIsThereAtItsSize)
{
    struct Expected {
        uint32_t identifier;
        int width, height;
    };
    const Expected pictures[] = {{104, 64, 64}, {105, 64, 64}, {106, 20, 200}, {107, 20, 20},
                                 {109, 64, 64}, {110, 20, 20}, {111, 64, 64},  {112, 240, 320}};
    for (const Expected& expected : pictures) {
        const ResourceEntry* picture = Find(ResourceBitmap, expected.identifier);
        ASSERT_NE(picture, nullptr) << "picture " << expected.identifier;
        EXPECT_EQ(picture->width, expected.width) << "picture " << expected.identifier;
        EXPECT_EQ(picture->height, expected.height) << "picture " << expected.identifier;
        ASSERT_NE(picture->pixels, nullptr);
        std::set<uint16_t> colours(picture->pixels,
                                   picture->pixels + picture->width * picture->height);
        EXPECT_GT(colours.size(), 8u) << "picture " << expected.identifier << " is nearly flat";
    }
    EXPECT_EQ(Find(ResourceBitmap, 108), nullptr);
}

TEST(ResourceTable, IconHasTransparentAndOpaquePixels)
{
    const ResourceEntry* icon = Find(ResourceIcon, 101);
    ASSERT_NE(icon, nullptr);
    ASSERT_EQ(icon->width, 32);
    ASSERT_EQ(icon->height, 32);
    ASSERT_NE(icon->pixels, nullptr);
    ASSERT_NE(icon->alpha, nullptr);
    int transparent = 0, opaque = 0;
    for (int i = 0; i < 32 * 32; ++i) {
        transparent += icon->alpha[i] == 0;
        opaque += icon->alpha[i] == 255;
        if (icon->alpha[i] == 0) {
            EXPECT_EQ(icon->pixels[i], 0) << "pixel " << i;
        }
    }
    EXPECT_GT(transparent, 32);
    EXPECT_GT(opaque, 32 * 16);
}

// The icon again at each size a desktop asks for, for the window manager: each drawn at its
// size (not the 32 x 32 scaled), so each has its own share of see-through corners.
TEST(ResourceTable, IconImagesComeAtEveryDesktopSize)
{
    std::set<int> sizes;
    for (int i = 0; i < programResourceCount; ++i) {
        const ResourceEntry& image = programResources[i];
        if (image.kind != ResourceIconImage)
            continue;
        EXPECT_EQ(image.identifier, 101u);
        EXPECT_EQ(image.width, image.height);
        EXPECT_TRUE(sizes.insert(image.width).second) << image.width << " listed twice";
        ASSERT_NE(image.pixels, nullptr);
        ASSERT_NE(image.alpha, nullptr);
        int count = image.width * image.height, transparent = 0, opaque = 0;
        for (int p = 0; p < count; ++p) {
            transparent += image.alpha[p] == 0;
            opaque += image.alpha[p] == 255;
        }
        EXPECT_GT(transparent, count / 32) << image.width;
        EXPECT_GT(opaque, count / 2) << image.width;
    }
    EXPECT_EQ(sizes, (std::set<int>{16, 22, 24, 32, 48, 64, 128, 256}));
}

TEST(ResourceTable, StringsLoadByNumber)
{
    WideChar buffer[32];
    ASSERT_EQ(LoadStringResource(ProgramInstance(), 1, buffer, 32), 6);
    EXPECT_EQ(std::u16string(buffer), u"Viewer");
    ASSERT_EQ(LoadStringResource(ProgramInstance(), 3, buffer, 32), 6);
    EXPECT_EQ(std::u16string(buffer), u"VIEWER");
    EXPECT_EQ(LoadStringResource(ProgramInstance(), 2, buffer, 32), 0);
}

TEST(ResourceTable, TitleBarMiddleStretchesWithoutSeams)
{
    // The page stretches columns 2 to 17 across the bar: each row must be one colour there.
    const ResourceEntry* bar = Find(ResourceBitmap, 107);
    ASSERT_NE(bar, nullptr);
    for (int y = 0; y < 20; ++y)
        for (int x = 3; x < 18; ++x)
            EXPECT_EQ(Pixel(bar, x, y), Pixel(bar, 2, y)) << "row " << y << " column " << x;
    // Pale enough behind the dark-blue title: the middle rows are light.
    uint16_t middle = Pixel(bar, 10, 10);
    EXPECT_GT(middle >> 11, 20);
    EXPECT_GT((middle >> 5) & 63, 40);
}

TEST(ResourceTable, TileFrameHasItsBoxBlackAndFrameAround)
{
    const ResourceEntry* frame = Find(ResourceBitmap, 111);
    ASSERT_NE(frame, nullptr);
    for (int y = 5; y < 59; ++y)
        for (int x = 5; x < 59; ++x)
            ASSERT_EQ(Pixel(frame, x, y), 0) << x << "," << y;
    for (int i = 0; i < 64; ++i) {
        EXPECT_NE(Pixel(frame, i, 2), 0);
        EXPECT_NE(Pixel(frame, 2, i), 0);
        EXPECT_NE(Pixel(frame, i, 61), 0);
        EXPECT_NE(Pixel(frame, 61, i), 0);
    }
}

TEST(ResourceTable, ButtonFacesAreDistinctAndHighlightsStandOut)
{
    const ResourceEntry* strip = Find(ResourceBitmap, 106);
    ASSERT_NE(strip, nullptr);
    // Every glyph face differs from the blank face 5 and from every other face.
    for (int a = 0; a < 10; ++a)
        for (int b = a + 1; b < 10; ++b)
            EXPECT_GT(FaceDifference(strip, a, b), 100) << "faces " << a << " and " << b;
    // A highlighted face differs from its plain one over most of its area, not just in the glyph.
    EXPECT_GT(FaceDifference(strip, 6, 7), 20 * 20 * 10);
    EXPECT_GT(FaceDifference(strip, 8, 9), 20 * 20 * 10);
}
