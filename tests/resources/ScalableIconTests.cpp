// The scalable icon against the pixel icons, both drawn by the artwork program from one
// geometry: the SVG rendered by librsvg's converter (when it is installed) at a large desktop
// size must look like the PNG of that size, colour and transparency alike. (The small PNGs keep
// their edges on whole pixels, which a scalable drawing does not, so they are not compared.)
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <spng.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct Rgba {
    int width = 0, height = 0;
    std::vector<uint8_t> bytes;  // RGBA8, straight alpha
};

Rgba ReadPng(const std::string& path)
{
    Rgba picture;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return picture;
    spng_ctx* context = spng_ctx_new(0);
    spng_set_png_file(context, file);
    spng_ihdr header;
    size_t size = 0;
    if (spng_get_ihdr(context, &header) == 0 &&
        spng_decoded_image_size(context, SPNG_FMT_RGBA8, &size) == 0) {
        picture.bytes.resize(size);
        if (spng_decode_image(context, picture.bytes.data(), size, SPNG_FMT_RGBA8, 0) == 0) {
            picture.width = static_cast<int>(header.width);
            picture.height = static_cast<int>(header.height);
        }
    }
    spng_ctx_free(context);
    std::fclose(file);
    return picture;
}

// Mean difference of the premultiplied channels, 0..255.
double MeanDifference(const Rgba& a, const Rgba& b)
{
    double total = 0;
    size_t pixels = a.bytes.size() / 4;
    for (size_t i = 0; i < pixels; i++) {
        const uint8_t* p = &a.bytes[i * 4];
        const uint8_t* q = &b.bytes[i * 4];
        for (int c = 0; c < 3; c++)
            total += std::fabs(p[c] * p[3] / 255.0 - q[c] * q[3] / 255.0);
        total += std::abs(p[3] - q[3]);
    }
    return total / (pixels * 4);
}

TEST(ScalableIcon, RendersLikeThePixelIcons)
{
    if (std::strlen(VARNOK_RSVG_CONVERT) == 0)
        GTEST_SKIP() << "rsvg-convert is not installed (scripts/setup test installs librsvg2-bin)";
    std::string svg = std::string(VARNOK_ICON_THEME_DIR) + "/scalable/apps/varnok-viewer.svg";
    const char* base = std::getenv("TMPDIR");
    std::string folder = std::string(base && base[0] ? base : "/tmp") + "/varnok-icon-XXXXXX";
    ASSERT_NE(mkdtemp(&folder[0]), nullptr);
    for (int size : {128, 256}) {
        std::string rendered = folder + "/" + std::to_string(size) + ".png";
        std::string command = std::string(VARNOK_RSVG_CONVERT) + " -w " + std::to_string(size) +
                              " -h " + std::to_string(size) + " -o '" + rendered + "' '" + svg +
                              "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        Rgba vector = ReadPng(rendered);
        Rgba pixels = ReadPng(std::string(VARNOK_ICON_THEME_DIR) + "/" + std::to_string(size) +
                              "x" + std::to_string(size) + "/apps/varnok-viewer.png");
        ASSERT_EQ(vector.width, size);
        ASSERT_EQ(pixels.width, size);
        double difference = MeanDifference(vector, pixels);
        std::printf("%d x %d: mean difference %.2f of 255\n", size, size, difference);
        EXPECT_LT(difference, 5.0) << size;
        std::remove(rendered.c_str());
    }
    rmdir(folder.c_str());
}

}  // namespace
