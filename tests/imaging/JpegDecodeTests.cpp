// The JPEG pipeline end to end: exact agreement with libjpeg-turbo's own fast-IDCT decodes,
// the public suites by their expected outcomes, colour spaces, the memory budget, failures
// that end only the decode, the cursors and the published values.
#include "TestSupport.h"

#include "app/AppState.h"
#include "imaging/Brightness.h"
#include "imaging/JpegPipeline.h"
#include "imaging/Pixels16.h"
#include "platform/TestHooks.h"
#include "platform/decode/JpegTrap.h"
#include "platform/decode/WorkBudget.h"
#include "tests/platform/StandardError.h"
#include "tools/encoders/Encoders.h"

#include <chrono>
#include <csetjmp>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include <jpeglib.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// The decode into a record of its own (the viewer's neighbours decoded ahead) must give the
// bitmap the shown decode gave, bit for bit, and an untouched copy equal to it.
void ExpectSameRecordDecode(const std::u16string& path, int fitMode, BitmapHandle shown)
{
    PictureRecord record;
    bool made = DecodeJpegRecord(path.c_str(), FitOf(fitMode), &record);
    ASSERT_EQ(made, shown != NoHandle);
    if (!made)
        return;
    BitmapView expected;
    BitmapView ahead;
    ASSERT_TRUE(ViewBitmap(shown, &expected));
    ASSERT_TRUE(ViewBitmap(record.bitmap, &ahead));
    ASSERT_EQ(ahead.width, expected.width);
    ASSERT_EQ(ahead.height, expected.height);
    size_t bytes = size_t(expected.rowPixels) * expected.height * 2;
    EXPECT_EQ(0, memcmp(ahead.pixels, expected.pixels, bytes));
    ASSERT_EQ(record.pixelCount, expected.rowPixels * expected.height);
    EXPECT_EQ(0, memcmp(record.baseCopy, expected.pixels, bytes));
    FreePictureRecord(&record);
}

// The bitmap must equal the oracle's conversion of `decoded`, field by field within the given
// tolerances (0 for libjpeg's exact references).
void ExpectBitmapOf(BitmapHandle bitmap, const RgbPicture& decoded, const ScaleChoice& choice,
                    bool thumbnail, int redBlueTolerance, int greenTolerance,
                    const std::string& what)
{
    ASSERT_NE(bitmap, NoHandle) << what;
    BitmapView view;
    ASSERT_TRUE(ViewBitmap(bitmap, &view)) << what;
    ASSERT_EQ(view.width, choice.outWidth) << what;
    ASSERT_EQ(view.height, choice.outHeight) << what;
    DitherTable noNoise = {};
    std::vector<uint8_t> starts(choice.outHeight, 0);
    std::vector<uint16_t> expected =
        ReferenceConversion(decoded.samples.data(), decoded.width, choice, thumbnail, false,
                            noNoise, starts, view.rowPixels);
    for (int y = 0; y < view.height; y++) {
        for (int x = 0; x < view.width; x++) {
            uint16_t a = view.At(x, y);
            uint16_t e = expected[size_t(view.height - 1 - y) * view.rowPixels + x];
            int redBlue = std::max(std::abs(Red5(a) - Red5(e)), std::abs(Blue5(a) - Blue5(e)));
            int green = std::abs(Green6(a) - Green6(e));
            if (redBlue > redBlueTolerance || green > greenTolerance) {
                ADD_FAILURE() << what << ": pixel " << x << "," << y << " is " << std::hex << a
                              << ", expected " << e;
                return;
            }
        }
    }
}

class CorpusDecode : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!CorpusPresent())
            GTEST_SKIP() << "the image corpus is not at " << VARNOK_CORPUS_DIR;
        Open(240, 320);
    }
    void TearDown() override { CloseDevice(); }
    void Open(int screenWidth, int screenHeight)
    {
        DeviceOptions options = {};
        options.deviceRoot = VARNOK_CORPUS_DIR;
        options.screenWidth = screenWidth;
        options.screenHeight = screenHeight;
        options.headless = true;
        ASSERT_TRUE(OpenDevice(&options));
    }
    // Every full picture is decoded a second time as a neighbour would be, and must match.
    BitmapHandle Decode(const std::string& relative, bool thumbnail, int fitMode)
    {
        std::u16string path = DevicePath(relative);
        BitmapHandle bitmap = DecodeJpegFile(path.c_str(), PurposeOf(thumbnail), FitOf(fitMode));
        if (!thumbnail)
            ExpectSameRecordDecode(path, fitMode, bitmap);
        return bitmap;
    }
};

// testorig.jpg against libjpeg-turbo's own decodes with the fast IDCT: at full size, and at
// 1/2, 1/4 and 1/8 through screens and uses that pick those scales.
TEST_F(CorpusDecode, MatchesLibjpegTurboReferencesExactly)
{
    struct Case {
        int screenWidth, screenHeight;
        bool thumbnail;
        int fitMode;
        const char* reference;
    };
    const Case cases[] = {
        {240, 320, false, 0, "testimgfst.ppm"},  // 227 x 149 fits: 1:1
        {240, 320, false, 2, "testimgfst.ppm"},
        {60, 60, false, 2, "testimgfst1_2.ppm"},   // turned, step 31
        {240, 320, true, 1, "testimgfst1_4.ppm"},  // thumbnail, step 17
        {14, 14, false, 2, "testimgfst1_8.ppm"},   // turned, step 34: four-sample averages
        {14, 14, false, 1, "testimgfst1_8.ppm"},
    };
    for (const Case& c : cases) {
        Open(c.screenWidth, c.screenHeight);
        RgbPicture reference;
        ASSERT_TRUE(
            ReadPpm(CorpusPath(std::string("libjpeg-turbo/reference/") + c.reference), &reference));
        ScalePlan plan = ChooseScale(227, 149, PurposeOf(c.thumbnail), FitOf(c.fitMode),
                                     c.screenWidth, c.screenHeight);
        ASSERT_EQ(plan.decodedWidth, reference.width) << c.reference;
        ASSERT_EQ(plan.decodedHeight, reference.height) << c.reference;
        BitmapHandle bitmap = Decode("libjpeg-turbo/testorig.jpg", c.thumbnail, c.fitMode);
        ExpectBitmapOf(bitmap, reference, plan.choice, c.thumbnail, 0, 0, c.reference);
        DeleteDrawingObject(bitmap);
    }
}

// rgb_63x42.png is libjpeg's 1/8 decode of rgb.jpg; a thumbnail decodes rgb.jpg at 1/8.
TEST_F(CorpusDecode, ThumbnailAtOneEighthMatchesItsReference)
{
    RgbPicture reference;
    ASSERT_TRUE(ReadPng(CorpusPath("jpeg-decoder/reftest/rgb_63x42.png"), &reference));
    ScalePlan plan = ChooseScale(500, 333, LoadPurpose::Thumbnail, FitWholeSteps, 240, 320);
    ASSERT_EQ(plan.scaleDenom, 8);
    BitmapHandle bitmap = Decode("jpeg-decoder/reftest/rgb.jpg", true, 1);
    ExpectBitmapOf(bitmap, reference, plan.choice, true, 0, 0, "rgb.jpg at 1/8");
    DeleteDrawingObject(bitmap);
}

std::vector<std::string> SplitRow(const std::string& line)
{
    std::vector<std::string> cells;
    std::stringstream in(line);
    std::string cell;
    std::getline(in, cell, '|');
    while (std::getline(in, cell, '|')) {
        size_t first = cell.find_first_not_of(' ');
        size_t last = cell.find_last_not_of(' ');
        cells.push_back(first == std::string::npos ? "" : cell.substr(first, last - first + 1));
    }
    return cells;
}

// The reference PNGs of jpeg-decoder's reftest, made with the accurate IDCT, are compared
// within the largest difference the corpus README measured for libjpeg-turbo's fast IDCT.
TEST_F(CorpusDecode, MatchesReferencePicturesWithinTheirMeasuredTolerance)
{
    std::ifstream readme(CorpusPath("README.md"));
    std::string line;
    int compared = 0;
    while (std::getline(readme, line)) {
        std::vector<std::string> cells = SplitRow(line);
        if (cells.size() != 3 || cells[0].rfind("jpeg-decoder/reftest/", 0) != 0)
            continue;
        std::string file = cells[0];
        int tolerance = atoi(cells[1].c_str());
        if (cells[1].empty() || !isdigit(static_cast<unsigned char>(cells[1][0])) ||
            tolerance >= 255)
            continue;  // djpeg refuses it, or the reference shows another picture
        RgbPicture reference;
        std::string png = file.substr(0, file.size() - 4) + ".png";
        ASSERT_TRUE(ReadPng(CorpusPath(png), &reference)) << png;
        ScaleChoice choice = ChooseSampleStep(reference.width, reference.height,
                                              LoadPurpose::Viewer, FitActualSize, 240, 320);
        ASSERT_EQ(choice.sampleStep, 16) << file;
        BitmapHandle bitmap = Decode(file, false, 0);
        // A difference of T before the cut to 5 or 6 bits is at most T / 8 + 1 or T / 4 + 1 after.
        ExpectBitmapOf(bitmap, reference, choice, false, tolerance / 8 + 1, tolerance / 4 + 1,
                       file);
        DeleteDrawingObject(bitmap);
        compared++;
    }
    EXPECT_GE(compared, 30);
}

enum class Expected { Decodes, Rejected, MayBeRejected };

// The expected outcome of every JPEG file of the corpus README's tables.
std::map<std::string, Expected> CorpusExpectations()
{
    std::map<std::string, Expected> expected;
    std::ifstream readme(CorpusPath("README.md"));
    std::string line, folder;
    while (std::getline(readme, line)) {
        if (line.rfind("## libjpeg-turbo/", 0) == 0)
            folder = "libjpeg-turbo/";
        else if (line.rfind("## jpeg-decoder/", 0) == 0)
            folder = "jpeg-decoder/";
        else if (line.rfind("### imagetestsuite/jpg/", 0) == 0)
            folder = "imagetestsuite/jpg/";
        else if (line.rfind("## ", 0) == 0 || line.rfind("### imagetestsuite/", 0) == 0)
            folder.clear();
        std::vector<std::string> cells = SplitRow(line);
        if (folder.empty() || cells.size() < 5)
            continue;
        const std::string& name = cells[0];
        if (name.size() < 5 ||
            (name.find(".jpg") == std::string::npos && name.find(".jpeg") == std::string::npos))
            continue;
        const std::string& outcome = cells[3];
        Expected e = Expected::MayBeRejected;
        if (outcome.rfind("decodes", 0) == 0)
            e = Expected::Decodes;
        else if (outcome.find("must be rejected") != std::string::npos ||
                 outcome.find("must reject") != std::string::npos)
            e = Expected::Rejected;
        expected[folder + name] = e;
    }
    return expected;
}

// Reads a file's size with libjpeg alone, behind the decoders' trap, quiet; false when it
// refuses it.
bool JpegSizeOf(const std::string& path, int* width, int* height)
{
    FILE* in = fopen(path.c_str(), "rb");
    if (!in)
        return false;
    jpeg_decompress_struct cinfo;
    JpegTrap trap;
    cinfo.err = ArmJpegTrap(&trap, nullptr);
    trap.manager.output_message = [](j_common_ptr) {};
    trap.manager.emit_message = [](j_common_ptr, int) {};
    volatile bool ok = false;
    if (setjmp(trap.jump) == 0) {
        jpeg_create_decompress(&cinfo);
        jpeg_stdio_src(&cinfo, in);
        jpeg_read_header(&cinfo, TRUE);
        *width = int(cinfo.image_width);
        *height = int(cinfo.image_height);
        ok = true;
    }
    jpeg_destroy_decompress(&cinfo);
    fclose(in);
    return ok;
}

// Every JPEG file of the three JPEG suites, as a thumbnail and as a full picture in fit modes 0
// and 1: files that decode give a bitmap of the planned size wherever both sides are at least
// 1, files that must be rejected give none, and no file crashes the program.
TEST_F(CorpusDecode, EveryFileEndsAsItsSuiteExpects)
{
    std::map<std::string, Expected> expectations = CorpusExpectations();
    ASSERT_GT(expectations.size(), 150u);
    std::string slowest;
    double slowestSeconds = 0;
    int files = 0, decoding = 0;
    for (const char* suite : {"libjpeg-turbo", "jpeg-decoder", "imagetestsuite/jpg"}) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(CorpusPath(suite))) {
            std::string extension = entry.path().extension().string();
            if (!entry.is_regular_file() || (extension != ".jpg" && extension != ".jpeg"))
                continue;
            std::string relative =
                std::filesystem::relative(entry.path(), VARNOK_CORPUS_DIR).string();
            auto found = expectations.find(relative);
            ASSERT_NE(found, expectations.end()) << relative << " has no expected outcome";
            files++;
            int width = 0, height = 0;
            bool sized = JpegSizeOf(entry.path().string(), &width, &height);
            for (int mode = 0; mode < 3; mode++) {
                bool thumbnail = mode == 2;
                int fitMode = mode == 2 ? 1 : mode;
                auto start = std::chrono::steady_clock::now();
                BitmapHandle bitmap = Decode(relative, thumbnail, fitMode);
                double seconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                if (seconds > slowestSeconds) {
                    slowestSeconds = seconds;
                    slowest =
                        relative + (thumbnail ? " (thumbnail)"
                                              : " (fit mode " + std::to_string(fitMode) + ")");
                }
                if (found->second == Expected::Rejected) {
                    EXPECT_EQ(bitmap, NoHandle) << relative;
                }
                if (found->second == Expected::Decodes) {
                    ASSERT_TRUE(sized) << relative;
                    ScalePlan plan =
                        ChooseScale(width, height, PurposeOf(thumbnail), FitOf(fitMode), 240, 320);
                    bool sides = plan.choice.outWidth > 0 && plan.choice.outHeight > 0;
                    EXPECT_EQ(bitmap != NoHandle, sides) << relative << " mode " << mode;
                    BitmapView view;
                    if (bitmap != NoHandle && ViewBitmap(bitmap, &view)) {
                        EXPECT_EQ(view.width, plan.choice.outWidth) << relative;
                        EXPECT_EQ(view.height, plan.choice.outHeight) << relative;
                    }
                    decoding += mode == 0;
                }
                if (bitmap != NoHandle)
                    DeleteDrawingObject(bitmap);
            }
        }
    }
    EXPECT_EQ(size_t(files), expectations.size());
    EXPECT_GT(decoding, 50);
    printf("[ corpus   ] %d JPEG files, %d decode; slowest %s, %.3f s\n", files, decoding,
           slowest.c_str(), slowestSeconds);
    RecordProperty("slowestFile", slowest);
    RecordProperty("slowestMilliseconds", int(slowestSeconds * 1000));
}

// 12-bit and lossless files are valid JPEG that this 8-bit pipeline refuses.
TEST_F(CorpusDecode, TwelveBitAndLosslessFilesGiveNone)
{
    for (const char* file : {"libjpeg-turbo/testorig12.jpg", "libjpeg-turbo/monkey12.jpg",
                             "jpeg-decoder/reftest/lossless/1/jpeg_lossless_sel1-8bit.jpg",
                             "jpeg-decoder/reftest/lossless/2/MR4.jpg",
                             "jpeg-decoder/crashtest/invalid-prediction-shift.jpg"}) {
        for (bool thumbnail : {false, true}) {
            EXPECT_EQ(Decode(file, thumbnail, 1), NoHandle) << file;
        }
    }
}

class JpegDecode : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        ResetAppState();
    }
    void TearDown() override
    {
        FailAllocationsAfter(0);
        ForgetPublishedPicture();
        DeviceTest::TearDown();
    }
    BitmapHandle Decode(const std::string& name, bool thumbnail, int fitMode)
    {
        return DecodeJpegFile(DevicePath(name).c_str(), PurposeOf(thumbnail), FitOf(fitMode));
    }
    // The picture's centre pixel, decoded at full size.
    uint16_t CentreOf(const std::string& name, int width, int height)
    {
        BitmapHandle bitmap = Decode(name, false, 0);
        BitmapView view;
        if (bitmap == NoHandle || !ViewBitmap(bitmap, &view) || view.width != width ||
            view.height != height) {
            ADD_FAILURE() << name << " did not decode at " << width << "x" << height;
            return 0;
        }
        uint16_t centre = view.At(width / 2, height / 2);
        ForgetPublishedPicture();
        DeleteDrawingObject(bitmap);
        return centre;
    }
    void WriteBytes(const std::string& name, const std::string& bytes)
    {
        std::ofstream out(HostPath(name), std::ios::binary);
        out << bytes;
    }
};

void ExpectColour(uint16_t actual, int r, int g, int b)
{
    uint16_t expected = PackRgb565(r, g, b);
    EXPECT_LE(std::abs(Red5(actual) - Red5(expected)), 1)
        << std::hex << actual << " for " << std::dec << r << "," << g << "," << b;
    EXPECT_LE(std::abs(Green6(actual) - Green6(expected)), 1) << std::hex << actual;
    EXPECT_LE(std::abs(Blue5(actual) - Blue5(expected)), 1) << std::hex << actual;
}

// Greyscale files come out grey in all three channels; CMYK and YCCK files come out RGB, with
// Adobe's inverted inks read as such.
TEST_F(JpegDecode, GreyCmykAndYcckFilesBecomeRgb)
{
    ASSERT_TRUE(WriteJpeg(HostPath("grey.jpg"), 90, 70, JpegKind::Grey,
                          [](int, int, uint8_t* s) { s[0] = 128; }));
    ExpectColour(CentreOf("grey.jpg", 90, 70), 128, 128, 128);

    // Adobe files store inverted inks: RGB = stored * stored K / 255.
    auto adobe = [](int, int, uint8_t* s) {
        s[0] = 200;
        s[1] = 100;
        s[2] = 50;
        s[3] = 128;
    };
    ASSERT_TRUE(WriteJpeg(HostPath("adobe.jpg"), 90, 70, JpegKind::CmykAdobe, adobe));
    ExpectColour(CentreOf("adobe.jpg", 90, 70), 100, 50, 25);
    ASSERT_TRUE(WriteJpeg(HostPath("ycck.jpg"), 90, 70, JpegKind::Ycck, adobe));
    ExpectColour(CentreOf("ycck.jpg", 90, 70), 100, 50, 25);
    // Without the Adobe marker the inks are plain: RGB = (255 - ink)(255 - K) / 255.
    ASSERT_TRUE(
        WriteJpeg(HostPath("plain.jpg"), 90, 70, JpegKind::CmykPlain, [](int, int, uint8_t* s) {
            s[0] = 55;
            s[1] = 155;
            s[2] = 205;
            s[3] = 127;
        }));
    ExpectColour(CentreOf("plain.jpg", 90, 70), 100, 50, 25);

    // A greyscale gradient keeps its three channels equal, across a turned and averaged decode.
    ASSERT_TRUE(WriteJpeg(HostPath("ramp.jpg"), 1200, 800, JpegKind::Grey,
                          [](int x, int, uint8_t* s) { s[0] = uint8_t(x * 255 / 1199); }));
    BitmapHandle bitmap = Decode("ramp.jpg", false, 0);
    BitmapView view;
    ASSERT_NE(bitmap, NoHandle);
    ASSERT_TRUE(ViewBitmap(bitmap, &view));
    EXPECT_EQ(view.width, 400);
    EXPECT_EQ(view.height, 600);
    for (int y = 0; y < view.height; y += 7) {
        uint16_t p = view.At(200, y);
        ASSERT_EQ(Red5(p), Blue5(p));
        ASSERT_EQ(Green6(p) >> 1, Red5(p));
    }
    DeleteDrawingObject(bitmap);
}

// Sizes that would take more than the memory budget are refused before anything large is
// allocated: a baseline header of 60000 x 60000 at full size (10.8 GB of samples), and a
// progressive one of 30000 x 30000 whose coefficients alone would take 2.6 GB.
TEST_F(JpegDecode, RefusesPicturesBeyondTheMemoryBudget)
{
    auto flat = [](int, int, uint8_t* s) { s[0] = s[1] = s[2] = 77; };
    ASSERT_TRUE(WriteJpeg(HostPath("wide.jpg"), 16, 16, JpegKind::Colour, flat));
    ASSERT_TRUE(PatchJpegSize(HostPath("wide.jpg"), 60000, 60000));
    ASSERT_TRUE(WriteJpeg(HostPath("deep.jpg"), 16, 16, JpegKind::Progressive, flat));
    ASSERT_TRUE(PatchJpegSize(HostPath("deep.jpg"), 30000, 30000));
    ASSERT_TRUE(WriteJpeg(HostPath("max.jpg"), 16, 16, JpegKind::Colour, flat));
    ASSERT_TRUE(PatchJpegSize(HostPath("max.jpg"), 65535, 65535));
    struct Case {
        const char* name;
        bool thumbnail;
        int fitMode;
    };
    const Case cases[] = {{"wide.jpg", false, 0},
                          {"deep.jpg", true, 1},
                          {"deep.jpg", false, 2},
                          {"max.jpg", false, 0},
                          {"max.jpg", true, 1}};
    for (const Case& c : cases) {
        // In a child process, so its peak memory is the decode's own.
        auto decodeInChild = [&] {
            long pageKilobytes = sysconf(_SC_PAGESIZE) / 1024;
            long size = 0;
            long resident = 0;
            std::ifstream("/proc/self/statm") >> size >> resident;
            BitmapHandle bitmap = Decode(c.name, c.thumbnail, c.fitMode);
            rusage usage;
            getrusage(RUSAGE_SELF, &usage);
            long grownKilobytes = usage.ru_maxrss - resident * pageKilobytes;
            fprintf(stderr, "peak grew by %ld KB\n", grownKilobytes);
            _exit(bitmap == NoHandle && grownKilobytes < 64 * 1024 ? 0 : 1);
        };
        EXPECT_EXIT(decodeInChild(), ::testing::ExitedWithCode(0), "")
            << c.name << (c.thumbnail ? " thumbnail" : " full");
    }
    // Well inside the budget, the same pipeline decodes.
    ScalePlan plan = ChooseScale(6000, 4000, LoadPurpose::Viewer, FitActualSize, 240, 320);
    EXPECT_LT(
        PipelineBytes(plan.decodedWidth, plan.decodedHeight, plan.choice, LoadPurpose::Viewer),
        PictureMemoryBudget / 4);
}

TEST_F(JpegDecode, DamagedFilesGiveNoneAndTheNextDecodeWorks)
{
    WriteBytes("empty.jpg", "");
    WriteBytes("text.jpg", "not a picture at all");
    WriteBytes("header.jpg", std::string("\xFF\xD8\xFF\xC0\x00\x11\x08\x00\x10\x00\x10\x03", 12));
    ASSERT_TRUE(WriteQuadrantJpeg(HostPath("good.jpg"), 300, 200));
    for (const char* name : {"empty.jpg", "text.jpg", "header.jpg", "missing.jpg"}) {
        for (bool thumbnail : {false, true})
            EXPECT_EQ(Decode(name, thumbnail, 1), NoHandle) << name;
    }
    BitmapHandle bitmap = Decode("good.jpg", false, 1);
    EXPECT_NE(bitmap, NoHandle);
    DeleteDrawingObject(bitmap);
}

// A file cut short still shows: the library warns and fills in what is missing.
TEST_F(JpegDecode, TruncatedFilesDecodeWhatIsThere)
{
    ASSERT_TRUE(WriteQuadrantJpeg(HostPath("whole.jpg"), 400, 300));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadWholeFile(HostPath("whole.jpg"), &bytes));
    WriteBytes("cut.jpg", std::string(bytes.begin(), bytes.begin() + bytes.size() / 2));
    BitmapHandle bitmap = Decode("cut.jpg", false, 0);
    ASSERT_NE(bitmap, NoHandle);
    BitmapView view;
    ASSERT_TRUE(ViewBitmap(bitmap, &view));
    EXPECT_EQ(view.width, 300);  // turned
    EXPECT_EQ(view.height, 400);
    ForgetPublishedPicture();
    DeleteDrawingObject(bitmap);
}

// Each allocation of a decode failing in turn ends it cleanly: none, nothing published, the
// arrow cursor shown, nothing left reserved; with every allocation granted it decodes.
TEST_F(JpegDecode, FailedAllocationsEndTheDecode)
{
    OpenWith(nullptr, 240, 320, true);
    ASSERT_TRUE(WriteQuadrantJpeg(HostPath("photo.jpg"), 300, 200));
    bool decodedOnce = false;
    for (int allowed = 1; allowed <= 8 && !decodedOnce; allowed++) {
        FailAllocationsAfter(allowed);
        BitmapHandle bitmap = Decode("photo.jpg", false, 1);
        FailAllocationsAfter(0);
        EXPECT_EQ(PictureMemoryInUse(LoadPurpose::Viewer), 0) << allowed;
        if (bitmap == NoHandle) {
            EXPECT_EQ(appState.basePixels, nullptr) << allowed;
            EXPECT_EQ(appState.imagePixels, nullptr) << allowed;
            EXPECT_EQ(appState.pixelCount, 0) << allowed;
            std::vector<std::string> cursors = TracedCursors();
            ASSERT_FALSE(cursors.empty());
            EXPECT_EQ(cursors.back(), "arrow");
        } else {
            decodedOnce = true;
            EXPECT_NE(appState.basePixels, nullptr);
            ForgetPublishedPicture();
            DeleteDrawingObject(bitmap);
        }
        EXPECT_TRUE(decodedOnce || allowed < 8);
    }
    EXPECT_TRUE(decodedOnce);
}

TEST_F(JpegDecode, CursorsShowTheWaitOfFullPicturesOnly)
{
    OpenWith(nullptr, 240, 320, true);
    ASSERT_TRUE(WriteQuadrantJpeg(HostPath("photo.jpg"), 300, 200));
    WriteBytes("bad.jpg", "no picture");
    struct Case {
        const char* name;
        bool thumbnail;
        std::vector<std::string> cursors;
    };
    const Case cases[] = {
        {"photo.jpg", false, {"wait", "arrow"}},
        {"photo.jpg", true, {}},
        {"bad.jpg", false, {"wait", "arrow"}},
        {"bad.jpg", true, {"arrow"}},
        {"missing.jpg", false, {}},
        {"missing.jpg", true, {}},
    };
    for (const Case& c : cases) {
        size_t before = TracedCursors().size();
        BitmapHandle bitmap = Decode(c.name, c.thumbnail, 1);
        std::vector<std::string> cursors = TracedCursors();
        cursors.erase(cursors.begin(), cursors.begin() + before);
        EXPECT_EQ(cursors, c.cursors) << c.name << (c.thumbnail ? " thumbnail" : " full");
        ForgetPublishedPicture();
        if (bitmap != NoHandle)
            DeleteDrawingObject(bitmap);
    }
}

// Thumbnails decode on the worker while the user-interface thread decodes full pictures: each
// gets its own bitmap, and the published picture is the full one's.
TEST_F(JpegDecode, ThumbnailsAndFullPicturesDecodeAtOnce)
{
    ASSERT_TRUE(WriteQuadrantJpeg(HostPath("big.jpg"), 1600, 1200));
    ASSERT_TRUE(WriteQuadrantJpeg(HostPath("small.jpg"), 640, 480));
    WriteBytes("bad.jpg", "damaged");
    int thumbnails = 0;
    // The device makes its cursors on first use on the user-interface thread, as start-up does.
    LoadSystemCursor(CursorArrow);
    LoadSystemCursor(CursorWait);
    std::thread worker([&] {
        for (int i = 0; i < 30; i++) {
            BitmapHandle bitmap = Decode(i % 3 == 2 ? "bad.jpg" : "small.jpg", true, 1);
            BitmapView view;
            if (bitmap != NoHandle && ViewBitmap(bitmap, &view) && view.width == 53 &&
                view.height == 40)
                thumbnails++;
            DeleteDrawingObject(bitmap);
        }
    });
    for (int i = 0; i < 6; i++) {
        BitmapHandle bitmap = Decode(i % 2 ? "bad.jpg" : "big.jpg", false, i % 3);
        BitmapView view;
        if (i % 2) {
            EXPECT_EQ(bitmap, NoHandle);
            EXPECT_EQ(appState.imagePixels, nullptr);
        } else {
            ASSERT_TRUE(ViewBitmap(bitmap, &view));
            EXPECT_EQ(appState.imagePixels, view.pixels);
            EXPECT_EQ(appState.pixelCount, view.rowPixels * view.height);
        }
        ForgetPublishedPicture();
        DeleteDrawingObject(bitmap);
    }
    worker.join();
    EXPECT_EQ(thumbnails, 20);
}

// A full decode publishes its bitmap's pixels and an untouched copy; the next one replaces
// them; a picture too elongated for a bitmap publishes an empty picture.
TEST_F(JpegDecode, FullPicturesPublishTheirPixels)
{
    ASSERT_TRUE(WriteQuadrantJpeg(HostPath("a.jpg"), 300, 200));
    ASSERT_TRUE(WriteQuadrantJpeg(HostPath("b.jpg"), 101, 60));
    BitmapHandle a = Decode("a.jpg", false, 1);
    BitmapView view;
    ASSERT_TRUE(ViewBitmap(a, &view));
    EXPECT_EQ(appState.imagePixels, view.pixels);
    EXPECT_EQ(appState.pixelCount, view.rowPixels * view.height);
    ASSERT_NE(appState.basePixels, nullptr);
    EXPECT_EQ(0, memcmp(appState.basePixels, view.pixels, size_t(appState.pixelCount) * 2));
    ForgetPublishedPicture();
    DeleteDrawingObject(a);

    BitmapHandle b = Decode("b.jpg", false, 1);
    ASSERT_TRUE(ViewBitmap(b, &view));
    EXPECT_EQ(view.rowPixels, 102);
    EXPECT_EQ(appState.pixelCount, 102 * 60);
    EXPECT_EQ(appState.imagePixels, view.pixels);
    DeleteDrawingObject(b);

    ASSERT_TRUE(WriteJpeg(HostPath("line.jpg"), 1, 1000, JpegKind::Colour,
                          [](int, int, uint8_t* s) { s[0] = s[1] = s[2] = 9; }));
    EXPECT_EQ(Decode("line.jpg", false, 1), NoHandle);
    EXPECT_EQ(appState.imagePixels, nullptr);
    EXPECT_EQ(appState.basePixels, nullptr);
    EXPECT_EQ(appState.pixelCount, 0);
}

// Scan-heavy progressive files in both codings: past the scan limit (a tiny picture), or within
// it but costing far more work than their bytes and picture allow. Each ends as a failed
// decode, thumbnail or full picture, with one line naming the file and why.
TEST_F(JpegDecode, ScanHeavyFilesEndAsFailedDecodes)
{
    struct Case {
        int side;
        int scans;
        const char* why;
    };
    const Case cases[] = {{16, MaxJpegScans + 1, "refused: more than 100 scans"},
                          {2048, MaxJpegScans - 1, "refused: more work than a picture"}};
    for (const Case& c : cases) {
        for (bool arithmetic : {false, true}) {
            ASSERT_TRUE(WriteEncodedFile(HostPath("heavy.jpg"),
                                         EncodeScanHeavyJpeg(c.side, c.side, c.scans, arithmetic)));
            for (bool thumbnail : {true, false}) {
                std::string what = std::to_string(c.scans) + " scans" +
                                   (arithmetic ? " arithmetic" : " Huffman") +
                                   (thumbnail ? " thumbnail" : " viewer");
                BitmapHandle bitmap = NoHandle;
                std::string errors = ErrorsOf([&] { bitmap = Decode("heavy.jpg", thumbnail, 1); });
                EXPECT_EQ(bitmap, NoHandle) << what;
                EXPECT_EQ(errors.rfind(std::string("varnok-viewer: \\heavy.jpg: ") + c.why, 0), 0u)
                    << what << ": " << errors;
                EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << what << errors;
                if (bitmap != NoHandle)
                    DeleteDrawingObject(bitmap);
            }
        }
    }
}

bool NeverWanted(void* calls)
{
    ++*static_cast<int*>(calls);
    return false;
}

bool AlwaysWanted(void* calls)
{
    ++*static_cast<int*>(calls);
    return true;
}

// The thread's check is asked during the decode: a decode no longer wanted ends silently,
// thumbnail or full picture, baseline or progressive.
TEST_F(JpegDecode, ADecodeNoLongerWantedEndsSilently)
{
    auto ramp = [](int x, int y, uint8_t* s) { s[0] = uint8_t(x), s[1] = uint8_t(y), s[2] = 9; };
    ASSERT_TRUE(WriteJpeg(HostPath("baseline.jpg"), 300, 200, JpegKind::Colour, ramp));
    ASSERT_TRUE(WriteJpeg(HostPath("progressive.jpg"), 300, 200, JpegKind::Progressive, ramp));
    for (const char* name : {"baseline.jpg", "progressive.jpg"}) {
        for (bool thumbnail : {true, false}) {
            std::string what = std::string(name) + (thumbnail ? " thumbnail" : " viewer");
            int calls = 0;
            SetDecodeWantedCheck(NeverWanted, &calls);
            BitmapHandle bitmap = NoHandle;
            std::string errors = ErrorsOf([&] { bitmap = Decode(name, thumbnail, 1); });
            EXPECT_EQ(bitmap, NoHandle) << what;
            EXPECT_EQ(errors, "") << what;
            EXPECT_GE(calls, 1) << what;
            calls = 0;
            SetDecodeWantedCheck(AlwaysWanted, &calls);
            bitmap = Decode(name, thumbnail, 1);
            SetDecodeWantedCheck(nullptr, nullptr);
            EXPECT_NE(bitmap, NoHandle) << what;
            EXPECT_GE(calls, 1) << what;
            if (bitmap != NoHandle)
                DeleteDrawingObject(bitmap);
            ForgetPublishedPicture();
        }
    }
}

// A decode ahead leaves the shown picture, its brightness state and the cursor alone, holds its
// bitmap and copy in the budget until it is freed, and is not made when they do not fit.
TEST_F(JpegDecode, RecordsLeaveTheShownPictureAloneAndHoldTheirShare)
{
    OpenWith(nullptr, 240, 320, true);
    ASSERT_TRUE(WriteQuadrantJpeg(HostPath("a.jpg"), 300, 200));
    ASSERT_TRUE(WriteQuadrantJpeg(HostPath("b.jpg"), 640, 480));
    BitmapHandle shown = Decode("a.jpg", false, 1);
    ASSERT_NE(shown, NoHandle);
    uint16_t* shownPixels = appState.imagePixels;
    uint16_t* shownCopy = appState.basePixels;
    size_t cursorsBefore = TracedCursors().size();

    PictureRecord record;
    ASSERT_TRUE(DecodeJpegRecord(DevicePath("b.jpg").c_str(), FitFineSteps, &record));
    EXPECT_EQ(appState.imagePixels, shownPixels);
    EXPECT_EQ(appState.basePixels, shownCopy);
    EXPECT_EQ(TracedCursors().size(), cursorsBefore);
    BitmapView view;
    ASSERT_TRUE(ViewBitmap(record.bitmap, &view));
    EXPECT_EQ(record.pixels, view.pixels);
    int64_t bitmapBytes = int64_t(view.rowPixels) * view.height * 2;
    EXPECT_EQ(record.heldBytes, 2 * bitmapBytes);
    EXPECT_EQ(PictureMemoryInUse(LoadPurpose::Viewer), record.heldBytes);
    FreePictureRecord(&record);
    EXPECT_EQ(PictureMemoryInUse(LoadPurpose::Viewer), 0);

    // Less room than its bitmap and copy need: refused before it allocates.
    int64_t others = PictureMemoryBudget - bitmapBytes;
    ASSERT_TRUE(ReservePictureMemory(others, LoadPurpose::Viewer));
    EXPECT_FALSE(DecodeJpegRecord(DevicePath("b.jpg").c_str(), FitFineSteps, &record));
    EXPECT_EQ(record.bitmap, NoHandle);
    EXPECT_EQ(PictureMemoryInUse(LoadPurpose::Viewer), others);
    ReleasePictureMemory(others, LoadPurpose::Viewer);
    ForgetPublishedPicture();
    DeleteDrawingObject(shown);
}

}  // namespace
