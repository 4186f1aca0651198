// A 5- or 6-bit field of an RGB565 pixel widened to 8 bits by repeating its top bits, so 0 stays
// 0 and the field's largest value becomes 255: the screenshots and the window's icon.
#pragma once

#include <cstdint>

inline uint32_t WideChannel(uint32_t value, int bits)
{
    return value << (8 - bits) | value >> (2 * bits - 8);
}
