// The sample pictures as the shared encoders' pictures.
#include "tools/SampleFiles.h"

#include "tools/encoders/Encoders.h"

#include <cmath>

namespace {

// Turns the tool's pictures into the encoders' input, encodes them and writes the bytes to a path.
// Each writer returns what WriteEncodedFile reports; WriteGif also returns false for an empty
// list. This Rgb overloads the colour function of the same name and is chosen by its Picture
// argument.
EncoderPicture Rgb(const Picture& picture)
{
    return {picture.width, picture.height, 3, picture.rgb};
}

uint8_t ByteOf(float v)
{
    return uint8_t(std::lround(Clamp01(v) * 255));
}

}  // namespace

bool WriteJpeg(const std::string& path, const Picture& picture, int quality, bool progressive)
{
    JpegOptions options;
    options.quality = quality;
    options.progressive = progressive;
    options.optimiseCoding = true;
    return WriteEncodedFile(path, EncodeJpeg(Rgb(picture), options));
}

bool WritePng(const std::string& path, const Picture& picture)
{
    return WriteEncodedFile(path, EncodePng(Rgb(picture)));
}

bool WritePngWithAlpha(const std::string& path, const AlphaPicture& picture)
{
    return WriteEncodedFile(path, EncodePng({picture.width, picture.height, 4, picture.rgba}));
}

bool WriteGif(const std::string& path, const std::vector<IndexedPicture>& frames, int delay,
              bool interlaced)
{
    // Must come before the reads of frames[0] below, which supplies the size and the palette.
    if (frames.empty())
        return false;
    GifPicture gif;
    gif.width = frames[0].width;
    gif.height = frames[0].height;
    // The palette is flattened to three bytes a colour. Palettes of later frames are not read, so
    // their indices must refer to this one.
    for (const Colour& colour : frames[0].palette)
        gif.palette.insert(gif.palette.end(),
                           {ByteOf(colour.r), ByteOf(colour.g), ByteOf(colour.b)});
    // A single frame gets neither looping nor frame control.
    bool animated = frames.size() > 1;
    gif.loop = animated;
    for (const IndexedPicture& picture : frames) {
        GifFrame frame;
        frame.width = picture.width;
        frame.height = picture.height;
        frame.indices = picture.indices;
        frame.control = animated;
        frame.delay = delay;
        frame.disposal = DisposalKeep;
        frame.interlaced = interlaced;
        // The frame is rebuilt on each pass, so its copy of the indices can be moved out instead
        // of copied again.
        gif.frames.push_back(std::move(frame));
    }
    return WriteEncodedFile(path, EncodeGif(gif));
}

bool WriteBmp(const std::string& path, const Picture& picture)
{
    return WriteEncodedFile(path, EncodeBmp(Rgb(picture)));
}
