// The one libjpeg error trap, used by the JPEG pipeline (imaging/), the image decompression
// library (decode/), the tests and the benchmarks, and what a decompression costs libjpeg.
//
// A fatal error writes the library's message and jumps back to the caller's setjmp, ending only
// that decode. Messages go to standard error as "varnok-viewer: PATH: message", naming the
// device path of the file; a warning a file has already given (the same message code) is not
// said again, however often the file is decoded.
//
//     JpegTrap trap;
//     info.err = ArmJpegTrap(&trap, devicePath);
//     if (setjmp(trap.jump)) { ...release, the decode failed... }
#pragma once

#include "platform/Platform.h"

#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE

#include <jpeglib.h>

struct JpegTrap {
    jpeg_error_mgr manager;  // first: the library's pointer to it is a pointer to the trap
    jmp_buf jump;
    const WideChar* devicePath;  // the file the messages are about; null: none named
};

// The standard manager with the trap's exit and messages; `devicePath` must outlive the decode.
jpeg_error_mgr* ArmJpegTrap(JpegTrap* trap, const WideChar* devicePath);

// What libjpeg allocates for a decompression whose output size is set (after
// jpeg_calc_output_dimensions): the whole picture's coefficients when the file has several
// scans (progressive files), its rows and its tables.
int64_t JpegLibraryBytes(j_decompress_ptr info);
// Bounds what the library may allocate for its whole-picture buffers: asked for more (all it
// has allocated counted), it ends the decode with a fatal error instead.
void LimitJpegLibraryMemory(j_decompress_ptr info, int64_t bytes);
