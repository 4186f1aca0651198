// The JPEG pipeline: libjpeg decodes at a reduced size chosen from the screen and the fit
// mode, row by row into a ring of the few 8-bit RGB rows the conversion still needs, and the
// conversion makes the 16-bit bitmap from each row as it arrives.
#include "imaging/JpegPipeline.h"

#include "app/AppState.h"
#include "imaging/Brightness.h"
#include "imaging/JpegOrientation.h"
#include "imaging/Pixels16.h"
#include "platform/decode/JpegTrap.h"
#include "platform/decode/WorkBudget.h"

#include <cstring>

// [SECTION] Scale choice

int32_t ChooseReduction(int32_t width, int32_t height, LoadPurpose purpose, FitMode fitMode,
                        int32_t screenWidth, int32_t screenHeight, int orientation)
{
    int32_t reduction = 1;
    if (purpose == LoadPurpose::Thumbnail) {
        while (width / reduction > ThumbBoxSize || height / reduction > ThumbBoxSize)
            reduction++;
    } else if (fitMode != FitActualSize) {
        bool turned =
            ConversionTurns(width, height, orientation, purpose, screenWidth, screenHeight);
        int32_t a = turned ? height : width;
        int32_t b = turned ? width : height;
        while (a / reduction > screenWidth || b / reduction > screenHeight)
            reduction++;
    }
    return reduction;
}

int32_t ScaleDenomFor(int32_t reduction, LoadPurpose purpose)
{
    // A thumbnail lets the library do the largest power of two not above the reduction; a
    // full picture the largest not above half of it, leaving the rest to the fine step.
    int32_t r = purpose == LoadPurpose::Thumbnail ? reduction : reduction / 2;
    if (r >= 8)
        return 8;
    if (r >= 4)
        return 4;
    if (r >= 2)
        return 2;
    return 1;
}

namespace {

void ComputeOutputSize(ScaleChoice* choice, int32_t a, int32_t b)
{
    choice->outWidth = a * 16 / choice->sampleStep;
    choice->outHeight = b * 16 / choice->sampleStep;
}

}  // namespace

ScaleChoice ChooseSampleStep(int32_t decodedWidth, int32_t decodedHeight, LoadPurpose purpose,
                             FitMode fitMode, int32_t screenWidth, int32_t screenHeight,
                             int orientation)
{
    bool thumbnail = purpose == LoadPurpose::Thumbnail;
    ScaleChoice choice;
    choice.sampleStep = 16;
    choice.rotated = ConversionTurns(decodedWidth, decodedHeight, orientation, purpose, screenWidth,
                                     screenHeight);
    int32_t a = choice.rotated ? decodedHeight : decodedWidth;
    int32_t b = choice.rotated ? decodedWidth : decodedHeight;
    ComputeOutputSize(&choice, a, b);
    if (thumbnail) {
        while (choice.outWidth > ThumbBoxSize || choice.outHeight > ThumbBoxSize) {
            choice.sampleStep++;
            ComputeOutputSize(&choice, a, b);
        }
    } else if (fitMode != FitActualSize) {
        int32_t increment = fitMode == FitFineSteps ? 1 : 16;
        while (choice.outWidth > screenWidth || choice.outHeight > screenHeight) {
            choice.sampleStep += increment;
            ComputeOutputSize(&choice, a, b);
        }
    } else if (choice.outWidth >= LargePictureSide || choice.outHeight > LargePictureSide) {
        choice.sampleStep = 32;
        ComputeOutputSize(&choice, a, b);
    }
    return choice;
}

ScalePlan ChooseScale(int32_t width, int32_t height, LoadPurpose purpose, FitMode fitMode,
                      int32_t screenWidth, int32_t screenHeight, int orientation)
{
    ScalePlan plan;
    plan.reduction =
        ChooseReduction(width, height, purpose, fitMode, screenWidth, screenHeight, orientation);
    plan.scaleDenom = ScaleDenomFor(plan.reduction, purpose);
    plan.decodedWidth = (width + plan.scaleDenom - 1) / plan.scaleDenom;
    plan.decodedHeight = (height + plan.scaleDenom - 1) / plan.scaleDenom;
    plan.choice = ChooseSampleStep(plan.decodedWidth, plan.decodedHeight, purpose, fitMode,
                                   screenWidth, screenHeight, orientation);
    return plan;
}

namespace {

// The library's colour conversion writes a row that starts on a 16- or 32-byte boundary with
// streaming stores, which go past the cache; the conversion reads each row just after it is
// written, so every row of the ring starts RgbBufferOffset bytes past a cache line (rows a
// whole number of lines apart) and stays in the cache. With rows packed one after the other,
// every other row of some widths (3240 bytes, for one) came out aligned, and the
// conversion read it back from memory.
constexpr size_t RgbBufferOffset = 8;
constexpr size_t RingRowAlignment = 64;

size_t RingRowBytes(int32_t decodedWidth)
{
    size_t bytes = static_cast<size_t>(decodedWidth) * 3;
    return (bytes + RingRowAlignment - 1) / RingRowAlignment * RingRowAlignment;
}

size_t RingBlockBytes(int32_t decodedWidth, int32_t ringRows)
{
    return RingRowBytes(decodedWidth) * static_cast<size_t>(ringRows) + RingRowAlignment +
           RgbBufferOffset;
}

}  // namespace

int64_t PipelineBytes(int32_t decodedWidth, int32_t decodedHeight, const ScaleChoice& choice,
                      LoadPurpose purpose)
{
    bool thumbnail = purpose == LoadPurpose::Thumbnail;
    (void)decodedHeight;  // the decoded rows are kept in a ring, not whole
    int64_t rgb =
        static_cast<int64_t>(RingBlockBytes(decodedWidth, DecodedRowsNeeded(choice, thumbnail)));
    int64_t bitmap = int64_t(RoundUpToEven(choice.outWidth)) * choice.outHeight * 2;
    int64_t copy = thumbnail ? 0 : bitmap;
    return rgb + bitmap + copy + choice.outHeight;
}

// [SECTION] The decode, guarded against the library's fatal errors

namespace {

// Everything a decode owns lives here, outside the frame that calls setjmp, so it is still
// known after a jump and can be released.
struct JpegDecodeJob {
    const WideChar* fileName;  // named in the library's messages
    LoadPurpose purpose;
    bool thumbnail;  // purpose == LoadPurpose::Thumbnail
    bool publishes;  // a full picture shown at once: its copy goes to the brightness state
    FitMode fitMode;
    int32_t screenWidth;
    int32_t screenHeight;
    DitherTable ditherTable;

    FILE* stream;
    JpegTrap trap;          // the fatal error exit of both decoders (platform/decode/JpegTrap.h)
    int64_t reservedBytes;  // of the picture memory budget
    jpeg_decompress_struct decompressor;
    JpegBudget budget;    // the work the decode may cost (platform/decode/WorkBudget.h)
    JpegStage stage;      // how far the decode came, for the trace of a failure
    const char* refusal;  // a refusal of our own, for the trace; null for the library's
    bool decompressorMade;
    uint8_t* rgbBlock;   // the allocation that holds rgbBuffer
    uint8_t* rgbBuffer;  // the ring of decoded rows
    DisplayConversion conversion;
    BitmapHandle bitmap;
    uint16_t* pixels;
    int32_t pixelCount;
    uint16_t* ownCopy;     // the untouched copy of a full picture that is not published
    int32_t ownCopyCount;  // its pixels
    int64_t keptBytes;     // of reservedBytes, what the bitmap and ownCopy go on holding
};

void ShowCursorOf(int identifier)
{
    SetCursorShape(LoadSystemCursor(identifier));
}

// Four-component rows (CMYK, and YCCK that the library turns into CMYK) made RGB. Adobe's
// files store the inks inverted, and only a file with an Adobe marker is read so: the
// program's rule. The image decompression library (platform/decode/JpegDecode.cpp,
// ConvertCmykRow) takes every such file as inverted.
void CmykRowToRgb(const uint8_t* cmyk, uint8_t* rgb, int32_t width, bool inverted)
{
    for (int32_t x = 0; x < width; x++, cmyk += 4, rgb += 3) {
        uint32_t c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        rgb[0] = static_cast<uint8_t>((c * k + 127) / 255);
        rgb[1] = static_cast<uint8_t>((m * k + 127) / 255);
        rgb[2] = static_cast<uint8_t>((y * k + 127) / 255);
    }
}

// What the library has read of the file so far: the budget of work grows with it.
int64_t BytesReadSoFar(j_decompress_ptr cinfo)
{
    long position = ftell(static_cast<JpegDecodeJob*>(cinfo->client_data)->stream);
    return position > 0 ? position : 0;
}

// What the plan of a decode settled: the turn the file asks for, the samples a decoded pixel
// has, and the sizes decoded and shown.
struct JpegDecodePlan {
    int orientation;
    int components;
    ScalePlan scale;
};

// Makes the decompressor and reads the file's header. A fatal library error jumps back to
// GuardedDecode.
void ReadJpegHeader(JpegDecodeJob* job)
{
    j_decompress_ptr cinfo = &job->decompressor;
    cinfo->err = ArmJpegTrap(&job->trap, job->fileName);
    job->decompressorMade = true;
    jpeg_create_decompress(cinfo);
    cinfo->client_data = job;
    WatchJpegWork(&job->budget, cinfo, BytesReadSoFar);
    jpeg_stdio_src(cinfo, job->stream);
    KeepExifSegment(cinfo);
    jpeg_read_header(cinfo, TRUE);
}

// The colours the library gives and the size it decodes to, checked against the size planned.
// False for a colour space the program cannot show or a reduced size that is not the planned one.
bool PlanJpegDecode(JpegDecodeJob* job, JpegDecodePlan* plan)
{
    j_decompress_ptr cinfo = &job->decompressor;
    job->stage = JpegStage::Setup;
    job->refusal = "refused: a colour space it cannot show";
    plan->orientation = SavedOrientation(cinfo);

    // Greyscale comes out as RGB; CMYK and YCCK come out as CMYK and are converted here.
    switch (cinfo->jpeg_color_space) {
    case JCS_GRAYSCALE:
    case JCS_YCbCr:
    case JCS_RGB:
        cinfo->out_color_space = JCS_RGB;
        plan->components = 3;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        cinfo->out_color_space = JCS_CMYK;
        plan->components = 4;
        break;
    default:
        return false;
    }

    int32_t width = static_cast<int32_t>(cinfo->image_width);
    int32_t height = static_cast<int32_t>(cinfo->image_height);
    plan->scale = ChooseScale(width, height, job->purpose, job->fitMode, job->screenWidth,
                              job->screenHeight, plan->orientation);
    if (plan->scale.scaleDenom > 1)
        cinfo->scale_denom = static_cast<unsigned int>(plan->scale.scaleDenom);
    cinfo->dct_method = JDCT_IFAST;

    jpeg_calc_output_dimensions(cinfo);
    int32_t ow = static_cast<int32_t>(cinfo->output_width);
    int32_t oh = static_cast<int32_t>(cinfo->output_height);
    job->refusal = "refused: the library's reduced size is not the planned one";
    return ow == plan->scale.decodedWidth && oh == plan->scale.decodedHeight;
}

// Counted before anything large is allocated; the library is held to its part. False past the
// decode's share of the picture memory.
bool ReserveJpegMemory(JpegDecodeJob* job, const JpegDecodePlan& plan)
{
    j_decompress_ptr cinfo = &job->decompressor;
    const ScaleChoice& choice = plan.scale.choice;
    int64_t libraryBytes = JpegLibraryBytes(cinfo);
    int64_t bytes =
        PipelineBytes(plan.scale.decodedWidth, plan.scale.decodedHeight, choice, job->purpose) +
        libraryBytes + TurnAfterConversionBytes(plan.orientation, choice, job->purpose);
    job->refusal = "refused: past its share of the picture memory";
    if (!ReservePictureMemory(bytes, job->purpose))
        return false;
    job->reservedBytes = bytes;
    LimitJpegLibraryMemory(cinfo, libraryBytes);
    return true;
}

// Our blocks come first, before the library's: the ring of decoded rows, three samples a
// pixel, then the untouched copy of a full picture and the bitmap. The bitmap is made now
// so that each row is converted as soon as it is decoded, while it is still in the cache
// (the pixels are those of converting the whole picture at the end); the copy is written
// alongside, so the bitmap is not read back. False when a block cannot be had.
bool AllocateJpegBlocks(JpegDecodeJob* job, const JpegDecodePlan& plan, uint16_t** copy)
{
    const ScaleChoice& choice = plan.scale.choice;
    int32_t ow = plan.scale.decodedWidth;
    int32_t ringRows = DecodedRowsNeeded(choice, job->thumbnail);
    job->rgbBlock = static_cast<uint8_t*>(AllocateMemory(RingBlockBytes(ow, ringRows)));
    if (job->rgbBlock == nullptr)
        return false;
    uintptr_t lineStart = (reinterpret_cast<uintptr_t>(job->rgbBlock) + RingRowAlignment - 1) &
                          ~uintptr_t(RingRowAlignment - 1);
    job->rgbBuffer =
        job->rgbBlock + (lineStart - reinterpret_cast<uintptr_t>(job->rgbBlock)) + RgbBufferOffset;
    *copy = nullptr;
    int32_t copyCount = RoundUpToEven(choice.outWidth) * choice.outHeight;
    if (job->publishes) {
        *copy = PrepareBaseCopy(copyCount);
        if (*copy == nullptr)
            return false;
    } else if (!job->thumbnail) {
        *copy = static_cast<uint16_t*>(
            AllocateLargeMemory(static_cast<size_t>(copyCount) * sizeof(uint16_t)));
        if (*copy == nullptr)
            return false;
        job->ownCopy = *copy;
        job->ownCopyCount = copyCount;
        job->keptBytes = int64_t(copyCount) * 2 * int64_t(sizeof(uint16_t));
    }
    int32_t rowPixels = 0;
    job->bitmap = BeginDisplayBitmap(job->rgbBuffer, ow, choice, job->thumbnail, job->ditherTable,
                                     *copy, &job->conversion, &job->pixels, &rowPixels);
    if (job->bitmap == NoHandle)
        return false;
    KeepDecodedRowsInRing(&job->conversion, ringRows, RingRowBytes(ow));
    job->pixelCount = rowPixels * choice.outHeight;
    return true;
}

// Decodes the rows into the ring, each converted into the bitmap as it comes, and ends the
// decompression. False when the library's output is not the planned one or rows are missing.
bool ReadJpegRows(JpegDecodeJob* job, const JpegDecodePlan& plan)
{
    j_decompress_ptr cinfo = &job->decompressor;
    int32_t ow = plan.scale.decodedWidth;
    int32_t oh = plan.scale.decodedHeight;
    int components = plan.components;
    job->refusal = nullptr;
    job->stage = JpegStage::Scans;
    jpeg_start_decompress(cinfo);
    job->stage = JpegStage::Rows;
    job->refusal = "refused: the library's output is not the planned one";
    if (static_cast<int32_t>(cinfo->output_width) != ow ||
        static_cast<int32_t>(cinfo->output_height) != oh || cinfo->output_components != components)
        return false;
    job->refusal = nullptr;
    // One row for four-component files, converted into the ring.
    JSAMPARRAY row = (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                                 static_cast<JDIMENSION>(ow * components), 1);

    bool inverted = cinfo->saw_Adobe_marker != 0;
    while (cinfo->output_scanline < cinfo->output_height) {
        int32_t decoded = static_cast<int32_t>(cinfo->output_scanline);
        uint8_t* next = job->rgbBuffer + DecodedRowOffset(&job->conversion, decoded);
        // Three-component rows go straight to their place in the ring.
        JSAMPROW target = components == 3 ? next : row[0];
        if (jpeg_read_scanlines(cinfo, &target, 1) != 1) {
            job->refusal = "rows missing";
            return false;
        }
        if (components == 4)
            CmykRowToRgb(row[0], next, ow, inverted);
        ContinueDisplayBitmap(&job->conversion, decoded + 1);
    }
    ContinueDisplayBitmap(&job->conversion, INT32_MAX);
    EndDisplayBitmap(&job->conversion);

    job->stage = JpegStage::End;
    jpeg_finish_decompress(cinfo);
    return true;
}

// The steps that call the library: plan, reserve, allocate, read, then the turn the file asks
// for. False for a refusal of our own; a fatal library error jumps back to GuardedDecode
// instead.
bool DecodeSteps(JpegDecodeJob* job)
{
    ReadJpegHeader(job);
    JpegDecodePlan plan;
    if (!PlanJpegDecode(job, &plan))
        return false;
    const ScaleChoice& choice = plan.scale.choice;
    // A side of 0: no bitmap, and nothing to decode for it.
    if (choice.outWidth < 1 || choice.outHeight < 1)
        return true;
    uint16_t* copy = nullptr;
    if (!ReserveJpegMemory(job, plan) || !AllocateJpegBlocks(job, plan, &copy) ||
        !ReadJpegRows(job, plan))
        return false;
    return TurnConvertedBitmap(TurnAfterConversion(plan.orientation, choice, job->purpose), choice,
                               &job->bitmap, &job->pixels, &job->pixelCount, copy);
}

bool GuardedDecode(JpegDecodeJob* job)
{
    if (setjmp(job->trap.jump) != 0)
        return false;
    return DecodeSteps(job);
}

}  // namespace

namespace {

// Opens, decodes and closes: the part both entries share. The job's bitmap (and own copy) are
// the caller's afterwards, whatever the result.
bool RunJpegJob(JpegDecodeJob* job, const WideChar* fileName, LoadPurpose purpose, FitMode fitMode)
{
    job->fileName = fileName;
    job->purpose = purpose;
    job->thumbnail = purpose == LoadPurpose::Thumbnail;
    job->fitMode = fitMode;
    FillDitherTable(&job->ditherTable);

    job->stream = OpenByteStream(fileName, u"rb");
    if (job->stream == nullptr)
        return false;
    if (job->publishes)
        ShowCursorOf(CursorWait);

    int32_t screenWidth = GetSystemMetric(MetricScreenWidth);
    int32_t screenHeight = GetSystemMetric(MetricScreenHeight);
    job->screenWidth = screenWidth > 0 ? screenWidth : 1;
    job->screenHeight = screenHeight > 0 ? screenHeight : 1;

    bool decoded = GuardedDecode(job);
    if (!decoded)
        TraceJpegFailure(&job->decompressor, &job->budget, fileName, job->stage, job->refusal);

    if (job->decompressorMade)
        jpeg_destroy_decompress(&job->decompressor);
    CloseByteStream(job->stream);
    EndDisplayBitmap(&job->conversion);
    if (job->rgbBlock != nullptr)
        FreeMemory(job->rgbBlock);
    if (!decoded || job->bitmap == NoHandle)
        job->keptBytes = 0;
    ReleasePictureMemory(job->reservedBytes - job->keptBytes, purpose);
    return decoded;
}

}  // namespace

BitmapHandle DecodeJpegFile(const WideChar* fileName, LoadPurpose purpose, FitMode fitMode)
{
    bool thumbnail = purpose == LoadPurpose::Thumbnail;
    JpegDecodeJob job;
    memset(&job, 0, sizeof job);
    job.publishes = !thumbnail;
    bool decoded = RunJpegJob(&job, fileName, purpose, fitMode);
    if (job.stream == nullptr)
        return NoHandle;

    if (decoded && !thumbnail) {
        ShowCursorOf(CursorArrow);
        decoded = PublishPicture(job.bitmap, job.pixels, job.pixelCount);
    }
    if (!decoded) {
        if (job.bitmap != NoHandle)
            DeleteDrawingObject(job.bitmap);
        ShowCursorOf(CursorArrow);
        if (!thumbnail)
            ForgetPublishedPicture();
        return NoHandle;
    }
    return job.bitmap;
}

bool DecodeJpegRecord(const WideChar* fileName, FitMode fitMode, PictureRecord* record)
{
    memset(record, 0, sizeof *record);
    record->isJpeg = true;
    JpegDecodeJob job;
    memset(&job, 0, sizeof job);
    bool decoded = RunJpegJob(&job, fileName, LoadPurpose::Viewer, fitMode) &&
                   job.bitmap != NoHandle && job.pixels != nullptr && job.pixelCount > 0;
    // The copy has the bitmap's size in every decode that makes one; one that did not would be
    // made from the bitmap, as publishing does.
    if (decoded && job.ownCopyCount != job.pixelCount) {
        FreeLargeMemory(job.ownCopy);
        job.ownCopy = static_cast<uint16_t*>(
            AllocateLargeMemory(static_cast<size_t>(job.pixelCount) * sizeof(uint16_t)));
        decoded = job.ownCopy != nullptr;
        if (decoded)
            memcpy(job.ownCopy, job.pixels, static_cast<size_t>(job.pixelCount) * 2);
    }
    if (!decoded) {
        if (job.bitmap != NoHandle)
            DeleteDrawingObject(job.bitmap);
        if (job.ownCopy != nullptr)
            FreeLargeMemory(job.ownCopy);
        ReleasePictureMemory(job.keptBytes, LoadPurpose::Viewer);
        return false;
    }
    record->bitmap = job.bitmap;
    record->pixels = job.pixels;
    record->baseCopy = job.ownCopy;
    record->pixelCount = job.pixelCount;
    record->heldBytes = job.keptBytes;
    return true;
}
