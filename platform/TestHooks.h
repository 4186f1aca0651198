// Hooks for tests of the device's callers: allocations, settings writes and file reads that
// fail or change on purpose. The hooks are compiled into the test builds only: every test suite
// is built with VARNOK_TEST_HOOKS and links the platform built with it. The program has none of
// them, and code of the program that called one would not compile. The fuzz targets are built
// with them too.
#pragma once

#include <cstdint>
#include <string>

// The steps of the device file hook below.
enum class DeviceFileStep { Read, ListNext };
typedef void (*DeviceFileHook)(DeviceFileStep step, const char* hostPath, int64_t position);

#ifdef VARNOK_TEST_HOOKS

// Reads settings text as the store reads its file: each key that has a section, then each of
// its values as a query finds it, one line each in a fixed form ("PATH", then
// "PATH<tab>"NAME"<tab>TYPE<tab>HEX DATA"; paths and names case-folded, as the device's
// strings fold them), in the order they first appear. Returns the number of keys, or -1 when the text is not a store;
// *damagedLines counts the lines the store does not understand (comments and blank lines
// aside). For the tests and the fuzz target of the file format.
int ListSettingsText(const std::string& text, std::string* listing, int* damagedLines);

// The count-th AllocateMemory or DuplicateWideString from now on (1 = the next one) fails, and
// so does every one after it until the hook is reset; 0 or less puts allocation back to normal.
void FailAllocationsAfter(int count);

// Settings store writes (platform/store/StoreFile.cpp). Each write of the settings file fails as
// on a full disk once `bytes` bytes of it have gone out (0 = at once), until the hook is reset
// with a negative value. The old file stays as it was.
void FailSettingsWritesAfter(int bytes);
// Each write of the settings file ends the process (as a kill would) once `bytes` bytes of it
// have gone out; for a child process made by fork. Negative resets.
void EndProcessInSettingsWriteAfter(int bytes);
// Device files (platform/files/FileSystem.cpp): the hook runs before each read of a file or byte
// stream and before each step of a folder search, with the host path (the root's folder and the
// device path's names) and the offset the
// read starts at (Read) or the number of items the search gave so far (ListNext). A test removes,
// cuts or rewrites files and folders from it at a chosen moment. Byte streams opened while no
// hook is set do not call it. Any thread; null removes it.
void SetDeviceFileHook(DeviceFileHook hook);

// Tests only: every open beneath the device root takes the name-by-name walk instead of the
// kernel's openat2, as on a kernel without it. false puts the kernel back.
void ForceRootWalk(bool forced);

// The row kernels of the pictures (platform/runtime/VectorLoops.h) take vector loops no wider
// than `level`: 0 (none), 1 (SSE2, or NEON on ARM), 2 (AVX2) or 3 (AVX-512 with byte permutes, the default),
// each where the processor has it.
void LimitVectorLoops(int level);

// What the walk has done since the process started, any thread: links read, and names looked
// up (each openat of a name, or the read of a link asked first). The kernel's own resolution
// counts in neither.
int64_t RootWalkLinkReads();
int64_t RootWalkSteps();
#endif
