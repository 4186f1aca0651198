// A picture of noise, for files that must stay large however they are compressed.
#include "tools/encoders/Encoders.h"

EncoderPicture NoisePicture(int width, int height)
{
    EncoderPicture picture = BlankPicture(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint32_t v = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u;
            v *= 2654435761u;
            uint8_t* sample = &picture.samples[(size_t(y) * width + x) * 3];
            sample[0] = uint8_t(v >> 8);
            sample[1] = uint8_t(v >> 16);
            sample[2] = uint8_t(v >> 24);
        }
    return picture;
}
