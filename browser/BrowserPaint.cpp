// Drawing the browser page: composed in the back buffer, then copied to the screen in one
// transfer so it never shows half-drawn.
#include "app/AppState.h"
#include "browser/BrowserPage.h"
#include "browser/BrowserScroll.h"

namespace {

constexpr int CaptionTop = 67;  // below the tile's top
constexpr int CaptionWidth = 69;
constexpr int CaptionHeight = 100;
// Has to be wider than CaptionWidth: text broken at 69 pixels while measuring would mostly report
// 69 or less, and long labels would pass for short ones.
constexpr int CaptionMeasureWidth = 200;
// Breaks words and treats prefixes as the two drawing sets below do, so the measured width holds
// for the text as drawn; change the three together.
constexpr uint32_t CaptionMeasureFlags = TextMeasureOnly | TextNoPrefix | TextWordBreak;
constexpr uint32_t CaptionCentredFlags = TextNoPrefix | TextWordBreak | TextCentre;
constexpr uint32_t CaptionWrappedFlags = TextNoPrefix | TextWordBreak;

// Copies without scaling. The picture stays selected in the shared work surface until the next
// selection replaces it, so each user of that surface selects its own picture first.
void CopyPicture(BitmapHandle picture, int x, int y, int width, int height, int sourceX,
                 int sourceY)
{
    SelectIntoContext(appState.workSurface, picture);
    BlockTransfer(appState.backBuffer, x, y, width, height, appState.workSurface, sourceX, sourceY,
                  SourceCopy);
}

void FillWith(Colour colour, const Rect& rect)
{
    BrushHandle brush = CreateSolidBrush(colour);
    FillRectangle(appState.backBuffer, &rect, brush);
    DeleteDrawingObject(brush);
}

// An image with a thumbnail gets three layers: frame, black box, then the thumbnail centred on the
// tile, so a narrow or flat one shows black at its sides. Everything else gets one fixed picture,
// as does an image whose thumbnail is not made yet. The entry must have a file name, which
// DrawTiles checks.
void DrawTilePicture(const FolderEntry& entry, int left, int top)
{
    // Read once: the worker may store it while we paint, always after its size.
    BitmapHandle thumbnail = entry.thumbnail;
    if (thumbnail != NoHandle && entry.kind == ImageFile) {
        int width = entry.thumbWidth;
        int height = entry.thumbHeight;
        CopyPicture(appState.tileFramePicture, left, top, TileSize, TileSize, 0, 0);
        int boxLeft = left + (TileSize - ThumbBoxSize) / 2;
        int boxTop = top + (TileSize - ThumbBoxSize) / 2;
        FillWith(Black, Rect{boxLeft, boxTop, boxLeft + ThumbBoxSize, boxTop + ThumbBoxSize});
        CopyPicture(thumbnail, left + (TileSize - width) / 2, top + (TileSize - height) / 2, width,
                    height, 0, 0);
        return;
    }
    BitmapHandle picture = appState.folderPicture;
    if (entry.kind == ImageFile)
        picture = appState.imagePicture;
    else if (entry.fileName[0] == u'.')
        picture = appState.parentFolderPicture;
    CopyPicture(picture, left, top, TileSize, TileSize, 0, 0);
}

void DrawCaption(const WideChar* label, int left, int top)
{
    if (label == nullptr)
        return;
    ContextHandle context = appState.backBuffer;
    SetTextColour(context, CaptionColour);
    SetBackgroundMode(context, BackgroundTransparent);

    // A label that fits on one line of the tile is centred; a longer one is broken into
    // left-aligned lines. Measured as broken into lines of at most 200 pixels.
    Rect measured = {0, top + CaptionTop, CaptionMeasureWidth, top + CaptionTop + CaptionHeight};
    DrawTextInRectangle(context, label, -1, &measured, CaptionMeasureFlags);
    Rect caption = {left, top + CaptionTop, left + CaptionWidth, top + CaptionTop + CaptionHeight};
    // A measured width of 69 is still centred; 70 is wrapped from the left.
    uint32_t flags =
        measured.right - measured.left <= CaptionWidth ? CaptionCentredFlags : CaptionWrappedFlags;
    DrawTextInRectangle(context, label, -1, &caption, flags);
}

void DrawTiles()
{
    const FolderList& list = appState.folderList;
    int columns = appState.columns;
    // The extra row is the one that may be only partly visible at the bottom. With 3 columns and 9
    // tiles a page, i runs to 11.
    int lastTile = appState.tilesPerPage + columns;  // one row more than a page
    for (int i = 0; i < lastTile; ++i) {
        int index = appState.firstTile + i;
        if (index >= list.entryCount)
            break;
        const FolderEntry& entry = list.entries[index];
        if (entry.fileName == nullptr)
            break;
        // Tiles fill row by row: with 3 columns, i = 7 lands in column 1 of row 2.
        int left = GridLeft + CellWidth * (i % columns);
        int top = GridTop + CellHeight * (i / columns);
        DrawTilePicture(entry, left, top);
        DrawCaption(entry.label, left, top);
    }
}

void DrawTitleBar(int width)
{
    // The picture's two outer columns each side are copied, its middle 16 stretched.
    ContextHandle back = appState.backBuffer;
    ContextHandle work = appState.workSurface;
    SelectIntoContext(work, appState.titleBarPicture);
    BlockTransfer(back, 0, 0, 2, TitleBarHeight, work, 0, 0, SourceCopy);
    // At width 240 the middle covers x = 2 to 217 and the right edge 218 and 219, ending where the
    // 20-pixel button column starts. The 24 and 22 here rest on that button size.
    StretchTransfer(back, 2, 0, width - 24, TitleBarHeight, work, 2, 0, 16, TitleBarHeight,
                    SourceCopy);
    BlockTransfer(back, width - 22, 0, 2, TitleBarHeight, work, 18, 0, SourceCopy);

    ContextHandle context = appState.backBuffer;
    // Set again because DrawCaption sets them only when it draws a label, and an empty folder has
    // none.
    SetTextColour(context, CaptionColour);
    SetBackgroundMode(context, BackgroundTransparent);
    const WideChar* title = appState.currentFolder[0] != 0 ? appState.currentFolder : ProductTitle;
    Rect titleRect = {5, 2, width - ButtonSize, TitleBarHeight - 2};
    DrawTextInRectangle(context, title, -1, &titleRect, TextCentreVertically);
}

void DrawButtonColumn(int width, int height)
{
    int x = width - ButtonSize;
    // The strip stacks its faces downwards: up at 0, down at 20, close at 40. Close is drawn
    // before the test below, so it shows on short lists too.
    CopyPicture(appState.buttonStrip, x, 0, ButtonSize, ButtonSize, 0, 2 * ButtonSize);
    if (appState.folderList.entryCount <= appState.tilesPerPage)
        return;  // no scroll bar: the column stays white
    CopyPicture(appState.buttonStrip, x, ButtonSize, ButtonSize, ButtonSize, 0, 0);
    CopyPicture(appState.buttonStrip, x, height - ButtonSize, ButtonSize, ButtonSize, 0,
                ButtonSize);
    // At height 320 the knob's top runs from 40 to 280, where its lower edge meets the down button
    // at 300.
    CopyPicture(appState.scrollKnobPicture, x, KnobTrackTop + KnobOffset(appState.firstTile),
                KnobSize, KnobSize, 0, 0);
}

}  // namespace

void PaintBrowserPage(ContextHandle paintContext)
{
    int width = appState.clientWidth;
    int height = appState.clientHeight;
    // Must precede DrawTiles, since captions are measured and drawn with the back buffer's current
    // font.
    SelectIntoContext(appState.backBuffer, appState.uiFont);

    Rect client = {};
    GetClientRectangle(appState.mainWindow, &client);
    // Clears the previous painting; empty cells and a button column without a scroll bar rely on
    // this white.
    FillWith(White, client);

    DrawTiles();
    // Title bar and buttons come after the tiles, so they lie on top wherever the two overlap.
    DrawTitleBar(width);
    DrawButtonColumn(width, height);

    BlockTransfer(paintContext, 0, 0, width, height, appState.backBuffer, 0, 0, SourceCopy);
}
