// The one process-wide state record, the page geometry constants, the message and key numbers
// and the colours that every page shares.
#pragma once

#include "browser/FolderList.h"
#include "imaging/PictureFit.h"
#include "platform/Platform.h"
#include "resources/ResourceNumbers.h"

enum BrowserControl : int32_t {
    None = 0,
    UpButton = 1,
    DownButton = 2,
    ScrollKnob = 3,
};

constexpr int PathCapacity = 512;  // wide characters of every path buffer

struct AppState {
    // Shell and window
    InstanceHandle appInstance;
    WindowHandle mainWindow;
    int32_t clientWidth;
    int32_t clientHeight;
    int32_t columns;
    int32_t tilesPerPage;
    int32_t browsing;
    int32_t timerTicks;
    FontHandle uiFont;
    ContextHandle backBuffer;
    BitmapHandle backBufferBitmap;
    ContextHandle workSurface;
    BitmapHandle folderPicture;
    BitmapHandle imagePicture;
    BitmapHandle buttonStrip;
    BitmapHandle titleBarPicture;
    BitmapHandle tileFramePicture;
    BitmapHandle parentFolderPicture;
    BitmapHandle scrollKnobPicture;

    // Browser
    WideChar currentFolder[PathCapacity];
    FolderList folderList;
    int32_t firstTile;
    BrowserControl pressedControl;
    int32_t lastPenY;

    // Viewer
    int32_t viewIndex;
    BitmapHandle imageBitmap;
    BitmapDescription imageDescription;  // read again after every load
    int32_t imageWidth;                  // its width and height
    int32_t imageHeight;
    int32_t zoomIndex;
    int32_t zoomNum;
    int32_t zoomDen;
    int32_t panX;
    int32_t panY;
    int32_t dragging;
    int32_t dragAnchorX;
    int32_t dragAnchorY;
    int32_t slideshow;
    int32_t slideTicks;
    FitMode fitMode;

    // Image
    int32_t brightness;
    uint8_t brightnessTable[256];
    int32_t isJpeg;
    uint16_t* basePixels;
    uint16_t* imagePixels;
    int32_t pixelCount;
};

extern AppState appState;

// Puts every field back to its initial value (the process start state); tests use it.
void ResetAppState();

// Page geometry
constexpr int CellWidth = 70;
constexpr int CellHeight = 95;
constexpr int GridLeft = 5;
constexpr int GridTop = 25;
constexpr int TileSize = 64;
constexpr int TitleBarHeight = 20;
constexpr int ButtonSize = 20;

// Messages beyond the platform's own, timer and counters
constexpr uint32_t ThumbnailReady = MessageUser + 1;  // first argument: the entry index
constexpr uintptr_t UiTimer = 275;
constexpr uint32_t UiTimerPeriodMs = 250;
constexpr int32_t FullScreenTicks = 20;  // the full-screen state is asserted again every 5 s
// The window posts two timer messages when it is made; timerTicks starts so that the second of
// them asserts the full-screen state at once.
constexpr int32_t TimerMessagesAtCreation = 2;
constexpr int32_t FirstTimerTicks = FullScreenTicks - TimerMessagesAtCreation;
constexpr int32_t SlideshowTicks = 16;  // a slideshow moves on every 4 s

// The row of the viewer's zoom table that shows a picture at 1/1, where every picture opens.
constexpr int32_t ActualSizeZoomIndex = 2;

// What the hardware buttons do (the device's keys are in platform/Platform.h).
constexpr DeviceKey KeyDarker = KeyHardwareButton1;
constexpr DeviceKey KeyLighter = KeyHardwareButton2;
constexpr DeviceKey KeyNeutral = KeyHardwareButton3;
constexpr DeviceKey KeyFitMode = KeyHardwareButton5;

// Colours (0x00BBGGRR)
constexpr Colour White = 0xFFFFFF;
constexpr Colour Black = 0;
constexpr Colour CaptionColour = 0x800000;

constexpr const WideChar* ProductTitle = u"Varnok Viewer v3.0";
