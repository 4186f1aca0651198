/*
 * Gives the benchmark programs a throwaway device, control over its messages, timing figures and
 * JPEG helpers. A program takes a path from MakeBenchFolder, puts its pictures below it and opens
 * the device there, with or without the main window; CloseBenchDevice undoes all of that. The
 * device works on the one process-wide appState, so one device is open at a time. Times reach the
 * printed lines by two routes: RatioReporter collects what Google Benchmark measured, while
 * RunPairedRound does its own timing and PrintPairedRounds sums it up through Median and Quantile.
 */
#include "bench/BenchSupport.h"

#include "app/AppState.h"
#include "app/Shell.h"
#include "browser/FolderScan.h"
#include "platform/Internal.h"
#include "platform/decode/JpegTrap.h"
#include "tests/browser/TestWorkers.h"
#include "tools/encoders/Encoders.h"

#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <vector>

namespace fs = std::filesystem;

// The process id keeps programs running side by side apart, and remove_all clears what an earlier
// process with the same id may have left.
fs::path MakeBenchFolder(const char* name)
{
    fs::path folder = fs::temp_directory_path() / ("varnok-" + std::string(name) + "-bench-" +
                                                   std::to_string(static_cast<long>(getpid())));
    fs::remove_all(folder);
    return folder;
}

bool OpenBenchDevice(const fs::path& benchFolder, int64_t thumbnailLimit)
{
    // The device keeps the pointers for as long as it is open.
    static std::string root;
    static std::string settings;
    // A second call assigns to the same strings and may move their characters, so the earlier
    // device has to be closed before another is opened.
    root = (benchFolder / "root").string();
    settings = (benchFolder / "settings").string();
    DeviceOptions options = {};
    options.deviceRoot = root.c_str();
    options.settingsFile = settings.c_str();
    options.headless = true;
    options.thumbnailLimit = thumbnailLimit;
    if (!OpenDevice(&options))
        return false;
    ResetAppState();
    return true;
}

// AppMain is not involved, so there is no splash and no start picture: ReadStartPicture has not
// run, its path is empty and the steps in OnCreate that use it return at once.
bool OpenBenchDeviceWithWindow(const fs::path& benchFolder, int64_t thumbnailLimit)
{
    if (!OpenBenchDevice(benchFolder, thumbnailLimit) || !CreateMainWindow(ProgramInstance(), 1))
        return false;
    // Waiting comes first, so that whatever the workers post is already queued ahead of
    // HandlePosted's sentinel.
    WaitForAllThreads();  // the start-up's scan of the root
    HandlePosted();
    return true;
}

// The threads finish before the list they serve is cleared, and the folder goes last because the
// open device has its root and settings in it.
void CloseBenchDevice(const fs::path& benchFolder)
{
    WaitForAllThreads();
    ClearFolderList();
    CloseDevice();
    fs::remove_all(benchFolder);
}

void HandlePosted()
{
    // Posted last, so every message before it has been handled when it comes.
    constexpr uint32_t Sentinel = MessageUser + 99;
    PostWindowMessage(appState.mainWindow, Sentinel, 0, 0);
    Message message;
    // Stops at the sentinel without dispatching it, or when a quit request makes GetNextMessage
    // return false. Messages that handlers post meanwhile land behind the sentinel and wait for
    // the next call.
    while (GetNextMessage(&message, NoHandle, 0, 0) && message.message != Sentinel)
        DispatchToWindow(&message);
}

void RatioReporter::ReportRuns(const std::vector<Run>& runs)
{
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        // Aggregates such as the mean of repetitions are skipped. Repetitions share one name, so
        // the last one's time is kept.
        if (run.run_type != Run::RT_Iteration || run.error_occurred)
            continue;
        std::string name = run.benchmark_name();
        size_t options = name.find("/min_time");
        // Everything from the option on is cut: "Decode/min_time:2.000/real_time" is kept as
        // "Decode", the name that Time is asked for.
        perIteration[options == std::string::npos ? name : name.substr(0, options)] =
            run.GetAdjustedRealTime();
    }
}

void RatioReporter::Finalize()
{
    ConsoleReporter::Finalize();
    finish(*this);
}

// Leaves *value untouched when it returns false.
bool RatioReporter::Time(const char* name, double* value) const
{
    auto found = perIteration.find(name);
    if (found == perIteration.end())
        return false;
    *value = found->second;
    return true;
}

double SecondsSince(BenchClock::time_point start)
{
    return std::chrono::duration<double>(BenchClock::now() - start).count();
}

// Counts the CPU time of all threads together, so the difference between two calls can exceed the
// time that passed on the clock.
double ProcessCpuSeconds()
{
    timespec now;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

bool WriteRgbJpeg(const std::string& path, int width, int height,
                  const std::function<void(int y, unsigned char* row)>& fillRow)
{
    EncoderPicture picture = BlankPicture(width, height);
    // The cast makes the whole product size_t, so the offset into a very large picture does not
    // overflow int.
    for (int y = 0; y < height; y++)
        fillRow(y, &picture.samples[size_t(y) * width * 3]);
    return WriteEncodedFile(path, EncodeJpeg(picture));
}

// Takes its own copy, so sorting leaves the caller's round order alone. For 1, 2, 4, 9 the result
// is (2 + 4) / 2 = 3.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double Quantile(std::vector<double> values, double q)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // Adding 0.5 before the cast rounds to the nearest index, with q between 0 and 1. For 40
    // values, q = 0.25 gives 10.25 and so index 10; q = 0.75 gives 29.75 and so index 29.
    return values[size_t(q * double(values.size() - 1) + 0.5)];
}

// The number of finished rounds sets the order: ours goes first in rounds 0, 2, 4 and the plain
// work first in 1, 3, 5. A failure returns before anything is stored, so the three vectors keep
// equal lengths and the next round repeats the same order.
double RunPairedRound(PairedRounds* rounds, const std::function<bool()>& ours,
                      const std::function<bool()>& plain)
{
    bool oursFirst = (rounds->ratios.size() & 1) == 0;
    double oursSeconds = 0, plainSeconds = 0;
    for (int turn = 0; turn < 2; turn++) {
        bool mine = (turn == 0) == oursFirst;
        BenchClock::time_point start = BenchClock::now();
        if (!(mine ? ours() : plain()))
            return -1;
        (mine ? oursSeconds : plainSeconds) = SecondsSince(start);
    }
    rounds->oursSeconds.push_back(oursSeconds);
    rounds->plainSeconds.push_back(plainSeconds);
    rounds->ratios.push_back(plainSeconds > 0 ? oursSeconds / plainSeconds : 0);
    return oursSeconds;
}

// unitsPerSecond has to match the unit's name, for example 1000 with "ms".
void PrintPairedRounds(const char* what, const PairedRounds& rounds, double unitsPerSecond,
                       const char* unit)
{
    if (rounds.ratios.empty())
        return;
    std::printf("%s: ours %.2f %s, plain %.2f %s, ratio %.3f (middle half %.3f-%.3f), %zu rounds\n",
                what, Median(rounds.oursSeconds) * unitsPerSecond, unit,
                Median(rounds.plainSeconds) * unitsPerSecond, unit, Median(rounds.ratios),
                Quantile(rounds.ratios, 0.25), Quantile(rounds.ratios, 0.75), rounds.ratios.size());
}

uint32_t DecodeWithLibjpegAlone(const std::string& path, int scaleDenom)
{
    FILE* in = std::fopen(path.c_str(), "rb");
    if (!in)
        return 0;
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, in);
    jpeg_read_header(&cinfo, TRUE);
    // Set between the two calls on purpose: jpeg_read_header fills in default settings and
    // jpeg_start_decompress fixes the output size from them. A value of 2 decodes 480 x 640 to 240
    // x 320.
    cinfo.scale_denom = unsigned(scaleDenom);
    cinfo.dct_method = JDCT_IFAST;
    jpeg_start_decompress(&cinfo);
    // The row belongs to libjpeg's image pool and is released with it, so nothing here frees it.
    JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                cinfo.output_width * cinfo.output_components, 1);
    uint32_t sum = 0;
    while (cinfo.output_scanline < cinfo.output_height) {
        jpeg_read_scanlines(&cinfo, row, 1);
        sum += row[0][0];
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(in);
    return sum;
}

namespace {

// Takes the place of libjpeg's own output routine, which would print to stderr.
void QuietMessage(j_common_ptr) {}

}  // namespace

// The picture's size when libjpeg reads the file's header; false when it cannot.
bool ReadJpegSize(const std::string& path, int* width, int* height)
{
    FILE* in = std::fopen(path.c_str(), "rb");
    if (!in)
        return false;
    jpeg_decompress_struct cinfo;
    JpegTrap trap;
    cinfo.err = ArmJpegTrap(&trap, nullptr);
    trap.manager.output_message = QuietMessage;
    volatile bool read = false;  // kept across the trap's jump
    // The first pass gets 0 and reads the header. A fatal libjpeg error jumps back here with
    // another value, which skips the block and goes on to the shared clean-up with read still
    // false.
    if (setjmp(trap.jump) == 0) {
        jpeg_create_decompress(&cinfo);
        jpeg_stdio_src(&cinfo, in);
        read = jpeg_read_header(&cinfo, TRUE) == JPEG_HEADER_OK;
        *width = int(cinfo.image_width);
        *height = int(cinfo.image_height);
    }
    jpeg_destroy_decompress(&cinfo);
    std::fclose(in);
    // read is tested first, because after an error the two sizes may never have been written.
    return read && *width > 0 && *height > 0;
}

bool DecodeWhole(const std::string& path, std::vector<uint8_t>* samples, int* width, int* height)
{
    FILE* in = fopen(path.c_str(), "rb");
    if (!in)
        return false;
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, in);
    jpeg_read_header(&cinfo, TRUE);
    // Forces three samples per pixel even for a greyscale file; rowBytes depends on it.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    *width = int(cinfo.output_width);
    *height = int(cinfo.output_height);
    size_t rowBytes = size_t(*width) * 3;
    samples->assign(rowBytes * size_t(*height), 0);
    while (cinfo.output_scanline < cinfo.output_height) {
        // Rows are decoded straight into place; jpeg_read_scanlines advances output_scanline,
        // which moves the next row's pointer.
        JSAMPROW row = samples->data() + rowBytes * cinfo.output_scanline;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    fclose(in);
    return true;
}

// The child reports only through its exit status. It leaves with _exit, so the parent's exit
// handlers and unflushed output are not run or written a second time.
bool WriteEnlargedJpeg(const std::string& sourcePath, const std::string& targetPath,
                       int targetWidth, int targetHeight)
{
    pid_t child = fork();
    if (child == 0) {
        std::vector<uint8_t> source;
        int width = 0, height = 0;
        if (!DecodeWhole(sourcePath, &source, &width, &height))
            _exit(1);
        auto at = [&](int x, int y, int c) { return source[(size_t(y) * width + x) * 3 + c]; };
        bool written =
            WriteRgbJpeg(targetPath, targetWidth, targetHeight, [&](int y, unsigned char* row) {
                // Maps pixel centres rather than corners. Enlarging 2 rows to 4 gives -0.25, 0.25,
                // 0.75 and 1.25: the clamps turn the first into row 0 alone and the last into row
                // 1 alone, and the middle two blend both rows.
                double sy = (y + 0.5) * height / targetHeight - 0.5;
                int y0 = std::clamp(int(sy), 0, height - 1);
                int y1 = std::min(y0 + 1, height - 1);
                double fy = std::clamp(sy - y0, 0.0, 1.0);
                for (int x = 0; x < targetWidth; x++) {
                    double sx = (x + 0.5) * width / targetWidth - 0.5;
                    int x0 = std::clamp(int(sx), 0, width - 1);
                    int x1 = std::min(x0 + 1, width - 1);
                    double fx = std::clamp(sx - x0, 0.0, 1.0);
                    for (int c = 0; c < 3; c++) {
                        double top = at(x0, y0, c) * (1 - fx) + at(x1, y0, c) * fx;
                        double bottom = at(x0, y1, c) * (1 - fx) + at(x1, y1, c) * fx;
                        row[x * 3 + c] = uint8_t(top * (1 - fy) + bottom * fy + 0.5);
                    }
                }
            });
        _exit(written ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child killed by a signal, or ended by libjpeg's standard error exit, also counts as
    // failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
