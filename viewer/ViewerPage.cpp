// The viewer page: the picture at the zoom ratio, drawn straight onto the paint context, with
// the black borders (erase repaints only), the bottom-row fill and the tool buttons.
#include "viewer/ViewerPage.h"
#include "app/AppState.h"

// Row 0 is the largest ratio; n/d shows d picture pixels as n screen pixels.
const ZoomStep ZoomSteps[ZoomStepCount] = {
    {4, 1}, {2, 1}, {1, 1}, {1, 2}, {1, 4}, {1, 6}, {1, 8}, {1, 12}, {1, 16}, {1, 24},
};

namespace {

constexpr int CloseButtonRow = 40;       // the cross
constexpr int SlideshowButtonRow = 120;  // two overlapping windows

int ClampOffset(int offset)
{
    return offset < 0 ? 0 : offset;
}

int CentreX(int width)
{
    return (appState.clientWidth - width) / 2;
}

// The button row is left out in every state, also during a slideshow.
int CentreY(int height)
{
    return (appState.clientHeight - height - ButtonSize) / 2;
}

void FillBlack(ContextHandle context, const Rect* rects, int count)
{
    BrushHandle brush = CreateSolidBrush(Black);
    for (int i = 0; i < count; i++)
        FillRectangle(context, &rects[i], brush);
    DeleteDrawingObject(brush);
}

void PaintBorders(ContextHandle paintContext, int scaledWidth, int scaledHeight)
{
    int width = appState.clientWidth;
    int height = appState.clientHeight;
    int top = ClampOffset(CentreY(scaledHeight));
    int left = ClampOffset(CentreX(scaledWidth));
    int bottomTop = top + scaledHeight <= height ? top + scaledHeight : height;
    Rect bands[4] = {
        {0, 0, width, top},
        {0, bottomTop, width, height},
        {0, top, left, bottomTop},
        {left + scaledWidth, top, width, bottomTop},  // empty when the picture is wider
    };
    FillBlack(paintContext, bands, 4);
}

// Truncates the pan to a multiple of the denominator and keeps it within 0..limit.
int NormalisePan(int pan, int limit)
{
    int truncated = pan - pan % appState.zoomDen;
    if (truncated <= 0 || limit <= 0)
        return 0;
    return truncated < limit ? truncated : limit;
}

// The part of the bottom row that the buttons of this state leave free: the fill reaches the
// first button, so no pixel of an earlier frame is left between the two.
int BottomFillRightEdge()
{
    if (appState.slideshow)
        return appState.clientWidth - ButtonSize;
    if (appState.dragging)
        return appState.clientWidth;
    return appState.clientWidth - 2 * ButtonSize;
}

void PaintLargerPicture(ContextHandle paintContext, int scaledWidth, int scaledHeight)
{
    int width = appState.clientWidth;
    int height = appState.clientHeight;
    int num = appState.zoomNum;
    int den = appState.zoomDen;
    appState.panX = NormalisePan(appState.panX, appState.imageWidth - (width / num) * den);
    appState.panY =
        NormalisePan(appState.panY, appState.imageHeight - ((height - ButtonSize) / num) * den);

    int rowsBelow = (appState.imageHeight - appState.panY) * num / den;
    if (rowsBelow < height) {
        int fillTop = rowsBelow > height - ButtonSize ? rowsBelow : height - ButtonSize;
        Rect fill = {0, fillTop, BottomFillRightEdge(), height};
        FillBlack(paintContext, &fill, 1);
    }

    // The copy has the full client size; where the offset is positive the platform clips it.
    if (num == 1 && den == 1) {
        BlockTransfer(paintContext, ClampOffset(CentreX(appState.imageWidth)),
                      ClampOffset(CentreY(appState.imageHeight)), width, height,
                      appState.workSurface, appState.panX, appState.panY, SourceCopy);
    } else {
        StretchTransfer(paintContext, ClampOffset(CentreX(scaledWidth)),
                        ClampOffset(CentreY(scaledHeight)), width, height, appState.workSurface,
                        appState.panX, appState.panY, width * den / num, height * den / num,
                        SourceCopy);
    }
}

void PaintFittingPicture(ContextHandle paintContext, int scaledWidth, int scaledHeight)
{
    if (appState.zoomNum == 1 && appState.zoomDen == 1) {
        BlockTransfer(paintContext, CentreX(appState.imageWidth), CentreY(appState.imageHeight),
                      appState.imageWidth, appState.imageHeight, appState.workSurface, 0, 0,
                      SourceCopy);
    } else {
        StretchTransfer(paintContext, CentreX(scaledWidth), CentreY(scaledHeight), scaledWidth,
                        scaledHeight, appState.workSurface, 0, 0, appState.imageWidth,
                        appState.imageHeight, SourceCopy);
    }
}

void DrawButton(ContextHandle paintContext, int x, int faceRow)
{
    BlockTransfer(paintContext, x, appState.clientHeight - ButtonSize, ButtonSize, ButtonSize,
                  appState.workSurface, 0, faceRow, SourceCopy);
}

void DrawToolButtons(ContextHandle paintContext)
{
    int right = appState.clientWidth - ButtonSize;
    if (appState.slideshow) {
        DrawButton(paintContext, right, SlideshowButtonRow);
    } else if (!appState.dragging) {
        DrawButton(paintContext, right, CloseButtonRow);
        DrawButton(paintContext, right - ButtonSize, SlideshowButtonRow);
    }
}

}  // namespace

void PaintViewerPage(ContextHandle paintContext, bool eraseFlag)
{
    if (appState.imageBitmap == NoHandle) {
        // The last load yielded no picture: a black page with the tool buttons.
        Rect client = {0, 0, appState.clientWidth, appState.clientHeight};
        FillBlack(paintContext, &client, 1);
    } else {
        int scaledWidth = appState.imageWidth * appState.zoomNum / appState.zoomDen;
        int scaledHeight = appState.imageHeight * appState.zoomNum / appState.zoomDen;
        SelectIntoContext(appState.workSurface, appState.imageBitmap);
        // The full client height here, not the height above the button row.
        if (eraseFlag &&
            (scaledWidth <= appState.clientWidth || scaledHeight <= appState.clientHeight))
            PaintBorders(paintContext, scaledWidth, scaledHeight);
        if (scaledWidth <= appState.clientWidth &&
            scaledHeight <= appState.clientHeight - ButtonSize)
            PaintFittingPicture(paintContext, scaledWidth, scaledHeight);
        else
            PaintLargerPicture(paintContext, scaledWidth, scaledHeight);
    }
    // The strip stays selected, so imageBitmap is in no context between paints.
    SelectIntoContext(appState.workSurface, appState.buttonStrip);
    DrawToolButtons(paintContext);
}
