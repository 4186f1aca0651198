// The EXIF orientation: the tag's parser on made-up segments, and both JPEG paths end to end.
// A photograph stored turned, tagged with the orientation that makes it upright, must come out
// as its upright twin does (the same pixels turned before encoding), as a thumbnail and on the
// viewer, on a portrait and on a landscape screen; tagged upright, as if it had no tag.
#include "TestSupport.h"

#include "app/AppState.h"
#include "imaging/Brightness.h"
#include "imaging/ImageLoad.h"
#include "imaging/JpegOrientation.h"
#include "imaging/JpegPipeline.h"
#include "platform/decode/ExifOrientation.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// [SECTION] Segments

void Put16(std::vector<uint8_t>* out, bool bigEndian, uint32_t value)
{
    uint8_t a = uint8_t(value), b = uint8_t(value >> 8);
    out->push_back(bigEndian ? b : a);
    out->push_back(bigEndian ? a : b);
}

void Put32(std::vector<uint8_t>* out, bool bigEndian, uint32_t value)
{
    Put16(out, bigEndian, bigEndian ? value >> 16 : value & 0xFFFF);
    Put16(out, bigEndian, bigEndian ? value & 0xFFFF : value >> 16);
}

struct Entry {
    uint16_t tag, type;
    uint32_t count, value;
};

// "Exif\0\0", a TIFF header whose first directory is `directoryOffset` bytes in, and that
// directory holding `entries`.
std::vector<uint8_t> ExifSegment(bool bigEndian, const std::vector<Entry>& entries,
                                 uint32_t directoryOffset = 8)
{
    std::vector<uint8_t> out = {'E', 'x', 'i', 'f', 0, 0};
    out.push_back(bigEndian ? 'M' : 'I');
    out.push_back(bigEndian ? 'M' : 'I');
    Put16(&out, bigEndian, 42);
    Put32(&out, bigEndian, directoryOffset);
    out.resize(6 + directoryOffset, 0);
    Put16(&out, bigEndian, uint32_t(entries.size()));
    for (const Entry& e : entries) {
        Put16(&out, bigEndian, e.tag);
        Put16(&out, bigEndian, e.type);
        Put32(&out, bigEndian, e.count);
        if (e.type == 3 && e.count == 1) {  // a short sits first in the value field
            Put16(&out, bigEndian, e.value);
            Put16(&out, bigEndian, 0);
        } else {
            Put32(&out, bigEndian, e.value);
        }
    }
    Put32(&out, bigEndian, 0);  // no next directory
    return out;
}

std::vector<uint8_t> OrientationSegment(int orientation, bool bigEndian = false)
{
    return ExifSegment(bigEndian, {{0x010F, 2, 4, 0}, {0x0112, 3, 1, uint32_t(orientation)}});
}

TEST(ExifParser, ReadsTheTagAndTakesAnythingDoubtfulAsUpright)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> segment;
        int expected;
    };
    std::vector<Case> cases;
    for (int o = 1; o <= 8; o++) {
        cases.push_back({"little-endian", OrientationSegment(o, false), o});
        cases.push_back({"big-endian", OrientationSegment(o, true), o});
    }
    std::vector<uint8_t> later = ExifSegment(true, {{0x0112, 3, 1, 6}}, 40);
    cases.push_back({"directory further in", later, 6});
    cases.push_back({"value 0", OrientationSegment(0), 1});
    cases.push_back({"value 9", OrientationSegment(9), 1});
    cases.push_back({"value 0x106", ExifSegment(false, {{0x0112, 3, 1, 0x106}}), 1});
    cases.push_back({"a long, not a short", ExifSegment(false, {{0x0112, 4, 1, 6}}), 1});
    cases.push_back({"two values", ExifSegment(false, {{0x0112, 3, 2, 6}}), 1});
    cases.push_back({"no tag", ExifSegment(false, {{0x010F, 2, 4, 0}}), 1});
    cases.push_back({"directory before the header's end", ExifSegment(false, {}, 4), 1});
    std::vector<uint8_t> pastEnd = OrientationSegment(6);
    pastEnd[10] = 0xF0;  // offset 0xF0 + 8: past the segment
    cases.push_back({"directory past the end", pastEnd, 1});
    std::vector<uint8_t> huge = OrientationSegment(6);
    huge[10] = huge[11] = huge[12] = huge[13] = 0xFF;
    cases.push_back({"directory offset 2^32 - 1", huge, 1});
    std::vector<uint8_t> cut = OrientationSegment(6);
    cut.resize(cut.size() - 4 - 12 + 11);  // the tag's entry one byte short
    cases.push_back({"entry cut short", cut, 1});
    std::vector<uint8_t> manyEntries = OrientationSegment(6);
    manyEntries[14] = 0xFF;  // 255 entries claimed, two present: the second still counts
    cases.push_back({"more entries claimed than present", manyEntries, 6});
    std::vector<uint8_t> badOrder = OrientationSegment(6);
    badOrder[6] = 'X';
    cases.push_back({"byte order XI", badOrder, 1});
    std::vector<uint8_t> badMagic = OrientationSegment(6);
    badMagic[8] = 43;
    cases.push_back({"not 42", badMagic, 1});
    std::vector<uint8_t> notExif = OrientationSegment(6);
    notExif[0] = 'e';
    cases.push_back({"no Exif signature", notExif, 1});
    cases.push_back({"empty", {}, 1});
    cases.push_back({"signature only", {'E', 'x', 'i', 'f', 0, 0}, 1});

    for (const Case& c : cases) {
        // A copy of exactly the segment's size, so a read past it is seen by the sanitizer.
        std::vector<uint8_t> exact(c.segment);
        EXPECT_EQ(ExifOrientation(exact.empty() ? nullptr : exact.data(), exact.size()), c.expected)
            << c.what;
    }
}

TEST(ExifTurns, EachOrientationMapsTheCornersAsTheTagSays)
{
    // Where the stored picture's top-left and top-right pixels of a 3 x 2 picture end up.
    struct Case {
        int orientation;
        int topLeftX, topLeftY, topRightX, topRightY;
        int width, height;
    };
    const Case cases[] = {
        {1, 0, 0, 2, 0, 3, 2}, {2, 2, 0, 0, 0, 3, 2}, {3, 2, 1, 0, 1, 3, 2}, {4, 0, 1, 2, 1, 3, 2},
        {5, 0, 0, 0, 2, 2, 3}, {6, 1, 0, 1, 2, 2, 3}, {7, 1, 2, 1, 0, 2, 3}, {8, 0, 2, 0, 0, 2, 3},
    };
    for (const Case& c : cases) {
        uint16_t source[2 * 4] = {};  // bottom-up, rows of 4 words
        source[4 + 0] = 1;            // top left
        source[4 + 2] = 2;            // top right
        PixelRows from = {source, 4, 3, 2};
        uint16_t turned[4 * 3] = {};
        PixelRows to = {turned, c.width == 3 ? 4 : 2, c.width, c.height};
        CopyTurned(from, TurnOfOrientation(c.orientation), to);
        auto at = [&](int x, int y) { return turned[(to.height - 1 - y) * to.rowPixels + x]; };
        EXPECT_EQ(at(c.topLeftX, c.topLeftY), 1) << "orientation " << c.orientation;
        EXPECT_EQ(at(c.topRightX, c.topRightY), 2) << "orientation " << c.orientation;
        PixelTurn back =
            ThenTurn(TurnOfOrientation(c.orientation), InverseOf(TurnOfOrientation(c.orientation)));
        EXPECT_TRUE(IsIdentity(back)) << "orientation " << c.orientation;
    }
}

TEST(ExifTurns, AMirrorInPlaceIsTheTurnedCopy)
{
    // Odd and even sides (a middle row or column of its own), rows with a padding word.
    for (int width : {1, 4, 7})
        for (int height : {1, 2, 5})
            for (int orientation : {2, 3, 4}) {
                int rowPixels = (width + 1) / 2 * 2;
                std::vector<uint16_t> pixels(size_t(rowPixels) * height), copied(pixels.size());
                for (size_t i = 0; i < pixels.size(); i++)
                    pixels[i] = uint16_t(i * 7 + 1);
                PixelTurn turn = TurnOfOrientation(orientation);
                CopyTurned({pixels.data(), rowPixels, width, height}, turn,
                           {copied.data(), rowPixels, width, height});
                for (int y = 0; y < height; y++)
                    for (int x = width; x < rowPixels; x++)  // the padding stays where it is
                        copied[size_t(y) * rowPixels + x] = pixels[size_t(y) * rowPixels + x];
                MirrorPixels({pixels.data(), rowPixels, width, height}, turn.xFromX < 0,
                             turn.yFromY < 0);
                EXPECT_EQ(pixels, copied) << width << "x" << height << ", " << orientation;
            }
}

TEST(ScreenTurn, PortraitScreensTurnLandscapePicturesAndLandscapeScreensPortraitOnes)
{
    struct Case {
        int width, height, screenWidth, screenHeight;
        bool turns;
    };
    const Case cases[] = {
        {640, 480, 240, 320, true},    {200, 150, 240, 320, false}, {480, 640, 240, 320, false},
        {480, 640, 640, 480, true},    {640, 480, 640, 480, false}, {400, 300, 640, 480, false},
        {1600, 1200, 640, 480, false}, {300, 500, 640, 480, true},  {500, 500, 640, 480, false},
        {500, 400, 320, 320, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScreenTurns(c.width, c.height, c.screenWidth, c.screenHeight), c.turns)
            << c.width << "x" << c.height << " on " << c.screenWidth << "x" << c.screenHeight;
}

// [SECTION] Photographs

std::vector<uint8_t> ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Puts an APP1 segment with `payload` right after the start-of-image marker.
void InsertApp1(const std::string& path, const std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> bytes = ReadAll(path);
    std::vector<uint8_t> segment = {0xFF, 0xE1, uint8_t((payload.size() + 2) >> 8),
                                    uint8_t(payload.size() + 2)};
    segment.insert(segment.end(), payload.begin(), payload.end());
    bytes.insert(bytes.begin() + 2, segment.begin(), segment.end());
    WriteAll(path, bytes);
}

// The upright photograph: gentle slopes in every direction, so that a turn the wrong way or a
// missing mirror changes most of it by tens of levels, while sampling the twins a pixel or two
// apart changes it by a few.
constexpr int SlopeLevels = 64;
void UprightSamples(int width, int height, int x, int y, uint8_t* rgb)
{
    rgb[0] = uint8_t(64 + x * SlopeLevels / width);
    rgb[1] = uint8_t(64 + y * SlopeLevels / height);
    rgb[2] = uint8_t(192 - (x * SlopeLevels / 2 / width + y * SlopeLevels / 2 / height));
}

// Writes the upright twin, and the same picture stored so that `orientation` makes it upright.
void WriteTwins(const std::string& uprightPath, const std::string& taggedPath, int width,
                int height, int orientation)
{
    ASSERT_TRUE(
        WriteJpeg(uprightPath, width, height, JpegKind::Colour,
                  [&](int x, int y, uint8_t* rgb) { UprightSamples(width, height, x, y, rgb); }));
    PixelTurn upright = TurnOfOrientation(orientation);
    bool swaps = SwapsSides(upright);
    int storedWidth = swaps ? height : width;
    int storedHeight = swaps ? width : height;
    // Stored pixel (x, y) is the upright picture's pixel where the turn takes it.
    auto uprightOf = [&](int x, int y, int* ux, int* uy) {
        auto coordinate = [&](int8_t fromX, int8_t fromY) {
            if (fromX != 0)
                return fromX > 0 ? x : storedWidth - 1 - x;
            return fromY > 0 ? y : storedHeight - 1 - y;
        };
        *ux = coordinate(upright.xFromX, upright.xFromY);
        *uy = coordinate(upright.yFromX, upright.yFromY);
    };
    ASSERT_TRUE(WriteJpeg(taggedPath, storedWidth, storedHeight, JpegKind::Colour,
                          [&](int x, int y, uint8_t* rgb) {
                              int ux, uy;
                              uprightOf(x, y, &ux, &uy);
                              UprightSamples(width, height, ux, uy, rgb);
                          }));
    InsertApp1(taggedPath, OrientationSegment(orientation, orientation % 2 == 0));
}

int Level8(int value, int bits)
{
    return value * 255 / ((1 << bits) - 1);
}

// The mean difference of two bitmaps in 8-bit levels, over every channel of every pixel;
// -1 when their sizes differ.
double MeanLevelDifference(const BitmapView& a, const BitmapView& b)
{
    if (a.width != b.width || a.height != b.height)
        return -1;
    double sum = 0;
    for (int y = 0; y < a.height; y++)
        for (int x = 0; x < a.width; x++) {
            uint16_t p = a.At(x, y), q = b.At(x, y);
            sum += std::abs(Level8(Red5(p), 5) - Level8(Red5(q), 5));
            sum += std::abs(Level8(Green6(p), 6) - Level8(Green6(q), 6));
            sum += std::abs(Level8(Blue5(p), 5) - Level8(Blue5(q), 5));
        }
    return sum / (3.0 * a.width * a.height);
}

constexpr double DecoderDifference = 2.0;  // mean 8-bit levels between the twins
// A thumbnail's steps start at the stored picture's corner, so where they do not end at the
// far one the twins' thumbnails are sampled up to two decoded pixels apart across a mirrored
// side: a little more apart, still far from a wrong turn's tens of levels.
constexpr double SampledDifference = 4.0;

class OrientedPhotographs : public DeviceTest {
protected:
    void TearDown() override
    {
        ForgetPublishedPicture();
        DeviceTest::TearDown();
    }
    BitmapHandle Load(const std::string& name, LoadPurpose purpose)
    {
        return LoadImageFile(NoHandle, DevicePath(name).c_str(), purpose, FitWholeSteps);
    }
    // Both files as the purpose loads them, and their mean difference (-1: a size differs,
    // -2: one failed).
    double Compare(const std::string& upright, const std::string& tagged, LoadPurpose purpose)
    {
        BitmapHandle a = Load(upright, purpose);
        BitmapHandle b = Load(tagged, purpose);
        double difference = -2;
        BitmapView viewA, viewB;
        if (a != NoHandle && b != NoHandle && ViewBitmap(a, &viewA) && ViewBitmap(b, &viewB)) {
            difference = MeanLevelDifference(viewA, viewB);
            // The untouched copy brightness starts from must be the picture as shown.
            if (purpose == LoadPurpose::Viewer && appState.isJpeg) {
                EXPECT_EQ(std::memcmp(appState.basePixels, viewB.pixels,
                                      size_t(viewB.rowPixels) * viewB.height * 2),
                          0)
                    << tagged;
            }
        }
        ForgetPublishedPicture();
        for (BitmapHandle bitmap : {a, b})
            if (bitmap != NoHandle)
                DeleteDrawingObject(bitmap);
        return difference;
    }
};

TEST_F(OrientedPhotographs, EachOrientationShowsAsItsUprightTwinOnBothPathsAndScreens)
{
    struct Screen {
        int width, height;
    };
    struct Shape {
        int width, height;    // upright
        bool thumbnailSteps;  // the thumbnail is sampled in steps that leave a part over
    };
    // Portrait and landscape photographs that fit one screen and not the other, larger than
    // both, and one that fits both; the thumbnails of the last three are an eighth and a
    // quarter of the picture, sampled evenly.
    const Shape shapes[] = {{480, 352, true}, {352, 480, true},  {720, 480, true},
                            {480, 720, true}, {432, 288, false}, {288, 432, false},
                            {192, 144, false}};
    for (Screen screen : {Screen{240, 320}, Screen{640, 480}}) {
        OpenWith(nullptr, screen.width, screen.height);
        for (const Shape& shape : shapes)
            for (int o = 2; o <= 8; o++) {
                std::string base = std::to_string(shape.width) + "x" +
                                   std::to_string(shape.height) + "-" + std::to_string(o);
                WriteTwins(HostPath(base + "-upright.jpg"), HostPath(base + "-tagged.jpg"),
                           shape.width, shape.height, o);
                // The library's path: names without ".jp".
                for (const char* twin : {"-upright", "-tagged"})
                    std::filesystem::copy_file(HostPath(base + twin + ".jpg"),
                                               HostPath(base + twin + ".jfif"),
                                               std::filesystem::copy_options::overwrite_existing);
                for (const char* extension : {".jpg", ".jfif"})
                    for (LoadPurpose purpose : {LoadPurpose::Thumbnail, LoadPurpose::Viewer}) {
                        double difference = Compare(base + "-upright" + extension,
                                                    base + "-tagged" + extension, purpose);
                        EXPECT_GE(difference, 0)
                            << base << extension << " on " << screen.width << "x" << screen.height
                            << (purpose == LoadPurpose::Viewer ? "" : " thumb");
                        bool sampled = purpose == LoadPurpose::Thumbnail && shape.thumbnailSteps;
                        EXPECT_LE(difference, sampled ? SampledDifference : DecoderDifference)
                            << base << extension << " on " << screen.width << "x" << screen.height
                            << (purpose == LoadPurpose::Viewer ? "" : " thumb");
                    }
            }
    }
}

TEST_F(OrientedPhotographs, TaggedUprightIsBitForBitTheUntaggedPicture)
{
    for (int width : {640, 200}) {
        std::string plain = "plain" + std::to_string(width) + ".jpg";
        std::string tagged = "tagged" + std::to_string(width) + ".jpg";
        ASSERT_TRUE(WriteQuadrantJpeg(HostPath(plain), width, 480));
        std::filesystem::copy_file(HostPath(plain), HostPath(tagged));
        InsertApp1(HostPath(tagged), OrientationSegment(OrientationUpright));
        for (LoadPurpose purpose : {LoadPurpose::Thumbnail, LoadPurpose::Viewer}) {
            BitmapHandle a = Load(plain, purpose);
            BitmapHandle b = Load(tagged, purpose);
            BitmapView viewA, viewB;
            ASSERT_TRUE(ViewBitmap(a, &viewA) && ViewBitmap(b, &viewB)) << plain;
            ASSERT_EQ(viewA.width, viewB.width);
            ASSERT_EQ(viewA.height, viewB.height);
            EXPECT_EQ(
                std::memcmp(viewA.pixels, viewB.pixels, size_t(viewA.rowPixels) * viewA.height * 2),
                0)
                << plain;
            ForgetPublishedPicture();
            DeleteDrawingObject(a);
            DeleteDrawingObject(b);
        }
    }
}

}  // namespace

// The image library turns a picture that swaps its sides into a second bitmap, counted while
// both are held: with room for one bitmap and not two, the upright and the mirrored decode,
// the turned one is refused.
TEST_F(OrientedPhotographs, TheLibrarysTurnedCopyIsCountedAgainstTheBudget)
{
    constexpr int Width = 2400, Height = 1800;
    constexpr int64_t BitmapBytes = int64_t(Width) * Height * 2;
    constexpr int64_t Room = BitmapBytes * 3 / 2;
    auto grey = [](int, int, uint8_t* rgb) { rgb[0] = rgb[1] = rgb[2] = 128; };
    for (int orientation : {1, 3, 6}) {
        std::string name = "wide" + std::to_string(orientation) + ".Jpg";  // the library's path
        ASSERT_TRUE(WriteJpeg(HostPath(name), Width, Height, JpegKind::Colour, grey, 75));
        if (orientation != 1)
            InsertApp1(HostPath(name), OrientationSegment(orientation));
    }
    ASSERT_TRUE(ReservePictureMemory(PictureMemoryBudget - Room, LoadPurpose::Viewer));
    for (int orientation : {1, 3, 6}) {
        BitmapHandle bitmap =
            Load("wide" + std::to_string(orientation) + ".Jpg", LoadPurpose::Viewer);
        EXPECT_EQ(bitmap != NoHandle, orientation != 6) << "orientation " << orientation;
        if (bitmap != NoHandle)
            DeleteDrawingObject(bitmap);
        EXPECT_EQ(PictureMemoryInUse(LoadPurpose::Viewer), PictureMemoryBudget - Room);
    }
    ReleasePictureMemory(PictureMemoryBudget - Room, LoadPurpose::Viewer);
    // With the whole budget free the turned one is made, its sides swapped.
    BitmapHandle turned = Load("wide6.Jpg", LoadPurpose::Viewer);
    BitmapView view;
    ASSERT_TRUE(ViewBitmap(turned, &view));
    EXPECT_EQ(view.width, Height);
    EXPECT_EQ(view.height, Width);
    DeleteDrawingObject(turned);
}

// The least free picture memory a decode of the file succeeds with.
int64_t LeastRoom(const std::u16string& path, LoadPurpose purpose)
{
    int64_t refused = 0, granted = PictureMemoryBudget;
    while (granted - refused > 1) {
        int64_t room = refused + (granted - refused) / 2;
        EXPECT_TRUE(ReservePictureMemory(PictureMemoryBudget - room, LoadPurpose::Viewer));
        BitmapHandle bitmap = DecodeJpegFile(path.c_str(), purpose, FitWholeSteps);
        ReleasePictureMemory(PictureMemoryBudget - room, LoadPurpose::Viewer);
        ForgetPublishedPicture();
        if (bitmap != NoHandle) {
            DeleteDrawingObject(bitmap);
            granted = room;
        } else {
            refused = room;
        }
    }
    return granted;
}

// The pipeline's turns cost no memory on the viewer: a tagged picture needs exactly what the
// same stored pixels untagged need. A thumbnail whose sides swap needs one more small bitmap.
TEST_F(OrientedPhotographs, ThePipelinesTurnsNeedNoMoreMemoryThanTheStoredPicture)
{
    auto pattern = [](int x, int y, uint8_t* rgb) { UprightSamples(800, 600, x, y, rgb); };
    ASSERT_TRUE(WriteJpeg(HostPath("stored.jpg"), 800, 600, JpegKind::Colour, pattern));
    int64_t viewer = LeastRoom(DevicePath("stored.jpg"), LoadPurpose::Viewer);
    int64_t thumbnail = LeastRoom(DevicePath("stored.jpg"), LoadPurpose::Thumbnail);
    // The turned thumbnail's own bitmap: the stored one's sides swapped, rows of even length.
    BitmapHandle small = Load("stored.jpg", LoadPurpose::Thumbnail);
    BitmapView view;
    ASSERT_TRUE(ViewBitmap(small, &view));
    int64_t turnedBitmap = int64_t(RoundUpToEven(view.height)) * view.width * 2;
    DeleteDrawingObject(small);
    for (int o = 2; o <= 8; o++) {
        std::string name = "tagged" + std::to_string(o) + ".jpg";
        std::filesystem::copy_file(HostPath("stored.jpg"), HostPath(name));
        InsertApp1(HostPath(name), OrientationSegment(o));
        EXPECT_EQ(LeastRoom(DevicePath(name), LoadPurpose::Viewer), viewer) << name;
        int64_t turnedCopy = o >= OrientationTransposed ? turnedBitmap : 0;
        EXPECT_EQ(LeastRoom(DevicePath(name), LoadPurpose::Thumbnail), thumbnail + turnedCopy)
            << name;
    }
}
