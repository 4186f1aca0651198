// The last folder shown: the value "Dir" (a terminated wide string) under the key
// "Software\Varnok\Viewer" of the local-machine root.
//
// What is read back is not checked here: a stored path that is damaged, or that would lead
// outside the device root, is a folder the device refuses to search, so the start-up's scan
// fails and it falls back to the root.
#include "settings/LastFolder.h"

#include "app/AppState.h"

namespace {

constexpr const WideChar* SettingsKeyPath = u"Software\\Varnok\\Viewer";
constexpr const WideChar* FolderValueName = u"Dir";
constexpr int ReadBufferLength = 256;  // wide characters: 512 bytes offered to the query

// Opens the key, or creates it when it cannot be opened. None when neither works.
KeyHandle OpenFolderKey()
{
    KeyHandle key = NoHandle;
    if (OpenSettingsKey(LocalMachineRoot, SettingsKeyPath, 0, 0, &key) == SettingsSuccess)
        return key;
    uint32_t disposition = 0;
    if (CreateSettingsKey(LocalMachineRoot, SettingsKeyPath, 0, u"", 0, 0, nullptr, &key,
                          &disposition) == SettingsSuccess)
        return key;
    return NoHandle;
}

}  // namespace

void SaveLastFolder()
{
    KeyHandle key = OpenFolderKey();
    if (key == NoHandle)
        return;
    uint32_t count = static_cast<uint32_t>(WideLength(appState.currentFolder));
    SetSettingsValue(key, FolderValueName, 0, SettingsTypeString, appState.currentFolder,
                     (count + 1) * sizeof(WideChar));
    CloseSettingsKey(key);
}

void LoadLastFolder()
{
    WideChar buffer[ReadBufferLength];
    buffer[0] = 0;
    uint32_t bytesRead = 0;
    KeyHandle key = OpenFolderKey();
    if (key != NoHandle) {
        uint32_t length = sizeof buffer;
        if (QuerySettingsValue(key, FolderValueName, nullptr, nullptr, buffer, &length) ==
            SettingsSuccess)
            bytesRead = length;
        CloseSettingsKey(key);
    }
    // Up to the first zero, or to the end of what was read; always terminated.
    uint32_t characters = bytesRead / sizeof(WideChar);
    uint32_t count = 0;
    while (count < characters && count < ReadBufferLength && buffer[count] != 0) {
        appState.currentFolder[count] = buffer[count];
        count++;
    }
    appState.currentFolder[count] = 0;
}
