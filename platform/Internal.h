// What the platform's own files share: the handle table, the drawing objects, the device's
// state, the host table and the calls a host makes into the device. Nothing outside platform/
// (and its tests) includes this header.
#pragma once

#include "Platform.h"

#include <string>

// [SECTION] Handle table: slot | generation << 16, slot 0 never used. Safe from any thread.

enum class HandleKind : uint8_t {
    Free = 0,
    Window,
    Context,
    Bitmap,
    Brush,
    Font,
    Cursor,
    Icon,
    File,
    Search,
    Key,
    Thread,
    Instance,
};

Handle CreateHandle(HandleKind kind, void* object);   // 0 when the table is full
void* LookUpHandle(Handle handle, HandleKind kind);   // null: stale, deleted or other kind
HandleKind KindOfHandle(Handle handle);               // Free when stale
void* ReleaseHandle(Handle handle, HandleKind kind);  // frees the slot; the object or null

// [SECTION] Large blocks (LargeMemory.cpp): AllocateLargeMemory without the allocation-failure
// hook (Memory.cpp applies it), and all zero when `zeroed` (bitmap pixels).
void* AllocateLargeBlock(size_t bytes, bool zeroed);

// [SECTION] Drawing objects

// A 16-bit pixel surface. `rowStep` is the distance in pixels from row y to row y + 1 of the
// picture: negative for bottom-up sections, whose `top` then points at the last memory row.
struct Surface {
    uint16_t* top;  // pixel (0, 0)
    int width;
    int height;
    int rowStep;
};

struct Bitmap {
    Surface surface;
    uint16_t* memory;   // the whole allocation, freed with the bitmap
    bool section;       // a device-independent section (bottom-up when its height was positive)
    bool isScreen;      // the framebuffer: never freed
    int selectedCount;  // contexts that hold it
};

struct Brush {
    uint16_t pixel;
};

struct Font;  // text/ (FreeType face at a size)

struct DrawingContext {
    ContextHandle self;
    WindowHandle window;     // for window and screen contexts
    bool memory;             // a memory context draws into its selected bitmap
    BitmapHandle bitmap;     // selected bitmap (memory) or the framebuffer (screen, window)
    BitmapHandle ownBitmap;  // the 1x1 bitmap a new memory context starts with
    BrushHandle brush;
    FontHandle font;
    Colour textColour;
    int backgroundMode;
};

// The framebuffer: made by OpenDevice before the host opens, freed by CloseDevice.
bool OpenDisplay(int width, int height);
void CloseDisplay();
// A context that draws into the framebuffer for `window` (none = the whole screen). Drawing on
// a screen context (window none) is presented at once; on a window context when its paint ends.
ContextHandle CreateScreenContext(WindowHandle window);
// True on the thread that opened the device.
bool OnUserInterfaceThread();

// The surface a context draws into, or null.
Surface* SurfaceOfContext(ContextHandle context);
uint16_t PixelFromColour(Colour colour);  // 0x00BBGGRR to RGB565, cut without rounding

// [SECTION] The device

struct DeviceState {
    DeviceOptions options;
    std::string deviceRoot;    // absolute host folder, no trailing '/'
    int rootFolder = -1;       // descriptor of deviceRoot while the device is open (RootFolder.cpp)
    std::string settingsFile;  // PlaceSettingsFile's choice
    std::u16string model;
    std::u16string startFile;    // device path of the file the root was given as, or empty
    std::string startFileGiven;  // that file as the command line named it
    BitmapHandle screen;         // the framebuffer bitmap
    InstanceHandle instance;     // the program's own module, while the device is open
    bool gameInputOpen;
    bool open;
};
extern DeviceState device;

// A settings file named on the command line, checked before the device opens: false, with a
// one-line problem, when its folder does not exist (none is made for it) or when it exists, is
// not empty and is not a store (SettingsStore.cpp).
bool CheckGivenSettingsFile(const char* path, std::string* problem);
// The settings file of the device being opened (SettingsLocation.cpp): `given`, the one named on
// the command line, or when null the default store of deviceRoot (an absolute folder),
// $XDG_STATE_HOME/varnok-viewer/NAME.HASH.settings; empty when there is no home folder to put it
// in (the program then remembers nothing).
std::string PlaceSettingsFile(const char* given, const std::string& deviceRoot);
// Whether the store may make the missing folders of its file: for the default store only.
bool SettingsFolderOwned();

// [SECTION] Hosts: one table of functions, two instances. No virtual class.

struct HostOps {
    const char* name;                            // "window" or "headless"
    bool (*open)(const DeviceOptions* options);  // false: cannot run (no display...)
    void (*close)();
    // Blocks until input arrives, a message is posted (WakeHost), or the clock reaches
    // deadlineMs (when hasDeadline). Delivers input through the Deliver* calls below.
    void (*waitForEvents)(bool hasDeadline, uint32_t deadlineMs);
    void (*present)(const Surface* screen);  // the framebuffer changed
    uint32_t (*nowMs)();                     // the only clock the device reads
    void (*sleep)(uint32_t milliseconds);
    void (*setCursor)(int identifier);
    void (*wake)();                              // any thread: a message was posted
    void (*setTitle)(const char* title);         // UTF-8, for the window manager
    void (*setIcon)(const ResourceEntry* icon);  // the window's, from its class; null: none
    // User-interface thread, inside a long task (a decode): true when a close of the window
    // waits to be delivered, so the task can give up and the close be answered.
    bool (*closeWaiting)();
};
extern const HostOps windowHost;
// The version of the window host's library (SDL) the program runs with, for --version.
void WindowLibraryVersion(int* major, int* minor, int* patch);
extern const HostOps headlessHost;
extern const HostOps* host;  // the one chosen by OpenDevice

// Calls a host makes on the user-interface thread when input arrives.
void DeliverPen(uint32_t message, int x, int y);  // MessagePenDown / Move / Up
// `wasDown`: a held key's or button's repeat (KeyWasDown), not a press of its own.
void DeliverKey(int code, bool wasDown = false);               // a DeviceKey
void DeliverHardwareButton(int number, bool wasDown = false);  // 1..5, while game input is open
void DeliverClose();  // window manager's close, end of script

// For the headless host's "idle": true when no background thread runs and no posted message
// waits. BackgroundThreadsRunning counts threads made by StartThread that have not ended.
bool MessageQueueEmpty();
int BackgroundThreadsRunning();
// While holding (the headless host running a script), messages posted by threads other than the
// user-interface thread wait aside; LetInHeldPosts appends them to the queue in the order they
// came. So where they land among the program's own messages depends on when the host lets them
// in, not on how fast the threads ran.
void HoldOtherThreadsPosts(bool holding);
void LetInHeldPosts();

// [SECTION] Ending on a signal (runtime/Termination.cpp)
// SIGTERM and SIGINT end the program within a second whatever it does; SIGPIPE is ignored.
void InstallTermination();
bool EndRequested();  // any thread: a termination signal came; every decode gives up
// The quit request from the signal watcher: as PostQuitRequest, but safe while the device opens
// or closes on the user-interface thread (it reads no device state and traces nothing).
void PostEndRequest(int exitCode);
// Ends the process by the signal that came, its default action restored; returns when none came.
void EndBySignal();
// Waits for a write of the settings store to end and keeps any other from starting, for good:
// the process is about to end (SettingsStore.cpp).
void HoldSettingsStoreForExit();

// [SECTION] Trace: one line per device call that draws nothing (--trace). Any thread.
void TraceLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

// [SECTION] Names in messages (Quoting.cpp)

// A file name as a message on standard error shows it, quoted as GNU tools quote names in their
// messages: as it is when it holds nothing the shell would read otherwise, else in single
// quotes, with each run of control bytes, bytes that are no UTF-8 and C1 controls written as
// $'...' escapes ('a'$'\n''b'), so no name can move the cursor or forge a line.
enum class Quoting {
    WhenNeeded,  // a name that leads its message ("NAME: problem"), or stands after its option
    Always,      // a name inside a sentence
    DevicePath,  // as WhenNeeded, a backslash taken for the device's separator, as '/' is
};
std::string QuotedForMessage(const std::string& name, Quoting quoting = Quoting::WhenNeeded);
// A device path ("\A\B") as messages name it: each name spelled as the host spells it ("?" for
// one that has no host spelling), quoted as above.
std::string DevicePathForMessage(const std::u16string& devicePath);

// [SECTION] Device paths to host paths

// "\A\B" (or "" for the root) to ROOT/A/B. False for a path that would leave the device root
// or cannot name a host file: an empty, "." or ".." component, "/" or NUL in a name.
bool DevicePathToHost(const WideChar* devicePath, std::string* hostPath);
// The same as names below the root joined by '/' ("" for the root itself, "A/B" for "\A\B").
bool DevicePathToNames(const WideChar* devicePath, std::string* names);
// The device path an open file was opened by; false for a handle that is not an open file.
bool DevicePathOfFile(FileHandle file, std::u16string* devicePath);
// Host name bytes to UTF-16: valid UTF-8 converts, every other byte becomes one escape code
// unit (0xDC00 + byte), so every name round-trips.
std::u16string HostNameToDevice(const std::string& name);
// The same into `out`, which holds at least `size` units (no name grows: n bytes give at most n
// units); returns the number of units written, no terminator.
size_t HostNameToDeviceUnits(const char* name, size_t size, char16_t* out);
bool DeviceNameToHost(const std::u16string& name, std::string* hostName);

// [SECTION] The root folder's descriptor (RootFolder.cpp)

// Opens and closes device.rootFolder (OpenDevice, CloseDevice).
bool OpenRootFolder();
void CloseRootFolder();
// Opens `names` (as DevicePathToNames gives them) beneath the root with open(2) `flags`,
// following links only while they stay inside the root. -1 when it leads out, does not exist
// or cannot be opened so.
int OpenBeneathRoot(const std::string& names, int flags);
// The same for one `name` in an open folder of the root whose names are `folderNames`.
int OpenBeneathFolder(int folder, const std::string& folderNames, const std::string& name,
                      int flags);
// The same for a name a folder search listed as a link: the link read once, and an absolute one
// walked from the root at once. *folderLinks is the number of links the folder's names follow
// from the root (-1 until known, then kept by the caller for the next link of the folder).
int OpenListedLink(int folder, const std::string& folderNames, const std::string& name, int flags,
                   int* folderLinks);
