// The three fields of a 16-bit 5-6-5 pixel, for tests that compare pixels channel by channel.
#pragma once

#include <cstdint>

inline int Red5(uint16_t p)
{
    return p >> 11;
}
inline int Green6(uint16_t p)
{
    return (p >> 5) & 0x3F;
}
inline int Blue5(uint16_t p)
{
    return p & 0x1F;
}
