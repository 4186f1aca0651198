// The image decompression library on arbitrary bytes, as a thumbnail and as a full picture.
// Seeded from the GIF suites of the public corpus.
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OpenFuzzDevice();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DecodeAsThumbnailAndPicture(data, size);
    return 0;
}
