// Screenshots: the RGB565 framebuffer as an 8-bit RGB PNG. Each 5- or 6-bit field is widened by
// repeating its top bits, so 0x0000 is pure black and 0xFFFF pure white.
#include "platform/DeviceInternal.h"
#include "platform/host/WideChannel.h"

#include <cerrno>
#include <cstring>
#include <spng.h>
#include <vector>

// Converts the whole screen to packed RGB in memory before opening the file, then encodes it with
// libspng. A failure at any step returns false with a message in *error, and a file already opened
// is closed and removed.
bool WriteScreenshot(const std::string& path, const Surface* screen, std::string* error)
{
    if (!screen || screen->width <= 0 || screen->height <= 0) {
        *error = "no screen to write";
        return false;
    }
    int width = screen->width;
    int height = screen->height;
    // The cast comes first so that the byte count is computed in size_t, not int.
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    uint8_t* out = rgb.data();
    for (int y = 0; y < height; y++) {
        // rowStep counts pixels, not bytes, and the signed offset keeps a negative step valid.
        const uint16_t* row = screen->top + static_cast<std::ptrdiff_t>(y) * screen->rowStep;
        for (int x = 0; x < width; x++) {
            uint32_t pixel = row[x];
            // For example, 0x8000 gives red 16, widened to 16 << 3 | 16 >> 2 = 132.
            uint32_t red = pixel >> 11 & 0x1F;
            uint32_t green = pixel >> 5 & 0x3F;
            uint32_t blue = pixel & 0x1F;
            *out++ = static_cast<uint8_t>(WideChannel(red, 5));
            *out++ = static_cast<uint8_t>(WideChannel(green, 6));
            *out++ = static_cast<uint8_t>(WideChannel(blue, 5));
        }
    }

    FILE* file = fopen(path.c_str(), "wb");
    if (!file) {
        *error = "cannot write " + QuotedForMessage(path) + ": " + std::strerror(errno);
        return false;
    }
    spng_ctx* context = spng_ctx_new(SPNG_CTX_ENCODER);
    // A failed allocation becomes an error code, so the later steps are skipped and share one
    // error path.
    int result = context ? spng_set_png_file(context, file) : SPNG_EMEM;
    if (result == 0) {
        spng_ihdr header = {};
        header.width = static_cast<uint32_t>(width);
        header.height = static_cast<uint32_t>(height);
        header.bit_depth = 8;
        header.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
        result = spng_set_ihdr(context, &header);
    }
    if (result == 0)
        result =
            spng_encode_image(context, rgb.data(), rgb.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    spng_ctx_free(context);
    // Buffered bytes may reach the disk only here, so a failed close also counts as a failed
    // write.
    bool closed = fclose(file) == 0;
    if (result != 0 || !closed) {
        *error = "cannot write " + QuotedForMessage(path) + ": " +
                 (result != 0 ? std::string(spng_strerror(result)) : std::strerror(errno));
        remove(path.c_str());
        return false;
    }
    return true;
}
