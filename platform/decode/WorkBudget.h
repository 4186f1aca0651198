// The work a decode may cost, as memory has its budget: both JPEG paths (the program's
// pipeline and the image decompression library) watch their decode through libjpeg's progress
// monitor, which sees each scan start and each row, and the library's other formats look at
// DecodeStillWanted in their row loops. A decode past its budget ends as a failed decode, one
// line on standard error naming the file and why; a decode no longer wanted ends silently.
//
//     JpegBudget budget;
//     info.err = ArmJpegTrap(&trap, devicePath);
//     jpeg_create_decompress(&info);
//     WatchJpegWork(&budget, &info, BytesReadSoFar);
#pragma once

#include "platform/decode/JpegTrap.h"

// True while the decode on this thread should go on: the program is not ending, no close of
// the window waits (asked on the user-interface thread, a few times a second at most), and the
// thread's own check (SetDecodeWantedCheck) has none or says so.
bool DecodeStillWanted();

// [SECTION] JPEG

// No real photograph has more than a few tens of scans (the public suites and our photographs:
// 14 at most; libjpeg's own progressive files have 10, or 6 for grey).
constexpr int MaxJpegScans = 100;
// The work of a decode is counted in blocks decoded, a block once for every scan it is in. A
// file may cost this many for each block of its picture (a full progression costs about 6,
// the most of any real file 6.2)...
constexpr int64_t JpegWorkPerPictureBlock = 24;
// ...and this many more for each byte of it read so far, so a large file of many scans can
// still be decoded, but no small one costs much more than its picture.
constexpr int64_t JpegWorkPerByte = 16;

// Where a JPEG decode stands, for the trace of a failure.
enum class JpegStage : uint8_t { Header, Setup, Scans, Rows, End };
const char* JpegStageName(JpegStage stage);

struct JpegBudget {
    jpeg_progress_mgr manager;  // first: the library's pointer to it is a pointer to the budget
    int64_t (*bytesRead)(j_decompress_ptr info);  // of the file, handed to the library so far
    int64_t pictureBlocks;                        // 0 until the first scan is seen
    int64_t work;                                 // blocks decoded or about to be
    int scans;                                    // the last scan number seen
    uint32_t checks;                              // progress calls since the wanted check
    bool refused;                                 // ended by the budget
    bool unwanted;                                // ended as no longer wanted
};

// Watches the decode from now on (after jpeg_create_decompress): a scan past MaxJpegScans, or
// work past what the file's picture and the bytes read allow, ends the decode as a fatal error
// of the library does (its trap's jump, the message naming the file); a decode no longer
// wanted ends through the same jump without a message.
void WatchJpegWork(JpegBudget* budget, j_decompress_ptr info,
                   int64_t (*bytesRead)(j_decompress_ptr info));

// For --trace: why a JPEG decode failed, after the jump or a refusal of the caller's own
// (`refusal` null after a jump: the library's last message, or the budget's, is named).
void TraceJpegFailure(j_decompress_ptr info, const JpegBudget* budget, const WideChar* devicePath,
                      JpegStage stage, const char* refusal);
// For --trace: why any other decode failed.
void TraceDecodeFailure(const WideChar* devicePath, const char* stage, const char* reason);
