// Writing the sample pictures through the shared encoders (tools/encoders): the tool's
// pictures are turned into the encoders' and written. Each returns false when the file cannot
// be written.
#pragma once

#include "tools/Picture.h"

#include <string>
#include <vector>

bool WriteJpeg(const std::string& path, const Picture& picture, int quality, bool progressive);
bool WritePng(const std::string& path, const Picture& picture);
bool WritePngWithAlpha(const std::string& path, const AlphaPicture& picture);
// One frame is a still picture; more make an endless animation, `delay` hundredths of a
// second a frame. All frames share the first frame's palette and size.
bool WriteGif(const std::string& path, const std::vector<IndexedPicture>& frames, int delay,
              bool interlaced);
// 24 bits a pixel, rows bottom-up.
bool WriteBmp(const std::string& path, const Picture& picture);
