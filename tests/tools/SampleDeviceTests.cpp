// The sample device folder the build makes: its layout, every picture decoded by the library
// that reads its format, the sizes the first run needs, and the same bytes on a second run.
#include <cstdio>  // before jpeglib.h, which uses FILE

#include "platform/decode/JpegTrap.h"
#include "tools/encoders/Encoders.h"

#include <gif_lib.h>
#include <jpeglib.h>
#include <spng.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The defaults describe a failed decode, so a decoder can return early with an untouched result.
// The three format flags stay false for the other formats, which lets the tests gather them over
// every kind of file.
struct Decoded {
    bool ok = false;
    int width = 0, height = 0;
    int frames = 0;
    bool interlaced = false;     // GIF
    bool alpha = false;          // PNG
    bool progressive = false;    // JPEG
    std::set<uint32_t> colours;  // of the first frame, 0xRRGGBB
};

// Lower-casing lets a name such as A.JPG match the lists below. The unsigned char parameter
// matters because tolower is undefined for negative values.
std::string Extension(const fs::path& path)
{
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

bool IsPicture(const fs::path& path)
{
    std::string ext = Extension(path);
    return ext == ".jpg" || ext == ".jpeg" || ext == ".png" || ext == ".gif" || ext == ".bmp";
}

std::vector<uint8_t> ReadAll(const fs::path& path)
{
    std::vector<uint8_t> bytes;
    ReadWholeFile(path.string(), &bytes);
    return bytes;
}

// libjpeg reports a fatal error by a jump, not a return value, so the calls below go unchecked: a
// failure in one of them resumes at the setjmp.
Decoded DecodeJpeg(const fs::path& path)
{
    Decoded out;
    std::vector<uint8_t> bytes = ReadAll(path);
    jpeg_decompress_struct info;
    JpegTrap trap;
    // The error handler goes in before jpeg_create_decompress, which may itself report an error
    // through it.
    info.err = ArmJpegTrap(&trap, nullptr);
    if (setjmp(trap.jump)) {
        // A fresh result is returned because locals changed after setjmp can't be relied on once
        // the jump has happened.
        jpeg_destroy_decompress(&info);
        return Decoded();
    }
    jpeg_create_decompress(&info);
    // The source keeps a pointer into the bytes and copies nothing, so the vector has to outlive
    // the decompression.
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    // Reading the header sets a default output colour space, so the override comes after it and
    // before the start. It gives three bytes a pixel, which the row buffer counts on.
    info.out_color_space = JCS_RGB;
    out.progressive = jpeg_has_multiple_scans(&info);
    jpeg_start_decompress(&info);
    std::vector<uint8_t> row(size_t(info.output_width) * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&info, rows, 1);
        // Sampling keeps large photographs quick. The scanline counter has already moved on, so
        // rows 6, 13, 20 and so on are taken, with every fifth pixel: 2400 x 1800 gives 257 x 480
        // = 123360 samples instead of 4320000.
        if (info.output_scanline % 7 == 0)
            for (size_t x = 0; x < info.output_width; x += 5)
                out.colours.insert(uint32_t(row[x * 3]) << 16 | row[x * 3 + 1] << 8 |
                                   row[x * 3 + 2]);
    }
    out.width = int(info.output_width);
    out.height = int(info.output_height);
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    out.frames = 1;
    out.ok = true;
    return out;
}

Decoded DecodePng(const fs::path& path)
{
    Decoded out;
    std::vector<uint8_t> bytes = ReadAll(path);
    spng_ctx* ctx = spng_ctx_new(0);
    spng_ihdr header;
    size_t size = 0;
    // The order matters: the size can be worked out only once the buffer is set and the header
    // read. The first failure ends the chain and leaves the result not ok.
    if (spng_set_png_buffer(ctx, bytes.data(), bytes.size()) == 0 &&
        spng_get_ihdr(ctx, &header) == 0 &&
        spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size) == 0) {
        std::vector<uint8_t> pixels(size);
        if (spng_decode_image(ctx, pixels.data(), size, SPNG_FMT_RGBA8, 0) == 0) {
            out.ok = true;
            out.width = int(header.width);
            out.height = int(header.height);
            out.frames = 1;
            // Only true colour with an alpha channel counts; a palette picture with transparency
            // or grey with alpha leaves this false.
            out.alpha = header.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
            for (size_t i = 0; i + 3 < size; i += 4)
                out.colours.insert(uint32_t(pixels[i]) << 16 | pixels[i + 1] << 8 | pixels[i + 2]);
        }
    }
    spng_ctx_free(ctx);
    return out;
}

Decoded DecodeGif(const fs::path& path)
{
    Decoded out;
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (!gif)
        return out;
    if (DGifSlurp(gif) == GIF_OK && gif->ImageCount > 0) {
        const SavedImage& first = gif->SavedImages[0];
        // A frame's own colour table takes precedence over the file's shared one. With neither,
        // the picture is not ok and the loop below is skipped.
        const ColorMapObject* map =
            first.ImageDesc.ColorMap ? first.ImageDesc.ColorMap : gif->SColorMap;
        out.ok = map != nullptr;
        // The size is that of the whole screen, while the colours come from the first frame, which
        // may be smaller.
        out.width = gif->SWidth;
        out.height = gif->SHeight;
        out.frames = gif->ImageCount;
        out.interlaced = first.ImageDesc.Interlace;
        int count = first.ImageDesc.Width * first.ImageDesc.Height;
        for (int i = 0; map && i < count; ++i) {
            // The remainder keeps an index beyond the end of the table inside it.
            GifColorType c = map->Colors[first.RasterBits[i] % map->ColorCount];
            out.colours.insert(uint32_t(c.Red) << 16 | c.Green << 8 | c.Blue);
        }
    }
    DGifCloseFile(gif, &error);
    return out;
}

// Builds the number from its last byte down, lowest byte first in the file: 40 01 in hexadecimal
// gives 1, then 1 * 256 + 64 = 320. The caller makes sure the bytes exist.
uint32_t Little(const std::vector<uint8_t>& b, size_t at, int bytes)
{
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | b[at + size_t(i)];
    return v;
}

Decoded DecodeBmp(const fs::path& path)
{
    Decoded out;
    std::vector<uint8_t> b = ReadAll(path);
    // Only uncompressed 24-bit files pass. The size check comes first because the header reads
    // that follow have no bounds check.
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M' || Little(b, 28, 2) != 24 ||
        Little(b, 30, 4) != 0)
        return out;
    int width = int(Little(b, 18, 4)), height = int(Little(b, 22, 4));
    // Rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes and takes 16.
    size_t offset = Little(b, 10, 4), rowBytes = (size_t(width) * 3 + 3) & ~size_t(3);
    // Showing here that the last row ends inside the file lets the loops index freely. A negative
    // height, which marks rows stored top down, is refused.
    if (width <= 0 || height <= 0 || offset + rowBytes * size_t(height) > b.size())
        return out;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Pixels are stored blue, green, red. The row order is ignored, since only the set of
            // colours is kept.
            const uint8_t* p = &b[offset + rowBytes * size_t(y) + size_t(x) * 3];
            out.colours.insert(uint32_t(p[2]) << 16 | p[1] << 8 | p[0]);
        }
    out.ok = true;
    out.width = width;
    out.height = height;
    out.frames = 1;
    return out;
}

Decoded Decode(const fs::path& path)
{
    std::string ext = Extension(path);
    if (ext == ".jpg" || ext == ".jpeg")
        return DecodeJpeg(path);
    if (ext == ".png")
        return DecodePng(path);
    if (ext == ".gif")
        return DecodeGif(path);
    // Whatever is left is taken for a BMP, so callers filter with IsPicture first.
    return DecodeBmp(path);
}

class SampleDevice : public ::testing::Test {
protected:
    fs::path root = VARNOK_SAMPLE_DEVICE_DIR;

    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running, so the tests can take the folder
        // for granted.
        if (!fs::is_directory(root))
            GTEST_SKIP() << "no sample device folder at " << root
                         << ": build the sampleDevice target";
    }

    // The entries the browser would list in `folder`: sub-folders and pictures.
    int ListedEntries(const fs::path& folder)
    {
        int count = 0;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder))
            count += entry.is_directory() || IsPicture(entry.path());
        return count;
    }

    std::vector<fs::path> Pictures()
    {
        std::vector<fs::path> found;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root))
            if (entry.is_regular_file() && IsPicture(entry.path()))
                found.push_back(entry.path());
        // Directory iteration has no set order; sorting makes the tests visit the pictures in the
        // same order each time.
        std::sort(found.begin(), found.end());
        return found;
    }
};

}  // namespace

TEST_F(SampleDevice, FoldersNestAndFillMoreThanAPage)
{
    int foldersWithInnerFolder = 0;
    for (const char* name : {"Fractals", "Landscapes", "Patterns"}) {
        ASSERT_TRUE(fs::is_directory(root / name)) << name;
        for (const fs::directory_entry& entry : fs::directory_iterator(root / name))
            if (entry.is_directory() && ListedEntries(entry.path()) > 0) {
                ++foldersWithInnerFolder;
                // One filled inner folder is enough, so each outer folder counts at most once.
                break;
            }
    }
    EXPECT_GE(foldersWithInnerFolder, 2);
    // A 240 x 320 page shows 9 whole tiles: the root and Patterns need scrolling.
    EXPECT_GT(ListedEntries(root), 9);
    EXPECT_GT(ListedEntries(root / "Patterns"), 9);
}

TEST_F(SampleDevice, EveryPictureDecodesAndIsNotFlat)
{
    std::vector<fs::path> pictures = Pictures();
    ASSERT_GT(pictures.size(), 20u);
    std::map<std::string, int> formats;
    // Each flag needs just one picture from the whole set, and one picture may set several: a 2400
    // x 1800 JPEG is both landscape and panAndZoom.
    bool landscape = false, portrait = false, panAndZoom = false, smallJpeg = false;
    bool animated = false, interlaced = false, alpha = false, progressive = false;
    for (const fs::path& path : pictures) {
        SCOPED_TRACE(path.string());
        Decoded picture = Decode(path);
        ASSERT_TRUE(picture.ok);
        EXPECT_GT(picture.colours.size(), 32u) << "nearly flat";
        std::string ext = Extension(path);
        formats[ext == ".jpeg" ? ".jpg" : ext]++;
        bool jpeg = ext == ".jpg" || ext == ".jpeg";
        landscape |= jpeg && picture.width > 240 * 4 && picture.width > picture.height;
        portrait |= jpeg && picture.height > 320 * 4 && picture.height > picture.width;
        panAndZoom |= jpeg && picture.width >= 2400 && picture.height >= 1800;
        smallJpeg |= jpeg && picture.width < 240 && picture.height < 320;
        animated |= picture.frames > 1;
        interlaced |= picture.interlaced;
        alpha |= picture.alpha;
        progressive |= picture.progressive;
    }
    // Indexing the map gives 0 for a format that never occurred, so its absence fails the check by
    // name.
    for (const char* ext : {".jpg", ".png", ".gif", ".bmp"})
        EXPECT_GE(formats[ext], 2) << ext;
    EXPECT_TRUE(landscape);
    EXPECT_TRUE(portrait);
    EXPECT_TRUE(panAndZoom);
    EXPECT_TRUE(smallJpeg);
    EXPECT_TRUE(animated);
    EXPECT_TRUE(interlaced);
    EXPECT_TRUE(alpha);
    EXPECT_TRUE(progressive);
}

TEST_F(SampleDevice, MostPicturesGetThumbnailsAndOneDoesNot)
{
    // Thumbnails are made only of files under 500000 bytes.
    int under = 0, over = 0;
    for (const fs::path& path : Pictures())
        (fs::file_size(path) < 500000 ? under : over)++;
    EXPECT_GE(over, 1);
    EXPECT_GT(under, 10 * over);
}

TEST_F(SampleDevice, SecondRunMakesTheSameBytes)
{
    fs::path again = fs::temp_directory_path() / ("varnok-sample-" + std::to_string(::getpid()));
    // A failed ASSERT returns before the clean-up at the end, and process numbers recur, so an old
    // folder may be in the way.
    fs::remove_all(again);
    std::string command =
        std::string("\"") + VARNOK_SAMPLE_TOOL + "\" \"" + again.string() + "\" > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::vector<fs::path> ours = Pictures();
    int compared = 0;
    for (const fs::path& path : ours) {
        fs::path other = again / fs::relative(path, root);
        ASSERT_TRUE(fs::exists(other)) << other;
        EXPECT_TRUE(ReadAll(path) == ReadAll(other)) << path << " differs from a second run";
        ++compared;
    }
    // The loop above finds pictures that are missing or different; this count finds extra ones
    // that only the second run made.
    int theirs = 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(again))
        theirs += entry.is_regular_file() && IsPicture(entry.path());
    EXPECT_EQ(theirs, compared);
    EXPECT_FALSE(fs::exists(again.string() + ".partial"));
    fs::remove_all(again);
}
