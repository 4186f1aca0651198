// Pixel copies between any two surfaces: the framebuffer, compatible bitmaps and bottom-up
// sections. Both transfers copy only destination pixels that lie inside the destination and
// whose source pixel lies inside the source; every other destination pixel keeps its value.
//
// Stretching samples the nearest source pixel to the centre of each destination pixel:
// destination column i (0 <= i < width) takes source column
//     sourceX + ((2 * i + 1) * sourceWidth) / (2 * width)
// and rows likewise, all in integers with truncating division. For a whole-number enlargement
// this repeats each source pixel exactly that many times; a reduction by n takes the middle
// pixel of each run of n.
#include "platform/drawing/Drawing.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

uint16_t* PixelAt(const Surface* surface, int64_t x, int64_t y)
{
    return surface->top + y * surface->rowStep + x;
}

struct TransferEnds {
    DrawingContext* destination;
    Surface* target;
    Surface* source;
};

bool FindEnds(ContextHandle destination, ContextHandle source, uint32_t rasterOperation,
              TransferEnds* ends)
{
    if (rasterOperation != SourceCopy)
        return false;
    ends->destination = ContextOf(destination);
    ends->target = SurfaceOfContext(destination);
    ends->source = SurfaceOfContext(source);
    return ends->destination && ends->target && ends->source;
}

// Source column (or row) for destination offset i of a stretch.
int64_t Sample(int64_t start, int64_t i, int64_t sourceSize, int64_t size)
{
    return start + ((2 * i + 1) * sourceSize) / (2 * size);
}

}  // namespace

bool BlockTransfer(ContextHandle destination, int x, int y, int width, int height,
                   ContextHandle source, int sourceX, int sourceY, uint32_t rasterOperation)
{
    TransferEnds ends;
    if (!FindEnds(destination, source, rasterOperation, &ends))
        return false;
    if (width < 0 || height < 0)
        return false;
    const Surface* target = ends.target;
    const Surface* from = ends.source;
    // Offsets i, j into the width x height block that land inside both surfaces.
    int64_t firstColumn = std::max<int64_t>({0, -int64_t(x), -int64_t(sourceX)});
    int64_t endColumn =
        std::min<int64_t>({width, int64_t(target->width) - x, int64_t(from->width) - sourceX});
    int64_t firstRow = std::max<int64_t>({0, -int64_t(y), -int64_t(sourceY)});
    int64_t endRow =
        std::min<int64_t>({height, int64_t(target->height) - y, int64_t(from->height) - sourceY});
    if (firstColumn >= endColumn || firstRow >= endRow)
        return true;

    size_t bytes = size_t(endColumn - firstColumn) * sizeof(uint16_t);
    // Within one surface, rows moving down are copied from the bottom so none is overwritten
    // before it is read.
    bool upwards = target->top == from->top && y > sourceY;
    for (int64_t n = 0; n < endRow - firstRow; n++) {
        int64_t j = upwards ? endRow - 1 - n : firstRow + n;
        memmove(PixelAt(target, x + firstColumn, y + j),
                PixelAt(from, sourceX + firstColumn, sourceY + j), bytes);
    }
    ShowIfScreen(ends.destination);
    return true;
}

bool StretchTransfer(ContextHandle destination, int x, int y, int width, int height,
                     ContextHandle source, int sourceX, int sourceY, int sourceWidth,
                     int sourceHeight, uint32_t rasterOperation)
{
    TransferEnds ends;
    if (!FindEnds(destination, source, rasterOperation, &ends))
        return false;
    if (width < 0 || height < 0 || sourceWidth < 0 || sourceHeight < 0)
        return false;
    if (width == 0 || height == 0 || sourceWidth == 0 || sourceHeight == 0)
        return true;
    if (width == sourceWidth && height == sourceHeight)
        return BlockTransfer(destination, x, y, width, height, source, sourceX, sourceY,
                             rasterOperation);
    const Surface* target = ends.target;
    const Surface* from = ends.source;

    // Destination columns inside the target, then trimmed to those whose source column lies
    // inside the source (the sampling is monotonic, so they form one run).
    int64_t firstColumn = std::max<int64_t>(0, -int64_t(x));
    int64_t endColumn = std::min<int64_t>(width, int64_t(target->width) - x);
    while (firstColumn < endColumn && Sample(sourceX, firstColumn, sourceWidth, width) < 0)
        firstColumn++;
    while (firstColumn < endColumn &&
           Sample(sourceX, endColumn - 1, sourceWidth, width) >= from->width)
        endColumn--;
    int64_t firstRow = std::max<int64_t>(0, -int64_t(y));
    int64_t endRow = std::min<int64_t>(height, int64_t(target->height) - y);
    if (firstColumn >= endColumn || firstRow >= endRow)
        return true;

    // The column map: source column of each destination column, relative to the first.
    int columns = int(endColumn - firstColumn);
    int32_t onStack[1024];
    int32_t* map = columns <= 1024
                       ? onStack
                       : static_cast<int32_t*>(malloc(size_t(columns) * sizeof(int32_t)));
    if (!map)
        return false;
    int64_t firstSource = Sample(sourceX, firstColumn, sourceWidth, width);
    for (int i = 0; i < columns; i++)
        map[i] = int32_t(Sample(sourceX, firstColumn + i, sourceWidth, width) - firstSource);

    int64_t previousSourceRow = -1;
    uint16_t* previousRow = nullptr;
    for (int64_t j = firstRow; j < endRow; j++) {
        int64_t sourceRow = Sample(sourceY, j, sourceHeight, height);
        if (sourceRow < 0)
            continue;
        if (sourceRow >= from->height)
            break;
        uint16_t* out = PixelAt(target, x + firstColumn, y + j);
        if (sourceRow == previousSourceRow && previousRow) {
            // An enlarged row repeats the one just made.
            memcpy(out, previousRow, size_t(columns) * sizeof(uint16_t));
            continue;
        }
        const uint16_t* in = PixelAt(from, firstSource, sourceRow);
        for (int i = 0; i < columns; i++)
            out[i] = in[map[i]];
        previousSourceRow = sourceRow;
        previousRow = out;
    }
    if (map != onStack)
        free(map);
    ShowIfScreen(ends.destination);
    return true;
}
