// The main window: its class, its creation and the window procedure that hands each message
// to the page shown.
#include "app/AppState.h"
#include "app/Shell.h"
#include "app/StartPicture.h"
#include "browser/BrowserPage.h"
#include "browser/FolderScan.h"
#include "browser/ThumbnailWorker.h"
#include "imaging/Brightness.h"
#include "settings/LastFolder.h"
#include "viewer/Preload.h"
#include "viewer/ViewerCommands.h"
#include "viewer/ViewerPage.h"

namespace {

constexpr int TextBufferLength = 100;
// Visible, no caption and no border: the client area is the whole window.
constexpr uint32_t MainWindowStyle = WindowStyleVisible | WindowStyleTabStop;

// Reads appInstance, which CreateMainWindow stores before it makes the window; the handles stay in
// the state record for both pages to draw with.
void LoadPictures()
{
    InstanceHandle instance = appState.appInstance;
    appState.folderPicture = LoadBitmapResource(instance, FolderPictureId);
    appState.imagePicture = LoadBitmapResource(instance, ImagePictureId);
    appState.buttonStrip = LoadBitmapResource(instance, ButtonStripId);
    appState.titleBarPicture = LoadBitmapResource(instance, TitleBarPictureId);
    appState.tileFramePicture = LoadBitmapResource(instance, TileFramePictureId);
    appState.parentFolderPicture = LoadBitmapResource(instance, ParentFolderPictureId);
    appState.scrollKnobPicture = LoadBitmapResource(instance, ScrollKnobPictureId);
}

// The order of these steps matters. The window handle, the client size and the pictures are in
// place before the folder is scanned, and the scan fills the entry list that OpenStartPicture
// searches at the end.
void OnCreate(WindowHandle window)
{
    ApplyBrightness(NeutralBrightness);
    appState.mainWindow = window;  // before the scan: its worker posts to mainWindow

    Rect client = {};
    // A client rectangle starts at (0, 0), so its right and bottom edges are the width and height.
    GetClientRectangle(window, &client);
    appState.clientWidth = client.right;
    appState.clientHeight = client.bottom;
    // The grid is what the button column on the right and the title bar above leave.
    appState.columns = (appState.clientWidth - ButtonSize) / CellWidth;
    // Integer division drops cells that would not fit whole. On a 240 x 320 client, (240 - 20) /
    // 70 gives 3 columns and (320 - 25) / 95 gives 3 rows, so a page holds 9 tiles.
    appState.tilesPerPage = appState.columns * ((appState.clientHeight - GridTop) / CellHeight);

    SetWindowOrder(window, ZOrderTopmost, 0, 0, 0, 0, KeepPositionAndSize);
    LoadPictures();
    // Both calls decide currentFolder, and the later one wins: a start picture's folder has to be
    // in place before ScanFolder reads it.
    LoadLastFolder();
    ListStartPictureFolder();
    if (!ScanFolder(appState.currentFolder)) {
        // The remembered folder cannot be listed: show the root, store nothing.
        appState.currentFolder[0] = 0;
        // An empty path stands for the root; UpdateWindowTitle shows it as a single backslash.
        ScanFolder(appState.currentFolder);
    }
    CreateUiFont();
    StartTimer(window, UiTimer, UiTimerPeriodMs, nullptr);
    for (int32_t i = 0; i < TimerMessagesAtCreation; i++)
        PostWindowMessage(window, MessageTimer, 0, 0);
    ReassertFullScreen();
    GXOpenInput();
    OpenStartPicture();  // before the first paint: the page shown after the splash is the picture
}

// EnsureSurfaces has to come before either page paints, because the first paint is what creates
// the back buffer. The title is refreshed after each paint, so a change of page or picture that
// repaints needs no title call of its own.
void OnPaint(WindowHandle window)
{
    PaintRecord paint = {};
    ContextHandle paintContext = BeginPaint(window, &paint);
    EnsureSurfaces(paintContext);
    if (appState.browsing)
        PaintBrowserPage(paintContext);
    else
        PaintViewerPage(paintContext, paint.erase != 0);
    EndPaint(window, &paint);
    UpdateWindowTitle();
}

// Runs on each timer message, the two posted by OnCreate included. The count starts at 18, so
// those two take it to 19 and then 0, where the full-screen state is asserted; after that it takes
// 20 messages to come round again.
void OnTimer()
{
    appState.timerTicks = (appState.timerTicks + 1) % FullScreenTicks;
    if (appState.timerTicks == 0)
        ReassertFullScreen();
    if (appState.browsing)
        ScrollRepeatTick();
    else
        SlideshowTick();
}

}  // namespace

bool CreateMainWindow(InstanceHandle instance, int showCommand)
{
    // Stored before the window is made, since handling the create message loads the pictures
    // through it.
    appState.appInstance = instance;

    WideChar className[TextBufferLength] = {};
    LoadStringResource(instance, StringClassName, className, TextBufferLength);
    WindowClass windowClass = {};
    windowClass.procedure = MainWindowProc;
    windowClass.instance = instance;
    windowClass.icon = LoadIconResource(instance, IconProgram);
    windowClass.className = className;
    RegisterWindowClass(&windowClass);

    int screenWidth = GetSystemMetric(MetricScreenWidth);
    int screenHeight = GetSystemMetric(MetricScreenHeight);
    WideChar title[TextBufferLength] = {};
    LoadStringResource(instance, StringWindowTitle, title, TextBufferLength);

    // As large as the screen and placed at its origin. The handle is not stored here: OnCreate has
    // already put it in mainWindow.
    WindowHandle window =
        CreateWindowOfClass(0, className, title, MainWindowStyle, 0, 0, screenWidth, screenHeight,
                            NoHandle, NoHandle, instance, nullptr);
    if (window == NoHandle)
        return false;
    ShowWindowNow(window, showCommand);
    UpdateWindowNow(window);
    ShellFullScreen(window, ShellHideTaskBar | ShellHideInputPanel | ShellHideStartIcon);
    return true;
}

void CreateUiFont()
{
    FontDescription description = {};
    description.height = 12;
    description.weight = 400;
    description.characterSet = 1;
    description.pitchAndFamily = 0x20;
    CopyWide(description.faceName, u"Arial");
    appState.uiFont = CreateFontFrom(&description);
}

// Cases handled here return 0, and other messages go to the default procedure. The browsing flag
// decides which page receives pen, key, timer and paint messages, so a page change takes effect
// with the next message.
intptr_t MainWindowProc(WindowHandle window, uint32_t message, uintptr_t firstArgument,
                        intptr_t secondArgument)
{
    // The low 16 bits hold x and the next 16 hold y: 0x00640032 gives x = 50 and y = 100. Only the
    // pen cases use them.
    int x = static_cast<int>(static_cast<uintptr_t>(secondArgument) & 0xFFFF);
    int y = static_cast<int>((static_cast<uintptr_t>(secondArgument) >> 16) & 0xFFFF);
    switch (message) {
    case MessageCreate:
        OnCreate(window);
        return 0;
    case MessageDestroy:
        DropPreloads();
        WaitForPreloads();  // no decode ahead outlives the window it was for
        GXCloseInput();
        // Ends the message loop in AppMain, which returns this 0 as the exit code.
        PostQuitRequest(0);
        return 0;
    case MessagePaint:
        OnPaint(window);
        return 0;
    case MessageTimer:
        OnTimer();
        return 0;
    case MessagePenMove:
        // Stored before the page is called: BrowserPenMove takes no coordinates, so the position
        // reaches it through the state record.
        appState.lastPenY = y;
        if (appState.browsing)
            BrowserPenMove();
        else
            ViewerPenMove(x, y);
        return 0;
    case MessagePenDown:
        appState.pressedControl = None;
        appState.lastPenY = y;
        if (appState.browsing)
            BrowserPenDown(x, y);
        else
            ViewerPenDown(x, y);
        return 0;
    case MessagePenUp:
        appState.lastPenY = y;
        if (appState.dragging) {
            ViewerPenUp(x, y);  // ends the drag on either page, and nothing else
            return 0;
        }
        // Already None when BrowserPenUp runs, so that handler cannot learn from this field which
        // control was held.
        appState.pressedControl = None;
        if (appState.browsing)
            BrowserPenUp(x, y);
        else
            ViewerPenUp(x, y);
        return 0;
    case MessageKeyDown: {
        int key = static_cast<int>(firstArgument);
        // A first press always reaches the page. A repeat does so only when the page's own
        // KeyRepeats function accepts the key, so a new key that should act while held must be
        // added there.
        bool repeat = (secondArgument & KeyWasDown) != 0;  // a held key's repeat
        if (appState.browsing) {
            if (!repeat || BrowserKeyRepeats(key))
                BrowserKey(key);
        } else if (!repeat || ViewerKeyRepeats(key)) {
            ViewerKey(key);
        }
        return 0;
    }
    case ThumbnailReady:
        // Stored before the browser page is told, so the entry named by the message already has
        // its thumbnail when the page reacts.
        StoreFinishedThumbnails();  // the worker's thumbnails reach the list on this thread
        BrowserThumbnailReady(static_cast<uint32_t>(firstArgument));
        return 0;
    default:
        return DefaultWindowProcedure(window, message, firstArgument, secondArgument);
    }
}
