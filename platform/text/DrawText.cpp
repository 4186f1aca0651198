// The text box: measuring, or drawing the laid-out lines clipped to the rectangle, in the
// context's text colour, over a transparent or an opaque (white) background.
#include "platform/text/Font.h"
#include "platform/text/TextLayout.h"

#include <algorithm>
#include <vector>

namespace {

// Lays a text out once, then either writes the measured size back into the caller's rectangle or
// paints the visible lines as 5-6-5 pixels. Painting narrows step by step: the rectangle and
// surface give one clip, lines outside it are skipped, each line is walked run by run in visual
// order, and glyphs are blended pixel by pixel. Colour and background mode are kept in the drawing
// context, so they must be set before the drawing call that should use them.
constexpr uint16_t OpaqueBackground = 0xFFFF;

// Right and bottom are exclusive. The clip must lie within the surface, because the pixel writers
// below check no other bounds.
struct Clip {
    int left;
    int top;
    int right;
    int bottom;
};

// Coverage 0..255 of `colour` over the pixel, channel by channel in 5-6-5.
uint16_t Blend(uint16_t below, uint16_t colour, int coverage)
{
    int red = below >> 11, green = (below >> 5) & 0x3F, blue = below & 0x1F;
    int toRed = colour >> 11, toGreen = (colour >> 5) & 0x3F, toBlue = colour & 0x1F;
    // The division drops the fraction towards the old value, so a channel never passes its target.
    // Black at coverage 128 over white gives red 31 + (-3968 / 255) = 31 - 15 = 16.
    red += ((toRed - red) * coverage) / 255;
    green += ((toGreen - green) * coverage) / 255;
    blue += ((toBlue - blue) * coverage) / 255;
    return uint16_t(red << 11 | green << 5 | blue);
}

void FillSpan(Surface* surface, const Clip& clip, int left, int top, int right, int bottom,
              uint16_t pixel)
{
    left = std::max(left, clip.left);
    top = std::max(top, clip.top);
    right = std::min(right, clip.right);
    bottom = std::min(bottom, clip.bottom);
    for (int y = top; y < bottom; y++) {
        // The step counts pixels, not bytes; the product is taken in 64 bits so that it cannot
        // overflow an int.
        uint16_t* row = surface->top + int64_t(y) * surface->rowStep;
        for (int x = left; x < right; x++)
            row[x] = pixel;
    }
}

// Colour 0..255 per channel, premultiplied by alpha, over the pixel; the result cut to 5-6-5.
uint16_t BlendColour(uint16_t below, const uint8_t* colour)
{
    int red = (below >> 11) * 255 / 31, green = ((below >> 5) & 0x3F) * 255 / 63;
    int blue = (below & 0x1F) * 255 / 31;
    int clear = 255 - colour[3];
    // The glyph's channel is added unscaled because it already carries its alpha. Half-clear red
    // (128, 0, 0, 128) over white gives red 128 + 127 = 255 and green 0 + 127.
    red = colour[0] + (red * clear + 127) / 255;
    green = colour[1] + (green * clear + 127) / 255;
    blue = colour[2] + (blue * clear + 127) / 255;
    // The cap matters when a channel exceeds its alpha: a sum of 256 would otherwise spill out of
    // its bit field.
    return uint16_t((std::min(red, 255) >> 3) << 11 | (std::min(green, 255) >> 2) << 5 |
                    std::min(blue, 255) >> 3);
}

void DrawGlyph(Surface* surface, const Clip& clip, const Glyph* glyph, int x, int y,
               uint16_t colour)
{
    if (!glyph->coverage && !glyph->colour)
        return;
    int left = std::max(x, clip.left);
    int top = std::max(y, clip.top);
    int right = std::min(x + glyph->width, clip.right);
    int bottom = std::min(y + glyph->rows, clip.bottom);
    for (int py = top; py < bottom; py++) {
        uint16_t* row = surface->top + int64_t(py) * surface->rowStep;
        if (glyph->colour) {
            // Taking x off here lets the surface column px index the glyph directly. With x = 10
            // and width 8, row 2 starts at 16 - 10 = 6, so px = 10 reads pixel 16, the first of
            // that row.
            const uint8_t* pixels = glyph->colour + (int64_t(py - y) * glyph->width - x) * 4;
            for (int px = left; px < right; px++)
                if (pixels[px * 4 + 3])
                    row[px] = BlendColour(row[px], pixels + px * 4);
            continue;
        }
        const uint8_t* cover = glyph->coverage + int64_t(py - y) * glyph->width - x;
        for (int px = left; px < right; px++) {
            int coverage = cover[px];
            if (coverage == 255)
                row[px] = colour;
            else if (coverage)
                row[px] = Blend(row[px], colour, coverage);
        }
    }
}

// The glyphs of a run whose characters are in [first, end): their clusters rise along a left
// to right run and fall along a right to left one.
void GlyphsWithin(const TextLayout& layout, const TextRun& run, int first, int end,
                  const LaidGlyph** from, const LaidGlyph** to)
{
    const LaidGlyph* begin = layout.glyphs + run.firstGlyph;
    const LaidGlyph* stop = layout.glyphs + run.endGlyph;
    // An odd level is a right to left run. With clusters 9 8 7 6 5 and the range [6, 9), the first
    // search skips 9 and the second stops at 5, leaving 8 7 6. Both are binary searches and rely
    // on the clusters being in order.
    if (run.level & 1) {
        *from = std::partition_point(begin, stop,
                                     [end](const LaidGlyph& g) { return g.character >= end; });
        *to = std::partition_point(*from, stop,
                                   [first](const LaidGlyph& g) { return g.character >= first; });
    } else {
        *from = std::partition_point(begin, stop,
                                     [first](const LaidGlyph& g) { return g.character < first; });
        *to = std::partition_point(*from, stop,
                                   [end](const LaidGlyph& g) { return g.character < end; });
    }
}

// The line's runs in visual order, left to right; the spaces at its end take no place.
void DrawLine(Surface* surface, const Clip& clip, Font* font, const TextLayout& layout,
              const TextLine& line, int x, int top, uint16_t colour, bool opaque)
{
    // The background goes down before any glyph, since a later fill would erase parts that overlap
    // a neighbour.
    if (opaque)
        FillSpan(surface, clip, x, top, x + line.width, top + font->lineHeight, OpaqueBackground);
    int end = line.end;
    while (end > line.first && layout.characters[end - 1].code == ' ')
        end--;
    // Most lines are of one or a few runs: their order needs no allocation.
    constexpr int FewRuns = 16;
    int few[FewRuns];
    std::vector<int> many;
    // Sized for the runs of the whole layout, which bounds those of a single line.
    if (layout.runCount > FewRuns)
        many.resize(size_t(layout.runCount));
    int* order = layout.runCount > FewRuns ? many.data() : few;
    int runs = VisualRunOrder(layout, line.first, end, order);
    int baseline = top + font->ascent;
    int pen = x;
    // The pen may go one cell height past the clip before drawing stops, as a glyph with a
    // negative offset can still reach back into view.
    int stop = clip.right + font->lineHeight;
    for (int k = 0; k < runs && pen < stop; k++) {
        const LaidGlyph* from;
        const LaidGlyph* to;
        GlyphsWithin(layout, layout.runs[order[k]], line.first, end, &from, &to);
        for (const LaidGlyph* laid = from; laid < to && pen < stop; laid++) {
            const Glyph* glyph = laid->rendered;
            // Offsets move only this glyph, not the pen; a positive offsetY raises it, as rows
            // count downwards.
            DrawGlyph(surface, clip, glyph, pen + laid->offsetX + glyph->left,
                      baseline - laid->offsetY - glyph->top, colour);
            // One pixel row, as wide as the advance, so the underlines of neighbouring glyphs join
            // up.
            if (layout.characters[laid->character].underline)
                FillSpan(surface, clip, pen, baseline + 1, pen + laid->advance, baseline + 2,
                         colour);
            pen += laid->advance;
        }
    }
}

}  // namespace

Colour SetTextColour(ContextHandle context, Colour colour)
{
    DrawingContext* found = ContextOf(context);
    if (!found)
        return 0xFFFFFFFFu;
    Colour previous = found->textColour;
    found->textColour = colour;
    return previous;
}

int SetBackgroundMode(ContextHandle context, int mode)
{
    DrawingContext* found = ContextOf(context);
    // An unknown mode returns 0 and leaves the current one in place.
    if (!found || (mode != BackgroundTransparent && mode != BackgroundOpaque))
        return 0;
    int previous = found->backgroundMode;
    found->backgroundMode = mode;
    return previous;
}

// Centring vertically applies to a text of one line, as on the device.
int DrawTextInRectangle(ContextHandle context, const WideChar* text, int length, Rect* rect,
                        uint32_t flags)
{
    DrawingContext* found = ContextOf(context);
    if (!found || !text || !rect)
        return 0;
    // A context with no valid font of its own gets the shared default font, so null means that
    // could not be made either.
    Font* font = FontOfContext(found);
    if (!font)
        return 0;
    if (length < 0)
        length = int(WideLength(text));
    TextLayout layout;
    // Subtracted in 64 bits because far-apart edges overflow an int; an inverted rectangle becomes
    // -1.
    int boxWidth = int(std::clamp<int64_t>(int64_t(rect->right) - rect->left, -1, INT32_MAX / 4));
    if (!LayOutText(font, text, length, boxWidth, flags, &layout))
        return 0;
    // Kept within 32 bits however long the text is.
    int height =
        int(std::min<int64_t>(int64_t(layout.lineCount) * font->lineHeight, INT32_MAX / 2));

    // Measuring needs no surface and leaves left and top alone. At (10, 20), two lines of 12 rows
    // with a widest of 45 set right to 55 and bottom to 44, and return 24.
    if (flags & TextMeasureOnly) {
        rect->right = int(std::min<int64_t>(int64_t(rect->left) + layout.widest, INT32_MAX));
        rect->bottom = int(std::min<int64_t>(int64_t(rect->top) + height, INT32_MAX));
        FreeTextLayout(&layout);
        return height;
    }

    Surface* surface = SurfaceOfContext(context);
    if (!surface) {
        FreeTextLayout(&layout);
        return 0;
    }
    int top = rect->top;
    if ((flags & TextCentreVertically) && layout.lineCount == 1) {
        int64_t boxHeight = int64_t(rect->bottom) - rect->top;
        top += int(std::clamp<int64_t>((boxHeight - font->lineHeight) / 2, -(INT32_MAX / 4),
                                       INT32_MAX / 4));
        // The returned height runs from the rectangle's top to the text's bottom: a 16-row line in
        // a 40-row box moves down 12 and returns 28. In a 10-row box it moves up 3 and returns 13.
        height = top - rect->top + font->lineHeight;
    }
    Clip clip = {std::max(rect->left, 0), std::max(rect->top, 0),
                 std::min(rect->right, surface->width), std::min(rect->bottom, surface->height)};
    uint16_t colour = PixelFromColour(found->textColour);
    bool opaque = found->backgroundMode == BackgroundOpaque;
    // An empty clip skips the painting only; the layout is still freed and the height returned.
    if (clip.left < clip.right && clip.top < clip.bottom) {
        for (int k = 0; k < layout.lineCount; k++) {
            int64_t lineTop = int64_t(top) + int64_t(k) * font->lineHeight;
            // Lines run downwards, so the first one below the clip ends the loop, while one above
            // it is merely skipped. Past both tests lineTop is close enough to the clip to fit an
            // int.
            if (lineTop >= clip.bottom)
                break;
            if (lineTop + font->lineHeight <= clip.top)
                continue;
            const TextLine& line = layout.lines[k];
            int x = rect->left;
            // A line wider than the box gets a negative shift and is cut on both sides: width 120
            // in a box of 100 starts 10 pixels to the left.
            if (flags & TextCentre)
                x += (boxWidth - line.width) / 2;
            DrawLine(surface, clip, font, layout, line, x, int(lineTop), colour, opaque);
        }
    }
    FreeTextLayout(&layout);
    ShowIfScreen(found);
    return height;
}
