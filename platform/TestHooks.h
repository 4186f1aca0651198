// Hooks for tests of the device's callers: make allocations fail on purpose.
#pragma once

#include <cstdint>
#include <string>

// The count-th AllocateMemory or DuplicateWideString from now on (1 = the next one) fails, and
// so does every one after it until the hook is reset; 0 or less puts allocation back to normal.
void FailAllocationsAfter(int count);

// Settings store writes (platform/SettingsStore.cpp). Each write of the settings file fails as
// on a full disk once `bytes` bytes of it have gone out (0 = at once), until the hook is reset
// with a negative value. The old file stays as it was.
void FailSettingsWritesAfter(int bytes);
// Each write of the settings file ends the process (as a kill would) once `bytes` bytes of it
// have gone out; for a child process made by fork. Negative resets.
void EndProcessInSettingsWriteAfter(int bytes);
// Reads settings text as the store reads its file and gives it back as the store writes it;
// returns the number of keys read. For the tests and the fuzz target of the file format.
int ReformatSettingsText(const std::string& text, std::string* formatted);

// Device files (platform/FileSystem.cpp): the hook runs before each read of a file or byte
// stream and before each step of a folder search, with the host path (the root's folder and the
// device path's names) and the offset the
// read starts at (Read) or the number of items the search gave so far (ListNext). A test removes,
// cuts or rewrites files and folders from it at a chosen moment. Byte streams opened while no
// hook is set do not call it. Any thread; null removes it.
enum class DeviceFileStep { Read, ListNext };
typedef void (*DeviceFileHook)(DeviceFileStep step, const char* hostPath, int64_t position);
void SetDeviceFileHook(DeviceFileHook hook);

// Tests only: every open beneath the device root takes the name-by-name walk instead of the
// kernel's openat2, as on a kernel without it. false puts the kernel back.
void ForceRootWalk(bool forced);
