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
    // Must stay the first member: JpegFail casts the manager's address back to the whole
    // JpegState.
    jpeg_error_mgr manager;
    jmp_buf back;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
};

// Stands in for libjpeg's default error_exit, which would end the process. It prints the message,
// then jumps to the setjmp in EncodeJpeg, since libjpeg requires that this handler never returns.
void JpegFail(j_common_ptr info)
{
    (*info->err->output_message)(info);
    std::longjmp(reinterpret_cast<JpegState*>(info->err)->back, 1);
}

}  // namespace

// Checks the input, sets libjpeg up, feeds it one row at a time and copies the finished buffer
// into a vector. Input that fails the check and errors raised by libjpeg both give an empty
// vector.
std::vector<uint8_t> EncodeJpeg(const EncoderPicture& picture, const JpegOptions& options)
{
    int channels = picture.channels;
    if ((channels != 1 && channels != 3 && channels != 4) || picture.width <= 0 ||
        picture.height <= 0 ||
        picture.samples.size() != size_t(picture.width) * picture.height * channels)
        return {};
    jpeg_compress_struct info;
    JpegState state;
    // The handlers go in before jpeg_create_compress, because that call can already report an
    // error.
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
    info.input_components = channels;
    info.in_color_space = channels == 1 ? JCS_GRAYSCALE : channels == 4 ? JCS_CMYK : JCS_RGB;
    // Picks defaults from in_color_space, so that is set first, and the adjustments below come
    // after or they would be overwritten.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, options.quality, TRUE);
    if (channels == 4 && options.ycck)
        jpeg_set_colorspace(&info, JCS_YCCK);
    // jpeg_set_colorspace turns the Adobe marker on for CMYK and YCCK, so it can only be cleared
    // after that call.
    if (channels == 4 && !options.adobeMarker)
        info.write_Adobe_marker = FALSE;
    if (options.optimiseCoding)
        info.optimize_coding = TRUE;
    if (options.progressive)
        jpeg_simple_progression(&info);
    if (options.arithmetic)
        info.arith_code = TRUE;
    // Declared outside the block because info keeps a pointer to it until compression finishes.
    jpeg_scan_info fewest[2 * MAX_COMPONENTS];
    if (options.progressive && options.fewestScans) {
        int components = info.num_components;
        for (int c = 0; c < components; c++) {
            // One DC scan and one full AC scan (coefficients 1 to 63) per component, all DC scans
            // first. Three components give DC in entries 0 to 2 and AC in 3 to 5, six scans in
            // all.
            fewest[c] = {1, {c}, 0, 0, 0, 0};
            fewest[components + c] = {1, {c}, 1, 63, 0, 0};
        }
        info.scan_info = fewest;
        info.num_scans = 2 * components;
    }
    jpeg_start_compress(&info, TRUE);
    if (options.exifOrientation != 0) {
        // "Exif\0\0", a little-endian TIFF header, one directory of one entry: tag 0x0112,
        // type 3 (short), count 1, the value; then no next directory.
        const uint8_t segment[] = {'E', 'x',  'i',  'f', 0,
                                   0,   'I',  'I',  42,  0,
                                   8,   0,    0,    0,   1,
                                   0,   0x12, 0x01, 3,   0,
                                   1,   0,    0,    0,   uint8_t(options.exifOrientation),
                                   0,   0,    0,    0,   0,
                                   0,   0};
        // libjpeg accepts extra markers only between jpeg_start_compress and the first row.
        jpeg_write_marker(&info, JPEG_APP0 + 1, segment, sizeof segment);
    }
    size_t rowBytes = size_t(picture.width) * channels;
    while (info.next_scanline < info.image_height) {
        // libjpeg only reads the rows it is given.
        JSAMPROW row = const_cast<JSAMPROW>(&picture.samples[info.next_scanline * rowBytes]);
        jpeg_write_scanlines(&info, &row, 1);
    }
    // Flushes the last bytes and stores the final address and size in state, so the copy has to
    // wait for it.
    jpeg_finish_compress(&info);
    std::vector<uint8_t> file(state.buffer, state.buffer + state.size);
    jpeg_destroy_compress(&info);
    std::free(state.buffer);
    return file;
}

// Walks the segments from just after the start-of-image marker to the frame header and overwrites
// its size in place, leaving the coded data alone. A height of 40000 (0x9C40) is stored as 0x9C,
// 0x40; only the low 16 bits of each value fit.
bool DeclareJpegSize(std::vector<uint8_t>* file, int width, int height)
{
    std::vector<uint8_t>& bytes = *file;
    for (size_t i = 2; i + 9 < bytes.size();) {
        if (bytes[i] != 0xFF)
            return false;
        uint8_t marker = bytes[i + 1];
        size_t length = size_t(bytes[i + 2]) << 8 | bytes[i + 3];
        if (marker >= 0xC0 && marker <= 0xC2) {  // baseline, extended or progressive
            bytes[i + 5] = uint8_t(height >> 8);
            bytes[i + 6] = uint8_t(height & 0xFF);
            bytes[i + 7] = uint8_t(width >> 8);
            bytes[i + 8] = uint8_t(width & 0xFF);
            return true;
        }
        // The stored length counts its own two bytes but not the two of the marker.
        i += 2 + length;
    }
    return false;
}

std::vector<uint8_t> EncodeHugeDeclaredJpeg(int width, int height)
{
    constexpr int StoredSide = 48;
    JpegOptions options;
    options.quality = 90;
    options.progressive = true;
    std::vector<uint8_t> file = EncodeJpeg(NoisePicture(StoredSide, StoredSide), options);
    if (!DeclareJpegSize(&file, width, height))
        return {};
    return file;
}

namespace {

// Where the entropy-coded data that starts at `from` ends: the next marker that is not a
// stuffed zero or a restart.
size_t EntropyDataEnd(const std::vector<uint8_t>& bytes, size_t from)
{
    size_t i = from;
    while (i + 1 < bytes.size() &&
           !(bytes[i] == 0xFF && bytes[i + 1] != 0 && (bytes[i + 1] < 0xD0 || bytes[i + 1] > 0xD7)))
        i++;
    return i;
}

}  // namespace

// Builds a two-scan grayscale progressive file, then repeats its second scan until the file holds
// `scans` scans.
std::vector<uint8_t> EncodeScanHeavyJpeg(int width, int height, int scans, bool arithmetic)
{
    JpegOptions options;
    options.progressive = true;
    options.fewestScans = true;
    options.arithmetic = arithmetic;
    std::vector<uint8_t> file = EncodeJpeg(BlankPicture(width, height, 1), options);
    if (file.size() < 4 || scans < 2)
        return {};
    // The segments after the first scan's data (the AC scan's tables and the scan itself),
    // up to the end-of-image marker, are the part repeated.
    size_t i = 2;
    while (i + 4 <= file.size() && !(file[i] == 0xFF && file[i + 1] == 0xDA))
        i += 2 + (size_t(file[i + 2]) << 8 | file[i + 3]);
    if (i + 4 > file.size())
        return {};
    size_t repeatStart = EntropyDataEnd(file, i + 2 + (size_t(file[i + 2]) << 8 | file[i + 3]));
    size_t end = file.size() - 2;  // the end-of-image marker
    if (repeatStart >= end)
        return {};
    std::vector<uint8_t> repeated(file.begin() + long(repeatStart), file.begin() + long(end));
    std::vector<uint8_t> heavy(file.begin(), file.begin() + long(end));
    // Two scans are already there, so scans = 5 appends three copies.
    for (int scan = 2; scan < scans; scan++)
        heavy.insert(heavy.end(), repeated.begin(), repeated.end());
    heavy.push_back(0xFF);
    heavy.push_back(0xD9);
    return heavy;
}
