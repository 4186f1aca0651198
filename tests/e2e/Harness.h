// The end-to-end harness: runs the real program (VARNOK_PROGRAM) in the headless host and reads
// what it leaves behind.
//
//   TempFolder folder;                      // a fresh folder, removed with all it holds
//   WriteJpeg(folder / "a.jpg", 64, 48, 0xFF0000);
//   RunResult run = RunProgram({folder.Path()}, "wait 1000\nshot a.png\n");
//   Shot shot = LoadShot(run.Shot("a.png"));
//   EXPECT_EQ(shot.Pixel(10, 10), 0xFFFFFFu);
//
// RunProgram adds --headless, --script (the text given), --shots (a folder of its own) and
// --settings (a file of its own) unless the arguments name them, then waits for the program
// with a time limit. RunPlain runs the program with exactly the arguments given.
// Folders are made under $TMPDIR (or /tmp).
#pragma once

#include "tools/encoders/Encoders.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& Path() const { return path; }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
    // Makes a sub-folder (and its parents) and returns its path.
    std::string MakeFolder(const std::string& name) const;

private:
    std::string path;
};

struct RunResult {
    int exitCode = -1;  // -1 when the program did not exit by itself
    bool timedOut = false;
    long peakKilobytes = 0;              // the program's peak resident memory (getrusage)
    std::string output;                  // standard output
    std::string errors;                  // standard error
    std::shared_ptr<TempFolder> folder;  // holds shots/, settings and the script
    std::string ShotsFolder() const { return *folder / "shots"; }
    std::string Shot(const std::string& name) const { return ShotsFolder() + "/" + name; }
    std::string SettingsFile() const { return *folder / "settings"; }
};

RunResult RunProgram(const std::vector<std::string>& arguments, const std::string& script,
                     int timeoutSeconds = 120);
// `environment` holds NAME=VALUE settings for the program (NAME= with nothing removes NAME).
RunResult RunPlain(const std::vector<std::string>& arguments,
                   const std::vector<std::string>& environment = {}, int timeoutSeconds = 60);

// A screenshot decoded to 8-bit RGB; empty (width 0) when the file is missing or not a PNG.
struct Shot {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
    bool Valid() const { return width > 0; }
    uint32_t Pixel(int x, int y) const;  // 0xRRGGBB; 0xFF000000 outside the picture
    // True when every pixel of [left, right) x [top, bottom) is `colour`.
    bool AllOf(uint32_t colour, int left, int top, int right, int bottom) const;
};
Shot LoadShot(const std::string& path);
// A 16-bit 5-6-5 pixel as 0xRRGGBB, its fields widened as a screenshot widens them (by
// repeating their top bits): the colour a shot shows for it exactly.
uint32_t ShotColour(uint16_t pixel);
// True when each channel of two 0xRRGGBB colours differs by at most `tolerance`: a colour shown
// in 16-bit pixels, or through a lossy picture, still counts as itself.
bool ColoursNear(uint32_t a, uint32_t b, int tolerance = 12);

// The browser page on the 240 x 320 screen: tile i (0 at the top left, three to a row) is a
// 64 x 64 square at (TileLeft, TileTop); its thumbnail shows in the middle.
constexpr int TileSide = 64;
int TileLeft(int i);
int TileTop(int i);
uint32_t TileMiddle(const Shot& shot, int i);
std::vector<uint32_t> TilePixels(const Shot& shot, int i);  // row by row
std::string TapTile(int i);                                 // "tap X Y\n" on its middle

// Small real picture files. A pattern gives 0xRRGGBB for each pixel.
typedef std::function<uint32_t(int x, int y)> PixelPattern;
EncoderPicture PatternPicture(int width, int height, const PixelPattern& pattern);
bool WriteJpeg(const std::string& path, int width, int height, const PixelPattern& pattern,
               int quality = 95);
bool WriteJpeg(const std::string& path, int width, int height, uint32_t colour, int quality = 95);
bool WritePng(const std::string& path, int width, int height, const PixelPattern& pattern);
bool WritePng(const std::string& path, int width, int height, uint32_t colour);

bool FileExists(const std::string& path);
std::string ReadWholeFile(const std::string& path);
bool WriteWholeFile(const std::string& path, const std::string& text);
