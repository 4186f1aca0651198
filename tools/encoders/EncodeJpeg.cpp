// JPEG with libjpeg, into memory.
#include "tools/encoders/Encoders.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace {

// What an error jumps back to, and the output that must be freed then; kept in memory that
// the jump cannot lose.
struct JpegState {
    jpeg_error_mgr manager;
    jmp_buf back;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
};

void JpegFail(j_common_ptr info)
{
    (*info->err->output_message)(info);
    std::longjmp(reinterpret_cast<JpegState*>(info->err)->back, 1);
}

}  // namespace

std::vector<uint8_t> EncodeJpeg(const EncoderPicture& picture, const JpegOptions& options)
{
    if (picture.channels != 3 || picture.width <= 0 || picture.height <= 0 ||
        picture.samples.size() != size_t(picture.width) * picture.height * 3)
        return {};
    jpeg_compress_struct info;
    JpegState state;
    info.err = jpeg_std_error(&state.manager);
    state.manager.error_exit = JpegFail;
    if (setjmp(state.back)) {
        jpeg_destroy_compress(&info);
        std::free(state.buffer);
        return {};
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &state.buffer, &state.size);
    info.image_width = JDIMENSION(picture.width);
    info.image_height = JDIMENSION(picture.height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, options.quality, TRUE);
    if (options.optimiseCoding)
        info.optimize_coding = TRUE;
    if (options.progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    size_t rowBytes = size_t(picture.width) * 3;
    while (info.next_scanline < info.image_height) {
        // libjpeg only reads the rows it is given.
        JSAMPROW row = const_cast<JSAMPROW>(&picture.samples[info.next_scanline * rowBytes]);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    std::vector<uint8_t> file(state.buffer, state.buffer + state.size);
    jpeg_destroy_compress(&info);
    std::free(state.buffer);
    return file;
}
