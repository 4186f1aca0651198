// Putting an encoded file on disk.
#include "tools/encoders/Encoders.h"

#include <cstdio>

bool WriteEncodedFile(const std::string& path, const std::vector<uint8_t>& file)
{
    if (file.empty())
        return false;
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return false;
    bool ok = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    return std::fclose(out) == 0 && ok;
}
