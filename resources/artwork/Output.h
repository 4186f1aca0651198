// What the artwork becomes: RGB565 pixels for the program, C++ source that embeds them, and
// PNG files for people to look at.
#pragma once

#include "resources/artwork/Canvas.h"

#include <cstdint>
#include <string>
#include <vector>

// The canvas as the device's 16-bit pixels, in straight colour (the icon's transparent pixels
// are 0); `dither`
// spreads gradients with a 4 x 4 ordered pattern so large ones show no bands.
std::vector<uint16_t> ToRgb565(const Canvas& canvas, bool dither);
// One byte of alpha per pixel.
std::vector<uint8_t> AlphaOf(const Canvas& canvas);
// 16-bit pixels back to a canvas, each field widened by repeating its top bits, as the
// device's screenshots do.
Canvas FromRgb565(const std::vector<uint16_t>& pixels, int width, int height);

// Writes an 8-bit RGBA PNG (or RGB when `withAlpha` is false), `zoom` device pixels to a
// pixel. False when the file cannot be written.
bool WritePng(const std::string& path, const Canvas& canvas, bool withAlpha, int zoom = 1);
// Makes a folder and its parents.
bool MakeFolders(const std::string& path);
