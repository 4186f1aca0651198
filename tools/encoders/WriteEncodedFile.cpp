// Putting an encoded file on disk, and reading a file back.
#include "tools/encoders/Encoders.h"

#include <cstdio>

// Moves whole files between memory and disk in binary mode, with a success flag for the caller.
bool WriteEncodedFile(const std::string& path, const std::vector<uint8_t>& file)
{
    if (file.empty())
        return false;
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return false;
    bool ok = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    // fclose stands first so that the file is closed even after a short write; it also flushes, so
    // a late write error shows here.
    return std::fclose(out) == 0 && ok;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    // Cleared only once the file is open, so a failed open leaves the caller's bytes as they were.
    bytes->clear();
    uint8_t buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes->insert(bytes->end(), buffer, buffer + got);
    std::fclose(file);
    return true;
}
