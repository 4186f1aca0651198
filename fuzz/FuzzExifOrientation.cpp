// The EXIF orientation parser on arbitrary bytes taken as an APP1 segment's, then the same
// bytes as the APP1 segment of a small real JPEG decoded by both JPEG paths.
//
// What must hold: the parser reads only the bytes given and always names an orientation from
// 1 to 8; each path makes the picture, with its sides swapped exactly when that orientation
// swaps them.
#include "fuzz/FuzzSupport.h"
#include "imaging/Brightness.h"
#include "imaging/ImageLoad.h"
#include "platform/decode/ExifOrientation.h"

#include <cstdlib>
#include <vector>

namespace {

constexpr int PictureWidth = 24, PictureHeight = 8;  // a thumbnail and a picture 1:1
constexpr size_t LargestSegment = 65533;             // what a marker's length can carry

// A small colour JPEG, made once: start-of-image first, the segment goes right after it.
const std::vector<uint8_t>& SmallJpeg()
{
    static std::vector<uint8_t> file = [] {
        jpeg_compress_struct info;
        jpeg_error_mgr errors;
        info.err = jpeg_std_error(&errors);
        jpeg_create_compress(&info);
        unsigned char* buffer = nullptr;
        unsigned long size = 0;
        jpeg_mem_dest(&info, &buffer, &size);
        info.image_width = PictureWidth;
        info.image_height = PictureHeight;
        info.input_components = 3;
        info.in_color_space = JCS_RGB;
        jpeg_set_defaults(&info);
        jpeg_start_compress(&info, TRUE);
        std::vector<uint8_t> row(PictureWidth * 3);
        for (int y = 0; y < PictureHeight; y++) {
            for (int x = 0; x < PictureWidth * 3; x++)
                row[x] = uint8_t(x * 7 + y * 29);
            JSAMPROW rows = row.data();
            jpeg_write_scanlines(&info, &rows, 1);
        }
        jpeg_finish_compress(&info);
        std::vector<uint8_t> bytes(buffer, buffer + size);
        jpeg_destroy_compress(&info);
        free(buffer);
        return bytes;
    }();
    return file;
}

void CheckDecode(const WideChar* name, LoadPurpose purpose, bool swaps)
{
    BitmapHandle bitmap = LoadImageFile(NoHandle, name, purpose, FitWholeSteps);
    Require(bitmap != NoHandle, "a tagged small JPEG is not decoded");
    BitmapDescription description;
    Require(GetObjectDescription(bitmap, sizeof description, &description) != 0,
            "the bitmap has no description");
    int32_t width = swaps ? PictureHeight : PictureWidth;
    int32_t height = swaps ? PictureWidth : PictureHeight;
    Require(description.width == width && description.height == height,
            "the bitmap's sides are not those of the upright picture");
    ForgetPublishedPicture();
    DeleteDrawingObject(bitmap);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OpenFuzzDevice();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    int orientation = ExifOrientation(data, size);
    Require(orientation >= OrientationUpright && orientation <= OrientationAnticlockwise,
            "the orientation is out of range");
    if (size > LargestSegment)
        return 0;
    const std::vector<uint8_t>& small = SmallJpeg();
    std::vector<uint8_t> file(small.begin(), small.begin() + 2);
    file.push_back(0xFF);
    file.push_back(JPEG_APP0 + 1);
    file.push_back(uint8_t((size + 2) >> 8));
    file.push_back(uint8_t(size + 2));
    file.insert(file.end(), data, data + size);
    file.insert(file.end(), small.begin() + 2, small.end());
    // The parser sees the first ExifBytesKept bytes only, as libjpeg keeps them.
    int kept = ExifOrientation(data, size < ExifBytesKept ? size : ExifBytesKept);
    bool swaps = SwapsSides(TurnOfOrientation(kept));
    // ".jpg" takes the JPEG pipeline, ".Jpg" the image library's JPEG.
    for (const char* name : {"tagged.jpg", "tagged.Jpg"})
        if (!WriteDeviceFile(name, file.data(), file.size()))
            return 0;
    for (LoadPurpose purpose : {LoadPurpose::Thumbnail, LoadPurpose::Viewer}) {
        CheckDecode(u"\\tagged.jpg", purpose, swaps);
        CheckDecode(u"\\tagged.Jpg", purpose, swaps);
    }
    return 0;
}
