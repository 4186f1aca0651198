// PNG with libspng, into memory.
#include "tools/encoders/Encoders.h"

#include <cstdlib>

#include <spng.h>

// Encodes 8-bit RGB or RGBA samples as a PNG held in memory. The output option and header are set
// on a libspng context before the one call that encodes the whole picture, and the finished buffer
// is copied into the returned vector. If a libspng step fails the vector stays empty, and the
// context is freed either way.
std::vector<uint8_t> EncodePng(const EncoderPicture& picture, bool interlaced)
{
    if ((picture.channels != 3 && picture.channels != 4) || picture.width <= 0 ||
        picture.height <= 0 ||
        picture.samples.size() != size_t(picture.width) * picture.height * picture.channels)
        return {};
    spng_ctx* context = spng_ctx_new(SPNG_CTX_ENCODER);
    if (!context)
        return {};
    spng_ihdr header = {};
    header.width = uint32_t(picture.width);
    header.height = uint32_t(picture.height);
    header.bit_depth = 8;
    header.color_type =
        picture.channels == 4 ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA : SPNG_COLOR_TYPE_TRUECOLOR;
    header.interlace_method = interlaced ? SPNG_INTERLACE_ADAM7 : SPNG_INTERLACE_NONE;
    std::vector<uint8_t> file;
    if (spng_set_option(context, SPNG_ENCODE_TO_BUFFER, 1) == 0 &&
        spng_set_ihdr(context, &header) == 0 &&
        spng_encode_image(context, picture.samples.data(), picture.samples.size(), SPNG_FMT_PNG,
                          SPNG_ENCODE_FINALIZE) == 0) {
        size_t size = 0;
        int error = 0;
        uint8_t* png = static_cast<uint8_t*>(spng_get_png_buffer(context, &size, &error));
        if (png)
            file.assign(png, png + size);
        // libspng passes ownership of the buffer to the caller, so freeing the context would not
        // release it.
        std::free(png);
    }
    spng_ctx_free(context);
    return file;
}
