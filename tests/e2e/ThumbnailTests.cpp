// Thumbnails from the outside: the real program in the headless host, after `idle` (every
// background thread ended, every message handled), read back from its screenshots. Every
// picture is one colour of its own, so a tile's thumbnail shows which picture it is, where it
// sits in its frame and how large it is; files of 500000 bytes or more keep the placeholder, and
// so does every picture that cannot be decoded.
#include "tests/e2e/Harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr uint32_t Black = 0x000000;
constexpr int Box = 54;  // the thumbnail box, 5 pixels inside the 64-pixel tile
constexpr int BoxInset = 5;

// The tile's pixels outside its thumbnail box: the frame.
std::vector<uint32_t> FramePixels(const Shot& shot, int place)
{
    std::vector<uint32_t> pixels;
    for (int y = 0; y < TileSide; ++y)
        for (int x = 0; x < TileSide; ++x) {
            bool inBox = x >= BoxInset && x < BoxInset + Box && y >= BoxInset && y < BoxInset + Box;
            if (!inBox)
                pixels.push_back(shot.Pixel(TileLeft(place) + x, TileTop(place) + y));
        }
    return pixels;
}

// What the box of a tile holds: the rectangle of its pixels that are not black, in tile
// coordinates, and whether every pixel inside it is `colour` and every other one black.
struct BoxContent {
    int left = 0, top = 0, width = 0, height = 0;
    bool clean = false;
};

BoxContent ReadBox(const Shot& shot, int place, uint32_t colour)
{
    BoxContent box;
    int minX = TileSide, minY = TileSide, maxX = -1, maxY = -1;
    for (int y = BoxInset; y < BoxInset + Box; ++y)
        for (int x = BoxInset; x < BoxInset + Box; ++x)
            if (shot.Pixel(TileLeft(place) + x, TileTop(place) + y) != Black) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
    if (maxX < 0)
        return box;
    box = {minX, minY, maxX - minX + 1, maxY - minY + 1, true};
    for (int y = BoxInset; y < BoxInset + Box; ++y)
        for (int x = BoxInset; x < BoxInset + Box; ++x) {
            uint32_t pixel = shot.Pixel(TileLeft(place) + x, TileTop(place) + y);
            bool inside = x >= minX && x <= maxX && y >= minY && y <= maxY;
            if (inside ? !ColoursNear(pixel, colour) : pixel != Black)
                box.clean = false;
        }
    return box;
}

// A picture of width x height shown in the box: not enlarged when it fits, otherwise shrunk
// to fit keeping its shape, and centred with truncating halves.
void ExpectFitted(const BoxContent& box, int width, int height)
{
    EXPECT_EQ(box.left, BoxInset + (Box - box.width) / 2);
    EXPECT_EQ(box.top, BoxInset + (Box - box.height) / 2);
    if (width <= Box && height <= Box) {
        EXPECT_EQ(box.width, width);
        EXPECT_EQ(box.height, height);
        return;
    }
    EXPECT_LE(std::max(box.width, box.height), Box);
    EXPECT_GE(std::max(box.width, box.height), Box * 2 / 3);
    EXPECT_LE(std::abs(box.width * height - box.height * width), 2 * std::max(width, height))
        << box.width << "x" << box.height << " for " << width << "x" << height;
}

std::string Numbered(const char* prefix, int i, const char* suffix)
{
    char name[32];
    std::snprintf(name, sizeof name, "%s%02d%s", prefix, i, suffix);
    return name;
}

// [SECTION] Files of exact sizes

long FileSize(const std::string& path)
{
    return static_cast<long>(ReadWholeFile(path).size());
}

// Zeros after the picture's end until the file holds `size` bytes.
bool PadWithTrailingBytes(const std::string& path, size_t size)
{
    std::string bytes = ReadWholeFile(path);
    if (bytes.empty() || bytes.size() > size)
        return false;
    bytes.resize(size, '\0');
    return WriteWholeFile(path, bytes);
}

// Comment segments after the JPEG's start marker until the file holds `size` bytes.
bool PadWithComments(const std::string& path, size_t size)
{
    std::string bytes = ReadWholeFile(path);
    if (bytes.size() < 2 || bytes.size() + 4 > size)
        return false;
    size_t missing = size - bytes.size();
    std::string comments;
    while (missing > 0) {
        size_t segment = std::min<size_t>(missing, 2 + 65535);
        if (missing - segment > 0 && missing - segment < 4)
            segment -= 4;  // leave room for one more whole segment
        size_t length = segment - 2;
        comments += "\xFF\xFE";
        comments.push_back(static_cast<char>(length >> 8));
        comments.push_back(static_cast<char>(length & 0xFF));
        comments.append(segment - 4, 'c');
        missing -= segment;
    }
    bytes.insert(2, comments);
    return WriteWholeFile(path, bytes);
}

// A PNG of noise, which does not compress.
bool WriteNoisePng(const std::string& path, int width, int height)
{
    uint32_t state = 12345;
    return WritePng(path, width, height, [&state](int, int) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) & 0xFFFFFF;
    });
}

// [SECTION] The first page and a later one

struct Picture {
    const char* name;
    int width, height;
    uint32_t colour;
    enum Padding { None, Trailing, Comments, Noise } padding;
    size_t size;     // the file's size when padded
    bool thumbnail;  // below 500000 bytes
};

// Nine pictures of the first page, in list order.
const Picture firstPage[] = {
    {"a short.jpg", 120, 80, 0xFF0000, Picture::Trailing, 499999, true},
    {"b exact.jpg", 120, 80, 0x00FF00, Picture::Trailing, 500000, false},
    {"c tall.png", 30, 70, 0x0000FF, Picture::None, 0, true},
    {"d wide.jpg", 640, 480, 0xFFFF00, Picture::Comments, 499999, true},
    {"e comment.jpg", 200, 200, 0xFF00FF, Picture::Comments, 500000, false},
    {"f band.png", 200, 50, 0x00FFFF, Picture::None, 0, true},
    {"g small.jpg", 50, 54, 0xFF8000, Picture::None, 0, true},
    {"h portrait.jpeg", 100, 300, 0x8000FF, Picture::None, 0, true},
    {"i noise.png", 500, 400, 0x000000, Picture::Noise, 0, false},
};

class ThumbnailE2e : public ::testing::Test {
protected:
    TempFolder folder;
    std::string root = folder.MakeFolder("device");

    RunResult Run(const std::string& script)
    {
        RunResult run = RunProgram({root}, script);
        EXPECT_FALSE(run.timedOut) << run.errors;
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        return run;
    }
};

TEST_F(ThumbnailE2e, FirstPageShowsThumbnailsCentredBelow500000BytesAndLaterPagesOnScrolling)
{
    for (const Picture& p : firstPage) {
        std::string path = root + "/" + p.name;
        bool jpeg = std::string(p.name).find(".jp") != std::string::npos;
        if (p.padding == Picture::Noise) {
            ASSERT_TRUE(WriteNoisePng(path, p.width, p.height));
            ASSERT_GE(FileSize(path), 500000) << "the noise must not compress";
            continue;
        }
        ASSERT_TRUE(jpeg ? WriteJpeg(path, p.width, p.height, p.colour)
                         : WritePng(path, p.width, p.height, p.colour));
        if (p.padding == Picture::Trailing) {
            ASSERT_TRUE(PadWithTrailingBytes(path, p.size));
        } else if (p.padding == Picture::Comments) {
            ASSERT_TRUE(PadWithComments(path, p.size));
        }
        if (p.padding != Picture::None) {
            ASSERT_EQ(FileSize(path), static_cast<long>(p.size)) << p.name;
        }
    }
    // Entries 9 to 17 on the later pages, each of its own colour.
    std::vector<uint32_t> laterColours;
    for (int i = 9; i < 18; ++i) {
        uint32_t colour = static_cast<uint32_t>((i * 53 % 4) * 85) << 16 |
                          static_cast<uint32_t>((i * 7 % 4) * 85) << 8 |
                          static_cast<uint32_t>(255 - (i % 3) * 85);
        laterColours.push_back(colour);
        std::string name = root + "/" + Numbered("p", i, i % 2 ? ".jpg" : ".png");
        ASSERT_TRUE(i % 2 ? WriteJpeg(name, 90, 60, colour) : WritePng(name, 60, 90, colour));
    }

    RunResult run = Run("idle\nshot first.png\nkey down\nkey down\nkey down\nshot later.png\n");
    Shot first = LoadShot(run.Shot("first.png"));
    Shot later = LoadShot(run.Shot("later.png"));
    ASSERT_TRUE(first.Valid() && later.Valid()) << run.errors;

    // The placeholder: the same picture in every tile of a file too large, and no thumbnail.
    std::vector<uint32_t> placeholder = TilePixels(first, 1);
    std::vector<uint32_t> frame = FramePixels(first, 0);
    for (int place = 0; place < 9; ++place) {
        const Picture& p = firstPage[place];
        SCOPED_TRACE(p.name);
        if (!p.thumbnail) {
            EXPECT_EQ(TilePixels(first, place), placeholder);
            continue;
        }
        EXPECT_NE(TilePixels(first, place), placeholder);
        EXPECT_EQ(FramePixels(first, place), frame) << "the frame around the box";
        BoxContent box = ReadBox(first, place, p.colour);
        ASSERT_TRUE(box.clean) << "the picture's colour on black, nothing else";
        ExpectFitted(box, p.width, p.height);
    }
    EXPECT_NE(placeholder, TilePixels(first, 0));

    // Three rows down the later pictures show, every one of them made while the first page
    // was shown.
    for (int place = 0; place < 9; ++place) {
        SCOPED_TRACE("entry " + std::to_string(9 + place));
        BoxContent box = ReadBox(later, place, laterColours[size_t(place)]);
        EXPECT_TRUE(box.clean);
        bool jpeg = (9 + place) % 2 != 0;
        ExpectFitted(box, jpeg ? 90 : 60, jpeg ? 60 : 90);
    }
}

// [SECTION] Damaged pictures

// A JPEG made here, changed by `damage`.
std::string DamagedJpeg(const std::string& path, void (*damage)(std::string* bytes))
{
    if (!WriteJpeg(path, 64, 48, 0x3060C0))
        return "";
    std::string bytes = ReadWholeFile(path);
    damage(&bytes);
    WriteWholeFile(path, bytes);
    return path;
}

size_t MarkerAt(const std::string& bytes, unsigned char marker)
{
    for (size_t i = 0; i + 1 < bytes.size(); ++i)
        if (static_cast<unsigned char>(bytes[i]) == 0xFF &&
            static_cast<unsigned char>(bytes[i + 1]) == marker)
            return i;
    return std::string::npos;
}

struct DamagedSet {
    const char* what;
    bool fromCorpus;
};

void PrintTo(const DamagedSet& c, std::ostream* out)
{
    *out << c.what;
}

class DamagedE2e : public ThumbnailE2e, public ::testing::WithParamInterface<DamagedSet> {
protected:
    // Seven damaged files d0 to d6, the good picture "y good.png" after them, and
    // "z big.jpg" of 500000 bytes, which shows the placeholder by its size.
    std::vector<std::string> MakeDamaged(bool fromCorpus)
    {
        std::vector<std::string> names;
        auto add = [&](const std::string& name) { names.push_back(name); };
        if (!fromCorpus) {
            std::string d = root + "/";
            DamagedJpeg(d + "d0 header only.jpg", [](std::string* b) {
                b->resize(MarkerAt(*b, 0xDA));  // cut before the scan: no image
            });
            add("d0 header only.jpg");
            DamagedJpeg(d + "d1 no height.jpg", [](std::string* b) {
                size_t sof = MarkerAt(*b, 0xC0);
                (*b)[sof + 5] = 0;  // the frame's height: 0
                (*b)[sof + 6] = 0;
            });
            add("d1 no height.jpg");
            DamagedJpeg(d + "d2 bogus table.jpg", [](std::string* b) {
                size_t table = MarkerAt(*b, 0xC4);
                for (int i = 0; i < 16; ++i)
                    (*b)[table + 5 + i] = static_cast<char>(0xFF);  // far more than 256 codes
            });
            add("d2 bogus table.jpg");
            WriteWholeFile(d + "d3 empty.jpg", "");
            add("d3 empty.jpg");
            WritePng(d + "d4 bad crc.png", 40, 40, 0x20C040);
            {
                std::string png = ReadWholeFile(d + "d4 bad crc.png");
                size_t idat = png.find("IDAT");
                uint32_t length = static_cast<uint8_t>(png[idat - 4]) << 24 |
                                  static_cast<uint8_t>(png[idat - 3]) << 16 |
                                  static_cast<uint8_t>(png[idat - 2]) << 8 |
                                  static_cast<uint8_t>(png[idat - 1]);
                png[idat + 4 + length] ^= 0x55;  // the chunk's CRC
                WriteWholeFile(d + "d4 bad crc.png", png);
            }
            add("d4 bad crc.png");
            WriteWholeFile(d + "d5 text.png", "this is not a picture at all");
            add("d5 text.png");
            WriteWholeFile(d + "d6 text.gif", "GIF is what this name says it is");
            add("d6 text.gif");
        } else {
            const char* corpus[] = {
                "libjpeg-turbo/testorig12.jpg",
                "jpeg-decoder/crashtest/missing-sos.jpg",
                "jpeg-decoder/crashtest/invalid-dimensions.jpg",
                "jpeg-decoder/crashtest/derive-huffman-codes-overflow.jpg",
                "pngsuite/png/xcsn0g01.png",
                "pngsuite/png/xc1n0g08.png",
                "pngsuite/png/xcrn0g04.png",
            };
            int i = 0;
            for (const char* file : corpus) {
                std::string bytes = ReadWholeFile(std::string(VARNOK_CORPUS_DIR) + "/" + file);
                EXPECT_FALSE(bytes.empty()) << file;
                EXPECT_LT(bytes.size(), 500000u) << file;
                std::string base = file;
                std::string name =
                    "d" + std::to_string(i++) + " " + base.substr(base.find_last_of('/') + 1);
                WriteWholeFile(root + "/" + name, bytes);
                add(name);
            }
        }
        WritePng(root + "/y good.png", 30, 40, 0xE0E000);
        WriteJpeg(root + "/z big.jpg", 64, 48, 0x3060C0);
        PadWithTrailingBytes(root + "/z big.jpg", 500000);
        return names;
    }
};

TEST_P(DamagedE2e, KeepThePlaceholderAndTheProgramGoesOn)
{
    const DamagedSet& set = GetParam();
    if (set.fromCorpus && !FileExists(std::string(VARNOK_CORPUS_DIR) + "/README.md"))
        GTEST_SKIP() << "the image corpus is not at " << VARNOK_CORPUS_DIR;
    std::vector<std::string> damaged = MakeDamaged(set.fromCorpus);
    ASSERT_EQ(damaged.size(), 7u);

    // After idle the program is still there: it takes the shot, then opens the good picture.
    RunResult run = Run("idle\nshot page.png\ntap " + std::to_string(TileLeft(7) + 10) + " " +
                        std::to_string(TileTop(7) + 10) + "\nshot viewer.png\n");
    Shot page = LoadShot(run.Shot("page.png"));
    Shot viewer = LoadShot(run.Shot("viewer.png"));
    ASSERT_TRUE(page.Valid() && viewer.Valid()) << run.errors;

    const int good = 7;  // the good picture's place, the big one's after it
    std::vector<uint32_t> placeholder = TilePixels(page, good + 1);
    for (int place = 0; place < good; ++place)
        EXPECT_EQ(TilePixels(page, place), placeholder) << damaged[size_t(place)];
    BoxContent box = ReadBox(page, good, 0xE0E000);
    EXPECT_TRUE(box.clean) << "the good picture after the damaged ones has its thumbnail";
    EXPECT_EQ(box.width, 30);
    EXPECT_EQ(box.height, 40);
    EXPECT_TRUE(ColoursNear(viewer.Pixel(120, 160), 0xE0E000)) << "the good picture opens";
}

// --thumbnail-limit moves the size from which files keep the placeholder, 0 lifting it.
TEST_F(ThumbnailE2e, TheLimitGivenOnTheCommandLineDecidesWhichFilesGetThumbnails)
{
    constexpr size_t Large = 3000000;
    WriteJpeg(root + "/a large.jpg", 40, 30, 0x3060C0);
    ASSERT_TRUE(PadWithTrailingBytes(root + "/a large.jpg", Large));
    WriteJpeg(root + "/b smaller.jpg", 30, 40, 0xC06030);
    ASSERT_TRUE(PadWithTrailingBytes(root + "/b smaller.jpg", Large - 1));
    struct Case {
        const char* limit;
        bool large, smaller;  // which get a thumbnail
    };
    const Case cases[] = {{"--thumbnail-limit=0", true, true},
                          {"--thumbnail-limit=3000000", false, true},
                          {"--thumbnail-limit=2999999", false, false}};
    for (const Case& c : cases) {
        RunResult run = RunProgram({c.limit, root}, "idle\nshot page.png\n");
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        Shot page = LoadShot(run.Shot("page.png"));
        BoxContent large = ReadBox(page, 0, 0x3060C0);
        BoxContent smaller = ReadBox(page, 1, 0xC06030);
        EXPECT_EQ(large.clean, c.large) << c.limit;
        EXPECT_EQ(smaller.clean, c.smaller) << c.limit;
        if (c.large)
            ExpectFitted(large, 40, 30);
    }
}

INSTANTIATE_TEST_SUITE_P(Sets, DamagedE2e,
                         ::testing::Values(DamagedSet{"MadeHere", false},
                                           DamagedSet{"FromTheCorpus", true}),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
