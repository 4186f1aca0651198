// Helpers for the drawing tests: a headless device without a script, and bitmaps in a memory
// context whose pixels the tests read and write directly.
#pragma once

#include "platform/Internal.h"

#include <gtest/gtest.h>

class DrawingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DeviceOptions options = {};
        options.headless = true;
        ASSERT_TRUE(OpenDevice(&options));
    }
    void TearDown() override { CloseDevice(); }

    // A memory context with a new width x height compatible bitmap selected.
    ContextHandle MemoryWith(int width, int height, BitmapHandle* bitmap = nullptr)
    {
        ContextHandle context = CreateMemoryContext(NoHandle);
        BitmapHandle made = CreateCompatibleBitmap(context, width, height);
        EXPECT_NE(SelectIntoContext(context, made), NoHandle);
        if (bitmap)
            *bitmap = made;
        return context;
    }
};

inline uint16_t& PixelOf(ContextHandle context, int x, int y)
{
    Surface* surface = SurfaceOfContext(context);
    return surface->top[int64_t(y) * surface->rowStep + x];
}

// Every pixel of a context gets a value made from its position.
inline void Pattern(ContextHandle context)
{
    Surface* surface = SurfaceOfContext(context);
    for (int y = 0; y < surface->height; y++)
        for (int x = 0; x < surface->width; x++)
            PixelOf(context, x, y) = uint16_t(y * 256 + x + 1);
}

inline void Paint(ContextHandle context, uint16_t value)
{
    Surface* surface = SurfaceOfContext(context);
    for (int y = 0; y < surface->height; y++)
        for (int x = 0; x < surface->width; x++)
            PixelOf(context, x, y) = value;
}
