// The settings file reader and its rewrite on arbitrary file text (as it is, and as a store:
// after the store's first line).
//
// For any text: the program's last folder, read from the file, saved and read again, comes
// back exactly; saving changes only that value: every other line of the file stays where it
// was (one line replaced, or lines added), every other key and value reads as before, and
// saving the same folder again changes nothing. A file that is not a store is never written.
#include "app/AppState.h"
#include "fuzz/FuzzSupport.h"
#include "platform/Internal.h"
#include "platform/TestHooks.h"
#include "settings/LastFolder.h"

#include <string>

namespace {

bool WriteSettingsFile(const std::string& text)
{
    return WriteHostFile(device.settingsFile, reinterpret_cast<const uint8_t*>(text.data()),
                         text.size());
}

std::string ReadSettingsFile()
{
    return ReadHostFile(device.settingsFile);
}

// The listing without the last folder's own line: what saving it must leave as it was.
std::string ListingWithoutLastFolder(const std::string& text, int* keys)
{
    std::string listing;
    int damaged = 0;
    *keys = ListSettingsText(text, &listing, &damaged);
    const std::string own = "hklm\\software\\varnok\\viewer";
    std::string kept;
    size_t start = 0;
    while (start < listing.size()) {
        size_t end = listing.find('\n', start);
        std::string line = listing.substr(start, end - start);
        start = end + 1;
        if (line == own || line.compare(0, own.size() + 7, own + "\t\"dir\"\t") == 0)
            continue;
        kept += line + "\n";
    }
    return kept;
}

// True when `after` is `before` changed in one place that takes no line break away: at most
// the text of one line replaced, and lines added.
bool ChangesOnePlace(const std::string& before, const std::string& after)
{
    size_t prefix = 0;
    while (prefix < before.size() && prefix < after.size() && before[prefix] == after[prefix])
        prefix++;
    size_t suffix = 0;
    while (suffix < before.size() - prefix && suffix < after.size() - prefix &&
           before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
        suffix++;
    size_t lineBreak = before.find('\n', prefix);
    return lineBreak == std::string::npos || lineBreak >= before.size() - suffix;
}

void CheckText(const std::string& text)
{
    if (!WriteSettingsFile(text))
        return;
    int keys = 0;
    std::string others = ListingWithoutLastFolder(text, &keys);
    ResetAppState();
    LoadLastFolder();
    size_t length = WideLength(appState.currentFolder);
    Require(length < PathCapacity, "the last folder runs past its buffer");
    std::u16string folder(appState.currentFolder, length);
    std::string loaded = ReadSettingsFile();
    if (keys < 0) {
        Require(loaded == text, "a file that is not a store was written");
        return;
    }
    Require(ChangesOnePlace(text, loaded), "opening the key moved or lost a line");

    SaveLastFolder();
    std::string saved = ReadSettingsFile();
    Require(ChangesOnePlace(loaded, saved), "saving moved or lost a line");
    int savedKeys = 0;
    Require(ListingWithoutLastFolder(saved, &savedKeys) == others,
            "saving the last folder changed another key or value");
    Require(savedKeys >= keys, "saving the last folder lost a key");
    SaveLastFolder();
    Require(ReadSettingsFile() == saved, "saving the same folder again changed the file");

    ResetAppState();
    LoadLastFolder();
    Require(std::u16string(appState.currentFolder) == folder, "the last folder did not round-trip");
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
    CheckText(text);
    CheckText("# Varnok Viewer settings\n" + text);
    return 0;
}
