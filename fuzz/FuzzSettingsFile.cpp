// The settings file reader on arbitrary file text.
//
// Two things must hold for any text: what the store writes back is a fixed point of its own
// reader (reading and writing it again changes nothing), and the program's last folder, read
// from the file, saved and read again, comes back exactly, with every other key kept.
#include "app/AppState.h"
#include "fuzz/FuzzSupport.h"
#include "platform/Internal.h"
#include "platform/TestHooks.h"
#include "settings/LastFolder.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void Require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "FuzzSettingsFile: %s\n", what);
        std::abort();
    }
}

bool WriteSettingsFile(const std::string& text)
{
    FILE* file = std::fopen(device.settingsFile.c_str(), "wb");
    if (!file)
        return false;
    bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && written;
}

std::string ReadSettingsFile()
{
    std::string text;
    FILE* file = std::fopen(device.settingsFile.c_str(), "rb");
    if (!file)
        return text;
    char buffer[4096];
    size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, count);
    std::fclose(file);
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OpenFuzzDevice();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string formatted;
    int keys = ReformatSettingsText(text, &formatted);
    std::string again;
    Require(ReformatSettingsText(formatted, &again) == keys,
            "a written file reads back other keys");
    Require(again == formatted, "a written file is not a fixed point of the reader");

    // The program's own reader over the same text as its settings file.
    if (!WriteSettingsFile(text))
        return 0;
    ResetAppState();
    LoadLastFolder();
    size_t length = WideLength(appState.currentFolder);
    Require(length < PathCapacity, "the last folder runs past its buffer");
    std::u16string folder(appState.currentFolder, length);

    SaveLastFolder();
    std::string saved = ReadSettingsFile();
    std::string savedFormatted;
    int savedKeys = ReformatSettingsText(saved, &savedFormatted);
    Require(savedFormatted == saved, "the store wrote a file its reader does not keep as it is");
    Require(savedKeys >= keys, "saving the last folder lost a key");

    ResetAppState();
    LoadLastFolder();
    Require(std::u16string(appState.currentFolder) == folder, "the last folder did not round-trip");
    return 0;
}
