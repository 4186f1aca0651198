// Reads the window captures of xwd (X Window Dump, format version 7, ZPixmap, 24 or 32 bits a
// pixel in any byte order) into 0xRRGGBB pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Capture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // 0xRRGGBB, top row first
    bool Valid() const { return width > 0; }
    uint32_t Pixel(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Empty (width 0) when `bytes` is no capture of that kind.
Capture ParseXwd(const std::string& bytes);
