// The JPEG pipeline on arbitrary bytes read from a memory-backed file: a thumbnail, then the
// full picture in each fit mode.
#include "fuzz/FuzzSupport.h"
#include "imaging/Brightness.h"
#include "imaging/JpegPipeline.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OpenFuzzDevice();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!WriteDeviceFile("input.jpg", data, size))
        return 0;
    BitmapHandle thumbnail = DecodeJpegFile(u"\\input.jpg", LoadPurpose::Thumbnail, FitWholeSteps);
    DeleteDrawingObject(thumbnail);
    for (int fitMode = 0; fitMode < 3; fitMode++) {
        BitmapHandle picture = DecodeJpegFile(u"\\input.jpg", LoadPurpose::Viewer, FitOf(fitMode));
        ApplyBrightness(150);  // recolours the published pixels of the picture just made
        ApplyBrightness(100);
        ForgetPublishedPicture();
        DeleteDrawingObject(picture);
    }
    return 0;
}
