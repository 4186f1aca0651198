// The end-to-end harness; see Harness.h.
#include "tests/e2e/Harness.h"

#include "tools/encoders/Encoders.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <spng.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs the tested program as a child process and turns what it leaves behind into values a test
// can compare. RunProgram and RunPlain both prepare a temporary folder and hand it to Run, which
// captures the two output streams, enforces the time limit and collects the exit status. The
// result shares ownership of that folder, so screenshots can be loaded from it until the last copy
// of the result is gone. The remaining helpers decode those screenshots, compute positions and
// colours on them, and write the picture files the program is given.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*)
{
    return remove(path);
}

// Matches whole arguments only, so an option joined to its value by an equals sign doesn't count
// as named.
bool Named(const std::vector<std::string>& arguments, const char* option)
{
    for (const std::string& argument : arguments)
        if (argument == option)
            return true;
    return false;
}

RunResult Run(const std::vector<std::string>& arguments,
              const std::vector<std::string>& environment, int timeoutSeconds,
              std::shared_ptr<TempFolder> folder)
{
    RunResult result;
    result.folder = std::move(folder);
    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0)
        return result;
    pid_t child = fork();
    // Between fork and execv the child redirects its streams and edits its own environment, so the
    // test process keeps its settings unchanged.
    if (child == 0) {
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        close(outPipe[0]);
        close(errPipe[0]);
        int input = open("/dev/null", O_RDONLY);
        dup2(input, 0);
        // Splits at the first equals sign: A=1=2 sets A to 1=2. A setting with no equals sign
        // removes the name, as NAME= does.
        for (const std::string& setting : environment) {
            size_t equals = setting.find('=');
            std::string name = setting.substr(0, equals);
            if (equals == std::string::npos || equals + 1 == setting.size())
                unsetenv(name.c_str());
            else
                setenv(name.c_str(), setting.c_str() + equals + 1, 1);
        }
        std::vector<char*> argv;
        std::string program = VARNOK_PROGRAM;
        argv.push_back(program.data());
        // execv takes pointers to mutable characters, so the arguments are copied first. The
        // copies must not be resized or moved afterwards, as argv points into them.
        std::vector<std::string> copies = arguments;
        for (std::string& argument : copies)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stdio buffers inherited
        // from the test process, and the caller sees exit code 127.
        _exit(127);
    }
    // The parent must drop its write ends, or the reads below would never see end of file after
    // the child exits.
    close(outPipe[1]);
    close(errPipe[1]);
    if (child < 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        return result;
    }
    // Both pipes are watched together: reading one to its end first could leave the child blocked
    // on the other once that pipe filled up.
    struct pollfd streams[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* targets[2] = {&result.output, &result.errors};
    time_t deadline = time(nullptr) + timeoutSeconds;
    int open = 2;
    while (open > 0) {
        int left = static_cast<int>(deadline - time(nullptr));
        if (left <= 0) {
            result.timedOut = true;
            kill(child, SIGKILL);
            break;
        }
        // A timeout or an interrupted poll goes back to the top, where the deadline is checked
        // again.
        if (poll(streams, 2, left * 1000) <= 0)
            continue;
        for (int i = 0; i < 2; i++) {
            // A hang-up still leads to a read, so bytes left in the pipe are drained before end of
            // file. A closed stream has descriptor -1, which poll ignores.
            if (streams[i].fd < 0 || !(streams[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[4096];
            ssize_t count = read(streams[i].fd, buffer, sizeof buffer);
            if (count > 0) {
                targets[i]->append(buffer, static_cast<size_t>(count));
            } else {
                close(streams[i].fd);
                streams[i].fd = -1;
                open--;
            }
        }
    }
    for (auto& stream : streams)
        if (stream.fd >= 0)
            close(stream.fd);
    int status = 0;
    rusage usage = {};
    // Reaps the child, killed or not, and yields the resource usage of that child rather than a
    // total over earlier runs.
    wait4(child, &status, 0, &usage);
    result.peakKilobytes = usage.ru_maxrss;
    // A program ended by a signal or by the time limit keeps the exit code of -1.
    if (!result.timedOut && WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    return result;
}

}  // namespace

TempFolder::TempFolder()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && base[0] ? base : "/tmp") + "/varnok-e2e-XXXXXX";
    // mkdtemp replaces the X's in place; on failure the path stays empty, which the destructor
    // checks before removing anything.
    if (mkdtemp(pattern.data()))
        path = pattern;
}

TempFolder::~TempFolder()
{
    if (!path.empty())
        nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

std::string TempFolder::MakeFolder(const std::string& name) const
{
    std::string full = path;
    size_t start = 0;
    // Creates one level per round: "device/sub" makes device, then device/sub. The result of mkdir
    // is ignored, so levels that already exist are fine.
    while (start <= name.size()) {
        size_t slash = name.find('/', start);
        if (slash == std::string::npos)
            slash = name.size();
        full += "/" + name.substr(start, slash - start);
        mkdir(full.c_str(), 0755);
        start = slash + 1;
    }
    return full;
}

RunResult RunProgram(const std::vector<std::string>& arguments, const std::string& script,
                     int timeoutSeconds)
{
    auto folder = std::make_shared<TempFolder>();
    folder->MakeFolder("shots");
    WriteWholeFile(*folder / "script", script);
    std::vector<std::string> full;
    if (!Named(arguments, "--headless"))
        full.push_back("--headless");
    if (!Named(arguments, "--script"))
        full.insert(full.end(), {"--script", *folder / "script"});
    if (!Named(arguments, "--shots"))
        full.insert(full.end(), {"--shots", *folder / "shots"});
    if (!Named(arguments, "--settings"))
        full.insert(full.end(), {"--settings", *folder / "settings"});
    // The caller's arguments follow the added defaults.
    full.insert(full.end(), arguments.begin(), arguments.end());
    return Run(full, {}, timeoutSeconds, folder);
}

RunResult RunPlain(const std::vector<std::string>& arguments,
                   const std::vector<std::string>& environment, int timeoutSeconds)
{
    auto folder = std::make_shared<TempFolder>();
    folder->MakeFolder("shots");
    return Run(arguments, environment, timeoutSeconds, folder);
}

uint32_t Shot::Pixel(int x, int y) const
{
    // The sentinel has its top byte set, so it can't equal a 0xRRGGBB colour.
    if (x < 0 || y < 0 || x >= width || y >= height)
        return 0xFF000000u;
    const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
    return static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
}

bool Shot::AllOf(uint32_t colour, int left, int top, int right, int bottom) const
{
    // An empty rectangle gives true; one reaching outside the picture fails for any 0xRRGGBB
    // colour.
    for (int y = top; y < bottom; y++)
        for (int x = left; x < right; x++)
            if (Pixel(x, y) != colour)
                return false;
    return true;
}

uint32_t ShotColour(uint16_t pixel)
{
    uint32_t r = pixel >> 11, g = (pixel >> 5) & 63, b = pixel & 31;
    // Repeating the top bits maps full scale to full scale: red 31 becomes 248 | 7 = 255, and red
    // 4 becomes 32 | 1 = 33.
    return ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2);
}

bool ColoursNear(uint32_t a, uint32_t b, int tolerance)
{
    for (int shift : {0, 8, 16}) {
        // The channels are made signed before subtracting, as an unsigned difference would wrap
        // when b is larger.
        int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        if (std::abs(d) > tolerance)
            return false;
    }
    return true;
}

int TileLeft(int i)
{
    // Tile 4 is in column 1, row 1, so its corner is (75, 120); tile 0 has its middle at (37, 57).
    return 5 + 70 * (i % 3);
}

int TileTop(int i)
{
    return 25 + 95 * (i / 3);
}

uint32_t TileMiddle(const Shot& shot, int i)
{
    return shot.Pixel(TileLeft(i) + TileSide / 2, TileTop(i) + TileSide / 2);
}

std::vector<uint32_t> TilePixels(const Shot& shot, int i)
{
    std::vector<uint32_t> pixels;
    for (int y = 0; y < TileSide; ++y)
        for (int x = 0; x < TileSide; ++x)
            pixels.push_back(shot.Pixel(TileLeft(i) + x, TileTop(i) + y));
    return pixels;
}

std::string TapTile(int i)
{
    return "tap " + std::to_string(TileLeft(i) + TileSide / 2) + " " +
           std::to_string(TileTop(i) + TileSide / 2) + "\n";
}

Shot LoadShot(const std::string& path)
{
    Shot shot;
    FILE* file = fopen(path.c_str(), "rb");
    if (!file)
        return shot;
    spng_ctx* context = spng_ctx_new(0);
    spng_ihdr header = {};
    size_t size = 0;
    if (context && spng_set_png_file(context, file) == 0 && spng_get_ihdr(context, &header) == 0 &&
        spng_decoded_image_size(context, SPNG_FMT_RGB8, &size) == 0) {
        shot.rgb.resize(size);
        if (spng_decode_image(context, shot.rgb.data(), size, SPNG_FMT_RGB8, 0) == 0) {
            // The size is set only after a full decode, so a failed one leaves the shot invalid
            // with no pixels.
            shot.width = static_cast<int>(header.width);
            shot.height = static_cast<int>(header.height);
        } else {
            shot.rgb.clear();
        }
    }
    spng_ctx_free(context);
    fclose(file);
    return shot;
}

EncoderPicture PatternPicture(int width, int height, const PixelPattern& pattern)
{
    EncoderPicture picture = BlankPicture(width, height);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            uint32_t colour = pattern(x, y);
            uint8_t* p = &picture.samples[(static_cast<size_t>(y) * width + x) * 3];
            p[0] = static_cast<uint8_t>(colour >> 16);
            p[1] = static_cast<uint8_t>(colour >> 8);
            p[2] = static_cast<uint8_t>(colour);
        }
    return picture;
}

bool WriteJpeg(const std::string& path, int width, int height, const PixelPattern& pattern,
               int quality)
{
    JpegOptions options;
    options.quality = quality;
    return WriteEncodedFile(path, EncodeJpeg(PatternPicture(width, height, pattern), options));
}

bool WriteJpeg(const std::string& path, int width, int height, uint32_t colour, int quality)
{
    // The lambda selects the pattern overload, as it can't convert to a colour number.
    return WriteJpeg(
        path, width, height, [colour](int, int) { return colour; }, quality);
}

bool WritePng(const std::string& path, int width, int height, const PixelPattern& pattern)
{
    return WriteEncodedFile(path, EncodePng(PatternPicture(width, height, pattern)));
}

bool WritePng(const std::string& path, int width, int height, uint32_t colour)
{
    return WritePng(path, width, height, [colour](int, int) { return colour; });
}

bool FileExists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

std::string ReadWholeFile(const std::string& path)
{
    std::vector<uint8_t> bytes;
    ReadWholeFile(path, &bytes);
    return std::string(bytes.begin(), bytes.end());
}

bool WriteWholeFile(const std::string& path, const std::string& text)
{
    FILE* file = fopen(path.c_str(), "wb");
    if (!file)
        return false;
    bool written = fwrite(text.data(), 1, text.size(), file) == text.size();
    // fclose runs first so that the file is closed even after a short write, and its result
    // catches errors that appear only on flushing.
    return fclose(file) == 0 && written;
}
