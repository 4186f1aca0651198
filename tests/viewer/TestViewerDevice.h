// The viewer tests' world: a headless device with the real main window on a temporary device
// root, picture files written into it, and the screen read back as RGB565 pixels.
#pragma once

#include "platform/Platform.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

constexpr int ScreenWidth = 240;
constexpr int ScreenHeight = 320;

// Never produced by PatternPixel (its blue field is odd), by black or by the tool buttons.
constexpr uint16_t Marker = 0xF81E;

// A colour that tells picture pixel (x, y) from its neighbours; never black, never Marker.
uint16_t PatternPixel(int x, int y);
// Colours of the solid test pictures, exact in RGB565.
constexpr uint16_t Red565 = 0xF800;
constexpr uint16_t Green565 = 0x07E0;
constexpr uint16_t Blue565 = 0x001F;

typedef std::function<uint16_t(int x, int y)> PixelSource;

// Host path of a file or folder below the device root ("" = the root itself).
std::string HostPath(const std::string& relative);
void MakeFolder(const std::string& relative);
// Picture files below the device root. PNG colours come back exactly; JPEG ones roughly.
bool WritePng(const std::string& relative, int width, int height, const PixelSource& pixel);
bool WriteSolidJpeg(const std::string& relative, int width, int height, uint16_t colour);
bool WriteSolidGif(const std::string& relative, int width, int height, uint16_t colour);
bool WriteBytes(const std::string& relative, const std::string& bytes);

// Shows the device folder \name on the browser page, as entering it would.
void ShowFolder(const std::u16string& name);
// Puts the viewer's state back to its start values; deletes the shown picture.
void ResetViewer();

// The screen's pixels, row by row.
std::vector<uint16_t> ReadScreen();
inline uint16_t At(const std::vector<uint16_t>& screen, int x, int y)
{
    return screen[y * ScreenWidth + x];
}
// Pixels of a context, row by row; and a context covered with Marker.
std::vector<uint16_t> ReadContext(ContextHandle source, int x, int y, int width, int height);
void MarkContext(ContextHandle context);
// A 240x320 memory context to paint into, and its release.
ContextHandle MakeCanvas();
void DeleteCanvas(ContextHandle canvas);

// Pixels of `area` in `screen` that differ from expected(x, y), leaving out `except`.
int Mismatches(const std::vector<uint16_t>& screen, Rect area, const PixelSource& expected,
               Rect except = Rect{0, 0, 0, 0});
inline PixelSource Solid(uint16_t colour)
{
    return [colour](int, int) { return colour; };
}

// Covers the screen with Marker, so that whatever a paint leaves alone can be seen.
void MarkScreen();
// True when the last paint drew the tool buttons over the marked screen, i.e. a repaint ran.
bool Repainted();

// A 16-bit bitmap of the pattern, and one face of ButtonStrip (20x20, row by row).
BitmapHandle MakePatternBitmap(int width, int height);
std::vector<uint16_t> ButtonFace(int faceRow);
// The 20x20 block of `screen` at (x, y).
std::vector<uint16_t> Block(const std::vector<uint16_t>& screen, int x, int y);

// Pen and key messages through the real window procedure.
void PenDown(int x, int y);
void PenMove(int x, int y);
void PenUp(int x, int y);
void Tap(int x, int y);
void Key(int code);
