// The device: the services the program takes from its pocket computer, in plain functions over
// opaque handles. Two hosts stand behind it (a real SDL2 window and a headless host with a
// virtual clock and a script of input); nothing above platform/ knows which one runs.
//
// Rules every service keeps:
//   - Failure is a return value (false, 0, none or InvalidHandle); nothing throws.
//   - Handles are table slots with a generation: a stale or twice-deleted handle is refused.
//   - The handle table, posting messages, bitmaps, files and the decoder are safe from any thread;
//     window, paint and drawing-context calls belong to the user-interface thread.
//
// Services, and which host has them:                 window  headless
//   Display, bitmaps, transfers, fills, text            [X]     [X]
//   Window, messages, timers, paint                     [X]     [X]  (virtual clock)
//   Pen, keys, hardware buttons F1-F5                   [X]     [X]  (script)
//   Cursor                                              [X]     [X]  (traced only)
//   Shell full screen, z-order, game input              traced  traced
//   File system, settings store, threads, strings       [X]     [X]
//   Start file (a device root given as a file)          [X]     [X]
//   Image decompression library (GIF, BMP, PNG, JPEG)   [X]     [X]
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// [SECTION] Basic types

typedef char16_t WideChar;  // device text and names are UTF-16 code units
typedef uint32_t Handle;    // slot | generation << 16; 0 is never handed out
typedef Handle WindowHandle;
typedef Handle ContextHandle;  // drawing context: the screen, a window or a memory context
typedef Handle ObjectHandle;   // any drawing object: bitmap, brush or font
typedef Handle BitmapHandle;
typedef Handle BrushHandle;
typedef Handle FontHandle;
typedef Handle CursorHandle;
typedef Handle IconHandle;
typedef Handle InstanceHandle;
typedef Handle FileHandle;
typedef Handle SearchHandle;
typedef Handle KeyHandle;
typedef Handle ThreadHandle;

constexpr Handle NoHandle = 0;
constexpr Handle InvalidHandle = 0xFFFFFFFFu;  // files and folder searches fail with this

typedef uint32_t Colour;  // 0x00BBGGRR

struct Rect {
    int32_t left;
    int32_t top;
    int32_t right;   // exclusive
    int32_t bottom;  // exclusive
};

// [SECTION] Device start-up
// The program's entry function: given its instance and the show command, returns the exit code.
typedef int (*ProgramEntry)(InstanceHandle instance, int showCommand);

// The run-time start-up: parses the device's command line into options (GNU style: --opt=value,
// -h, -V, --), checks what must hold before anything is drawn, opens the chosen host, calls the
// program's entry and returns its result as the exit code (2 for a usage error, 1 when the host
// cannot open, for example a window host without a display).
int RunDevice(int argc, char** argv, ProgramEntry entry);

// What the command line sets. Zeroed fields take their defaults in OpenDevice.
struct DeviceOptions {
    const char* deviceRoot;    // host folder shown as "\" (default "."); a file: its folder
    const char* settingsFile;  // default: the root's own store under $XDG_STATE_HOME/varnok-viewer/
    const char* model;         // OEM information string (default "Linux host")
    const char* scriptFile;    // headless script ("-" = standard input); null = no script
    const char* shotsFolder;   // where "shot" writes (default ".")
    const char* traceFile;     // one line per non-drawing device call; null = none
    int screenWidth;           // default 240
    int screenHeight;          // default 320
    int scale;                 // window pixels per device pixel; 0 = largest that fits
    int rotation;              // degrees the screen is turned on the display: 0, 90, 180, 270
    int64_t thumbnailLimit;    // see GetThumbnailFileLimit; 0 = the device's, NoThumbnailLimit
    bool headless;
    bool noPreload;  // --no-preload: the viewer decodes no picture ahead
};

// Opens the device with the given host. Tests open a headless device with no script and call
// the services directly. Returns false when the host cannot open.
bool OpenDevice(const DeviceOptions* options);
void CloseDevice();
InstanceHandle ProgramInstance();

// The file the device was started on: when the device root given names a file (a desktop's
// "Open with"), the root is that file's folder and this is the file's device path ("\NAME").
// Copies the path and a terminator into `buffer`; returns the characters copied, 0 when the
// device was started on a folder or the path does not fit. Any thread.
int GetStartFile(WideChar* buffer, int bufferLength);
// Tells the user why the start file is not shown: "varnok-viewer: FILE: REASON" on standard
// error, FILE as it was given (the device itself shows no messages). Any thread.
void ReportStartFileNotShown(const char* reason);

// [SECTION] Keys: the device's virtual key codes, the key-down message's first argument. Both
// hosts and the script give these; the program's pages act on them.
enum DeviceKey : int {
    KeyEscape = 27,
    KeySpace = 32,
    KeyUp = 38,
    KeyDown = 40,
    KeyZoomIn = 43,   // '+'
    KeyZoomOut = 45,  // '-'
    // The hardware buttons 1 to 5, while the program holds the game input (GXOpenInput).
    KeyHardwareButton1 = 193,
    KeyHardwareButton2 = 194,
    KeyHardwareButton3 = 195,
    KeyHardwareButton4 = 196,
    KeyHardwareButton5 = 197,
};
constexpr int HardwareButtonCount = 5;

// The key-down message's second argument: a repeat count of 1, with this flag set when the key
// was already down (a held key's repeat). Which keys act on a repeat is the program's to say.
constexpr intptr_t KeyWasDown = intptr_t(1) << 30;

// The size from which an image file gets no thumbnail: the device's 500,000 bytes unless the
// host was started with another (--thumbnail-limit); 0 when every file gets one. Any thread.
constexpr int64_t DeviceThumbnailFileLimit = 500000;
constexpr int64_t NoThumbnailLimit = -1;  // DeviceOptions::thumbnailLimit: every file
int64_t GetThumbnailFileLimit();

// [SECTION] Windows and messages (user-interface thread, except posting)

enum : uint32_t {
    MessageCreate = 1,
    MessageDestroy = 2,
    MessagePaint = 15,
    MessageClose = 16,
    MessageQuit = 18,
    MessageKeyDown = 256,
    MessageKeyUp = 257,
    MessageCharacter = 258,
    MessageTimer = 275,
    MessagePenMove = 512,
    MessagePenDown = 513,
    MessagePenUp = 514,
    MessageUser = 1024,
};

typedef intptr_t (*WindowProcedure)(WindowHandle window, uint32_t message, uintptr_t firstArgument,
                                    intptr_t secondArgument);

struct WindowClass {
    uint32_t style;
    WindowProcedure procedure;
    int32_t classExtraBytes;
    int32_t windowExtraBytes;
    InstanceHandle instance;
    IconHandle icon;
    CursorHandle cursor;
    BrushHandle background;
    const WideChar* menuName;
    const WideChar* className;
};

struct Message {
    WindowHandle window;
    uint32_t message;
    uintptr_t firstArgument;
    intptr_t secondArgument;
    uint32_t time;
};

struct PaintRecord {
    ContextHandle context;
    int32_t erase;  // the invalidation asked for erasing
    Rect area;
};

constexpr uint32_t WindowStyleVisible = 0x10000000;
constexpr uint32_t WindowStyleTabStop = 0x00010000;  // kept in the style; no effect here
constexpr intptr_t ZOrderTop = 0;
constexpr intptr_t ZOrderTopmost = -1;
constexpr uint32_t KeepPositionAndSize = 3;

bool RegisterWindowClass(const WindowClass* windowClass);
// Creates the window; the create message runs inside this call. None on failure.
WindowHandle CreateWindowOfClass(uint32_t extendedStyle, const WideChar* className,
                                 const WideChar* title, uint32_t style, int x, int y, int width,
                                 int height, WindowHandle parent, Handle menu,
                                 InstanceHandle instance, void* creationData);
bool DestroyWindowNow(WindowHandle window);
bool ShowWindowNow(WindowHandle window, int showCommand);
bool UpdateWindowNow(WindowHandle window);  // paints at once when part of the window is invalid
bool SetWindowOrder(WindowHandle window, intptr_t insertAfter, int x, int y, int width, int height,
                    uint32_t flags);
bool GetClientRectangle(WindowHandle window, Rect* rect);
// The title the host's window manager shows for the window (a task bar, a window list); the
// device itself draws no title for it. Traced when it changes.
bool SetWindowTitle(WindowHandle window, const WideChar* title);
bool InvalidateRectangle(WindowHandle window, const Rect* rect, bool erase);  // null = whole
ContextHandle BeginPaint(WindowHandle window, PaintRecord* paint);
bool EndPaint(WindowHandle window, const PaintRecord* paint);  // the paint is shown now
intptr_t DefaultWindowProcedure(WindowHandle window, uint32_t message, uintptr_t firstArgument,
                                intptr_t secondArgument);

// Waits for the next message; false when it is the quit message.
bool GetNextMessage(Message* message, WindowHandle filter, uint32_t first, uint32_t last);
bool TranslateKeyMessage(const Message* message);
intptr_t DispatchToWindow(const Message* message);
bool PostWindowMessage(WindowHandle window, uint32_t message, uintptr_t firstArgument,
                       intptr_t secondArgument);  // any thread
intptr_t SendWindowMessage(WindowHandle window, uint32_t message, uintptr_t firstArgument,
                           intptr_t secondArgument);  // runs the procedure before it returns
void PostQuitRequest(int exitCode);

// Timers deliver MessageTimer with the identifier as first argument. Callbacks are not supported
// (pass null).
uintptr_t StartTimer(WindowHandle window, uintptr_t identifier, uint32_t periodMs, void* callback);
bool StopTimer(WindowHandle window, uintptr_t identifier);

enum : int { MetricScreenWidth = 0, MetricScreenHeight = 1 };
int GetSystemMetric(int index);

// [SECTION] Shell, game input, cursor (recorded; the headless host can trace them)

constexpr uint32_t ShellHideTaskBar = 2;
constexpr uint32_t ShellHideInputPanel = 8;
constexpr uint32_t ShellHideStartIcon = 32;
bool ShellFullScreen(WindowHandle window, uint32_t flags);

// Take over and give back the hardware buttons: while open, F1 to F5 arrive as keys 193 to 197.
int GXOpenInput();
int GXCloseInput();

constexpr int CursorArrow = 32512;
constexpr int CursorWait = 32514;
CursorHandle LoadSystemCursor(int identifier);
CursorHandle SetCursorShape(CursorHandle cursor);  // any thread; handed to the UI thread

// [SECTION] Resources of the program file

enum : uint32_t { ResourceBitmap = 2, ResourceIcon = 3, ResourceString = 6 };
// The icon drawn at each size a desktop asks for, the identifier its ResourceIcon's: the window
// host gives them all to the window manager. The device itself knows only ResourceIcon.
constexpr uint32_t ResourceIconImage = 14;

struct ResourceEntry {
    uint32_t kind;
    uint32_t identifier;
    int32_t width;  // bitmaps and icons
    int32_t height;
    const uint16_t* pixels;  // RGB565, top row first
    const uint8_t* alpha;    // icons: one byte per pixel, or null
    const WideChar* text;    // strings
};

// Provided by the program (resources/): its embedded resources.
extern const ResourceEntry programResources[];
extern const int programResourceCount;

int LoadStringResource(InstanceHandle instance, uint32_t identifier, WideChar* buffer,
                       int bufferLength);  // characters copied, 0 when absent
BitmapHandle LoadBitmapResource(InstanceHandle instance, uint32_t identifier);
IconHandle LoadIconResource(InstanceHandle instance, uint32_t identifier);

// [SECTION] Drawing contexts, bitmaps and transfers
// The screen is an RGB565 framebuffer. Compatible bitmaps are 16-bit, top row first. A
// device-independent section is laid out exactly as its header says: 16 bits per pixel, rows
// of a whole number of 32-bit words, bottom-up when the height is positive.

constexpr uint32_t SourceCopy = 0xCC0020;
enum : int { CapabilityWidth = 8, CapabilityHeight = 10, CapabilityBitsPerPixel = 12 };

ContextHandle GetDrawingContext(WindowHandle window);  // none = the screen, drawn at once
int ReleaseDrawingContext(WindowHandle window, ContextHandle context);
ContextHandle CreateMemoryContext(ContextHandle compatibleWith);
bool DeleteMemoryContext(ContextHandle context);
int GetDeviceCapability(ContextHandle context, int index);

// The 52-byte header of a 16-bit bit-field bitmap: the standard 40 bytes and three masks.
struct BitmapHeader16 {
    uint32_t headerSize;
    int32_t width;
    int32_t height;  // positive: rows stored bottom-up
    uint16_t planes;
    uint16_t bitsPerPixel;
    uint32_t compression;  // 3 = bit fields
    uint32_t imageSize;
    int32_t xPixelsPerMetre;
    int32_t yPixelsPerMetre;
    uint32_t coloursUsed;
    uint32_t coloursImportant;
    uint32_t masks[3];  // red, green, blue
};
static_assert(sizeof(BitmapHeader16) == 52, "the header is 52 bytes");

constexpr uint32_t RgbColoursUsage = 0;
BitmapHandle CreateCompatibleBitmap(ContextHandle context, int width, int height);
// Makes a section from the header (16 bits, bit fields 565 only) and hands back its pixels.
// Any thread. None when the header is not one of ours or memory is short.
BitmapHandle CreateDibSection(ContextHandle context, const BitmapHeader16* header, uint32_t usage,
                              void** pixels, Handle section, uint32_t offset);
// Fills the header of a 16-bit bottom-up section of width x height: bit fields 565, rows of
// an even number of pixels. False when a side is not positive or the pixels pass 4 GiB.
bool FillBitmapHeader16(BitmapHeader16* header, int32_t width, int32_t height);
// The same, for a caller that writes every word of the pixels itself: they are not cleared
// first, and may hold anything until then.
BitmapHandle CreateUnclearedDibSection(ContextHandle context, const BitmapHeader16* header,
                                       uint32_t usage, void** pixels);

// The 24-byte description of a bitmap (32 bytes on a 64-bit host: the pointer is wider).
struct BitmapDescription {
    int32_t type;
    int32_t width;
    int32_t height;
    int32_t bytesPerRow;
    uint16_t planes;
    uint16_t bitsPerPixel;
    void* pixels;
};
// Fills `out` for a bitmap; returns the bytes written, 0 for a stale handle or a short buffer.
int GetObjectDescription(ObjectHandle object, int size, void* out);

// Selects a bitmap, brush or font into a context; returns the one of that kind selected before.
ObjectHandle SelectIntoContext(ContextHandle context, ObjectHandle object);
bool DeleteDrawingObject(ObjectHandle object);  // any thread

// Copies; a source rectangle running past its bitmap copies only the part inside it and leaves
// the rest of the destination as it was. Stretching samples the nearest source pixels.
bool BlockTransfer(ContextHandle destination, int x, int y, int width, int height,
                   ContextHandle source, int sourceX, int sourceY, uint32_t rasterOperation);
bool StretchTransfer(ContextHandle destination, int x, int y, int width, int height,
                     ContextHandle source, int sourceX, int sourceY, int sourceWidth,
                     int sourceHeight, uint32_t rasterOperation);

BrushHandle CreateSolidBrush(Colour colour);
int FillRectangle(ContextHandle context, const Rect* rect, BrushHandle brush);  // right/bottom out

// [SECTION] Text

enum : int { BackgroundTransparent = 1, BackgroundOpaque = 2 };
enum : uint32_t {
    TextCentre = 0x1,
    TextCentreVertically = 0x4,
    TextWordBreak = 0x10,
    TextMeasureOnly = 0x400,
    TextNoPrefix = 0x800,
};

struct FontDescription {
    int32_t height;  // cell height in pixels
    int32_t width;
    int32_t escapement;
    int32_t orientation;
    int32_t weight;
    uint8_t italic;
    uint8_t underline;
    uint8_t strikeOut;
    uint8_t characterSet;
    uint8_t outputPrecision;
    uint8_t clipPrecision;
    uint8_t quality;
    uint8_t pitchAndFamily;
    WideChar faceName[32];  // resolved through fontconfig
};

FontHandle CreateFontFrom(const FontDescription* description);
Colour SetTextColour(ContextHandle context, Colour colour);
int SetBackgroundMode(ContextHandle context, int mode);
// Draws (or with TextMeasureOnly, measures into `rect`) `length` characters, -1 = to the
// terminator; clipped to `rect`. Returns the text's height, 0 on failure.
int DrawTextInRectangle(ContextHandle context, const WideChar* text, int length, Rect* rect,
                        uint32_t flags);

// [SECTION] Folder search and files
// Device paths: "\" is the device root; "\A\B" is ROOT/A/B. A path with an empty, "." or ".."
// component, or a "/" or NUL in a name, is refused: nothing reaches outside the device root.

constexpr uint32_t AttributeFolder = 0x10;

struct FindItem {
    uint32_t attributes;
    uint32_t sizeHigh;
    uint32_t sizeLow;
    WideChar name[260];  // at most 259 characters and the terminator
};

// InvalidHandle when the folder cannot be searched or the pattern matches nothing. The
// pattern is a folder path, a backslash and a name pattern ("*.*" names every item).
SearchHandle FindFirstItem(const WideChar* pattern, FindItem* item);
// The same search for a caller that needs only names and kinds: files' sizes are not looked up
// and read 0 (on Linux each size costs a call to the file system).
SearchHandle FindFirstItemWithoutSizes(const WideChar* pattern, FindItem* item);
bool FindNextItem(SearchHandle search, FindItem* item);  // false at the end
// The size of the regular file `name` of the folder a search lists, looked up only when asked
// (a listing that keeps some of the files it meets). False when it is no longer a regular file
// there.
bool FindItemSize(SearchHandle search, const WideChar* name, uint32_t* sizeHigh, uint32_t* sizeLow);
bool EndItemSearch(SearchHandle search);

constexpr uint32_t AccessRead = 0x80000000u;
constexpr uint32_t ShareRead = 1;
constexpr uint32_t OpenExisting = 3;
constexpr uint32_t AttributeNormal = 0x80;
FileHandle OpenFileOf(const WideChar* path, uint32_t access, uint32_t shareMode, void* security,
                      uint32_t disposition, uint32_t attributes, Handle templateFile);
// What tells one version of a file from another: its size and modification time. False when
// the path names no regular file. Any thread.
struct FileStamp {
    int64_t size;
    int64_t modifiedSeconds;
    int64_t modifiedNanoseconds;
};
bool GetFileStamp(const WideChar* path, FileStamp* stamp);
bool ReadFromFile(FileHandle file, void* buffer, uint32_t size, uint32_t* bytesRead,
                  void* overlapped);
bool CloseFileHandle(FileHandle file);

// Byte streams by device path, for libraries that read a FILE*. Null on failure.
FILE* OpenByteStream(const WideChar* path, const WideChar* mode);
int CloseByteStream(FILE* stream);

// [SECTION] Settings store: keys of named, typed values; 0 means success.

constexpr KeyHandle LocalMachineRoot = 0x80000002u;
constexpr int32_t SettingsSuccess = 0;
constexpr int32_t SettingsNotFound = 2;
constexpr int32_t SettingsMoreData = 234;
constexpr uint32_t SettingsTypeString = 1;

int32_t OpenSettingsKey(KeyHandle root, const WideChar* path, uint32_t options, uint32_t access,
                        KeyHandle* key);
int32_t CreateSettingsKey(KeyHandle root, const WideChar* path, uint32_t reserved,
                          const WideChar* className, uint32_t options, uint32_t access,
                          void* security, KeyHandle* key, uint32_t* disposition);
int32_t SetSettingsValue(KeyHandle key, const WideChar* name, uint32_t reserved, uint32_t type,
                         const void* data, uint32_t length);
// A value larger than *length is not copied (SettingsMoreData).
int32_t QuerySettingsValue(KeyHandle key, const WideChar* name, uint32_t* reserved, uint32_t* type,
                           void* data, uint32_t* length);
int32_t CloseSettingsKey(KeyHandle key);

// [SECTION] Threads, sleep, memory

typedef uint32_t (*ThreadStart)(void* argument);
constexpr ThreadHandle CurrentThreadPseudoHandle = 65;
constexpr int ThreadPriorityNormal = 3;  // the level the program was started at
constexpr int ThreadPriorityLowest = 5;  // the lowest ordinary level: a positive nice value
ThreadHandle StartThread(void* security, size_t stackSize, ThreadStart start, void* argument,
                         uint32_t flags, uint32_t* threadIdentifier);
bool SetThreadPriorityOf(ThreadHandle thread, int priority);
bool CloseThreadHandle(ThreadHandle thread);
void SleepFor(uint32_t milliseconds);  // real in the window host, virtual in the headless one

void* AllocateMemory(size_t bytes);  // null when memory is short
void FreeMemory(void* block);
// For the blocks of a full picture (untouched copy; bitmap pixels use them too). A block of
// 512 KB or more is mapped on large pages where the system has them and given back to the
// system when freed; smaller ones come from the heap. Freed with FreeLargeMemory only; null
// when memory is short. A new block's contents are undefined.
void* AllocateLargeMemory(size_t bytes);
void FreeLargeMemory(void* block);
WideChar* DuplicateWideString(const WideChar* text);  // freed with FreeMemory; null on failure

// [SECTION] Picture memory: one budget for every picture decode of the process at once

// What a picture is loaded for: a thumbnail (the worker thread) or the viewer's picture.
enum class LoadPurpose { Thumbnail, Viewer };
// All the decodes running at once hold at most this much, and thumbnails together at most
// their share of it (they come from files under 500,000 bytes: a real one needs far less).
constexpr int64_t PictureMemoryBudget = int64_t(1) << 30;
constexpr int64_t ThumbnailMemoryShare = int64_t(256) << 20;
// Counts `bytes` that a decode is about to allocate; false (nothing counted) when they would
// pass the budget or the purpose's share, and the decode is then refused before it allocates.
// Any thread.
bool ReservePictureMemory(int64_t bytes, LoadPurpose purpose);
void ReleasePictureMemory(int64_t bytes, LoadPurpose purpose);
int64_t PictureMemoryInUse(LoadPurpose purpose);  // what that purpose holds now

// A decode asks its thread's check, if any, as it goes (each scan and row of a JPEG, the rows of
// the other formats); when it returns false the decode ends as a failed decode, with no message:
// its picture is no longer wanted (an outdated thumbnail worker, a preload of a picture left).
using DecodeWantedCheck = bool (*)(void* context);
void SetDecodeWantedCheck(DecodeWantedCheck check, void* context);  // this thread's; null: none

// [SECTION] Wide strings, sort, pseudo-random numbers, system parameters

// Formats into `capacity` characters; only %s (a const WideChar*) and %% are understood.
// Returns the characters written, or -1 when the result does not fit (the buffer is then "").
int FormatWide(WideChar* buffer, size_t capacity, const WideChar* format, ...);
WideChar* CopyWide(WideChar* destination, const WideChar* source);
size_t WideLength(const WideChar* text);
int CompareWideN(const WideChar* a, const WideChar* b, size_t count);
WideChar* FindLastWide(const WideChar* text, WideChar character);
const WideChar* FindWideSubstring(const WideChar* text, const WideChar* part);
int CompareWideNoCase(const WideChar* a, const WideChar* b);

void SortArray(void* base, size_t count, size_t elementSize,
               int (*compare)(const void* a, const void* b));
int NextRandom();  // the run time's generator, never seeded, shared by every thread

constexpr uint32_t ParameterOemInfo = 258;
// Copies the OEM information string (at most `size` characters) into `buffer`.
bool GetSystemParameter(uint32_t action, uint32_t size, void* buffer, uint32_t flags);
// False when the device runs with --no-preload: the viewer then decodes on its own thread only.
bool PreloadAllowed();

// [SECTION] Image decompression library (GIF, BMP, PNG and JPEG)
// Pulls the file through readCallback, in chunks, and stores a 16-bit bitmap through
// bitmapOut: the picture shrunk, keeping its shape, to fit maxWidth x maxHeight, never
// enlarged; transparent pixels over black; an animated GIF's first frame. Stores nothing when
// the file cannot be decoded. Any thread.

typedef uint32_t (*ReadCallback)(void* destination, uint32_t size, uintptr_t userValue);

struct DecoderRequest {
    uint32_t recordSize;
    uint8_t* workBuffer;
    uint32_t workBufferSize;
    uint32_t workBufferFill;
    BitmapHandle* bitmapOut;
    void* rendererOut;
    int32_t bitDepth;
    uintptr_t userValue;
    ContextHandle drawingContext;
    int32_t scale;
    int32_t maxWidth;
    int32_t maxHeight;
    ReadCallback readCallback;
    void* progressCallback;
    uint32_t transparentOverride;
};

int32_t DecompressImageFile(DecoderRequest* request);
