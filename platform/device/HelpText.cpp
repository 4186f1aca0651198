// What the command line prints by itself: --help, --version and the two lines of a usage error.
#include "platform/DeviceInternal.h"

#include <cstdio>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gif_lib.h>
#include <jconfig.h>
#include <spng.h>

// Prints its texts through stdio and leaves ending the process to the caller. RunDevice calls
// these functions before the device is opened: it returns 0 itself after the help or the version,
// and passes on the value that UsageError gives back. The help is one constant format filled in
// with the parser's bounds, while the version list mixes numbers fixed when the program was built
// with numbers asked of the libraries at run time.
#define VARNOK_TEXT(value) #value
// The # operator takes its operand unexpanded, so the extra step is needed: the argument is
// expanded here first and only then turned into text. Calling VARNOK_TEXT directly on
// LIBJPEG_TURBO_VERSION would print that name instead of the number.
#define VARNOK_STRING(value) VARNOK_TEXT(value)

namespace {

// A printf format: the bounds come from the constants the parser checks against.
const char helpText[] =
    "Usage: varnok-viewer [options] [DEVICE_ROOT | PICTURE...]\n"
    "A picture viewer for a 240x320 pen-screen pocket computer, in a window or\n"
    "headless.\n"
    "\n"
    "  DEVICE_ROOT       host folder shown as the device's root (default: the\n"
    "                    current folder)\n"
    "  PICTURE...        a file: its folder is the root, and the picture is shown\n"
    "                    once the splash is over; of several files, the first\n"
    "  --scale=N         window pixels per device pixel, %d to %d (default: the\n"
    "                    largest whole factor that fits the desktop)\n"
    "  --screen=WxH      device screen size, W %d to %d and H %d to %d\n"
    "                    (default 240x320)\n"
    "  --rotate=DEGREES  the screen turned clockwise on the display by\n"
    "                    0, 90, 180 or 270 degrees (default 0; the headless host\n"
    "                    ignores it)\n"
    "  --model=TEXT      the device's maker-and-model string (default \"Linux host\")\n"
    "  --settings=FILE   settings store file, one whatever the root; its folder must\n"
    "                    exist, and a file that is not a store is refused (default:\n"
    "                    the root's own store, NAME.HASH.settings, in\n"
    "                    $XDG_STATE_HOME/varnok-viewer/, without XDG_STATE_HOME in\n"
    "                    ~/.local/state/varnok-viewer/)\n"
    "  --headless        no window: run --script and exit\n"
    "  --script=FILE     the input script of --headless (\"-\" = standard input)\n"
    "  --shots=DIR       where the script of --headless writes its screenshots\n"
    "                    (default: the current folder)\n"
    "  --trace=FILE      write one line per device call that draws nothing\n"
    "  --no-preload      decode each picture when it is shown, not ahead\n"
    "  --thumbnail-limit=BYTES\n"
    "                    picture files of BYTES or more get no thumbnail; 0: every\n"
    "                    one gets one (default 500000, the device's rule)\n"
    "  -h, --help        print this help and exit\n"
    "  -V, --version     print the version and the libraries' versions and exit\n"
    "  --                the end of the options: a DEVICE_ROOT beginning with '-'\n"
    "                    comes after it\n"
    "\n"
    "Keys and mouse:\n"
    "  input                  browser page         viewer page\n"
    "  left button (pen)      open a tile; scroll  pan; tool buttons\n"
    "  Escape                 quit                 stop slideshow, else back\n"
    "  Up, Down, Left, Right  scroll one row       previous, next picture\n"
    "  wheel up, down         scroll one row       previous, next picture\n"
    "  Space                  nothing shows        start, stop slideshow\n"
    "  + or =, keypad +                            zoom in\n"
    "  -, keypad -                                 zoom out\n"
    "  F1, F2, F3                                  darker, lighter, neutral\n"
    "  F5                     reopen, next fit     next fit mode\n"
    "  other keys, q too      nothing              nothing\n"
    "On the browser page Space switches the slideshow the picture F5 reopens starts\n"
    "with. F1 to F3 change the brightness of JPEG pictures; F5 how a picture is\n"
    "fitted (half size when large, whole reductions, the closest fit), reloading it.\n"
    "Held down, Up, Down, Left, Right, zoom, F1 and F2 repeat; the others act once\n"
    "per press. A game controller's buttons give these keys (see the man page).\n"
    "\n"
    "Script commands, one a line (# starts a comment):\n"
    "  down X Y | move X Y | up X Y | tap X Y   the pen, in device pixels\n"
    "  key K          a code (27, 197...) or escape, space, up, down, plus, minus,\n"
    "                 darker, lighter, neutral, fit\n"
    "  wait MS        let MS milliseconds of virtual time pass\n"
    "  idle           wait until background work has ended and its messages are\n"
    "                 handled\n"
    "  wheel up | wheel down   one notch of the mouse wheel (the Up or Down key)\n"
    "  shot NAME.png  write the screen as a PNG into --shots\n"
    "  quit           close the window\n"
    "\n"
    "Exit status: 0 a normal end, 1 the device cannot open (no display) or a\n"
    "headless run fails (a screenshot not written), 2 a usage error or a bad script\n"
    "line (nothing is drawn).\n";

}  // namespace

void PrintHelp()
{
    // The arguments must follow the order of the six %d in the text: two for the scale, two for W,
    // two for H. MaximumScreenSide is passed twice because it bounds both sides. A percent sign
    // added to the text as plain wording has to be written %%.
    printf(helpText, MinimumScale, MaximumScale, MinimumScreenWidth, MaximumScreenSide,
           MinimumScreenHeight, MaximumScreenSide);
}

void PrintVersion()
{
    // Zeros keep the printed numbers defined whatever the call below fills in.
    int sdlMajor = 0, sdlMinor = 0, sdlPatch = 0;
    WindowLibraryVersion(&sdlMajor, &sdlMinor, &sdlPatch);
    FT_Library freetype = nullptr;
    // The header's numbers stand in when FreeType cannot start; otherwise the library in use
    // overwrites them with its own.
    FT_Int major = FREETYPE_MAJOR, minor = FREETYPE_MINOR, patch = FREETYPE_PATCH;
    if (FT_Init_FreeType(&freetype) == 0) {
        // FreeType reports its version only through a live library object, hence the short-lived
        // one made here.
        FT_Library_Version(freetype, &major, &minor, &patch);
        FT_Done_FreeType(freetype);
    }
    int fontconfig = FcGetVersion();
    printf("Varnok Viewer 3.0\n");
    // This number and giflib's come from the headers the program was built with, whereas libspng
    // is asked through a call.
    printf("libjpeg-turbo %s\n", VARNOK_STRING(LIBJPEG_TURBO_VERSION));
    printf("libspng %s\n", spng_version_string());
    printf("giflib %d.%d.%d\n", GIFLIB_MAJOR, GIFLIB_MINOR, GIFLIB_RELEASE);
    printf("SDL2 %d.%d.%d\n", sdlMajor, sdlMinor, sdlPatch);
    printf("FreeType %d.%d.%d\n", major, minor, patch);
    // Fontconfig packs its version into one integer, two decimal digits each for the minor and the
    // patch number: 30405 splits into 3, 304 % 100 = 4 and 5.
    printf("fontconfig %d.%d.%d\n", fontconfig / 10000, fontconfig / 100 % 100, fontconfig % 100);
}

// The problem text comes without program name or line end, since both are added here.
int UsageError(const std::string& problem)
{
    // The problem is passed as an argument and not as the format, so a percent sign in a quoted
    // file name prints unchanged.
    fprintf(stderr, "varnok-viewer: %s\nTry 'varnok-viewer --help' for more information.\n",
            problem.c_str());
    // The exit status the help lists for usage errors, distinct from the 1 that RunProgramOnDevice
    // returns when the device does not open.
    return 2;
}
