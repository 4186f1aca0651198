// What the fault tests share: picture files of every kind, faults done to a file or a folder
// from the device's file hook at a chosen read or listing step, a headless device over a
// temporary folder, and the real program run in a child process with its faults set up there.
#pragma once

#include "platform/Platform.h"
#include "platform/TestHooks.h"
#include "tests/e2e/Harness.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

// [SECTION] Picture files

enum class PictureKind { Jpeg, Png, Gif, Bmp };
constexpr PictureKind AllPictureKinds[] = {PictureKind::Jpeg, PictureKind::Png, PictureKind::Gif,
                                           PictureKind::Bmp};
const char* ExtensionOf(PictureKind kind);  // ".jpg", ".png", ".gif", ".bmp"
const char* NameOf(PictureKind kind);       // "JPEG"...

// Pictures whose every pixel differs from its neighbours, so no format packs them small.
uint32_t Noise(int x, int y);
bool WritePicture(const std::string& path, PictureKind kind, int width, int height,
                  const PixelPattern& pattern);
bool WritePicture(const std::string& path, PictureKind kind, int width, int height,
                  uint32_t colour);

// [SECTION] Faults

enum class FaultKind {
    Remove,         // the file is unlinked (an open file reads on; a later open fails)
    TruncateHalf,   // cut to half its size
    TruncateEmpty,  // cut to nothing
    Scramble,       // its bytes overwritten in place with noise, same size
    Rewrite,        // rewritten in place (truncated, then new bytes) with another picture
    RenameOver,     // another picture renamed onto its name (an open file reads the old one)
    RemoveFolder,   // the victim, a folder, removed with all it holds
};
const char* NameOf(FaultKind kind);

struct FaultPlan {
    std::string watched;  // resolved host path of the file read or the folder searched
    DeviceFileStep step;  // Read or ListNext
    int pass;             // the watched file read from its start this many times first
    int64_t atPosition;   // then the first call at or past this offset (or item count)
    FaultKind kind;
    std::string victim;       // the file or folder the fault is done to
    std::string replacement;  // Rewrite and RenameOver: the new bytes
};

// Sets the device's file hook to do each plan once. Replaces what was armed before.
void ArmFaults(const std::vector<FaultPlan>& plans);
void DisarmFaults();
int FaultsDone();  // how many of the armed plans were done

void DoFault(FaultKind kind, const std::string& victim, const std::string& replacement);

// [SECTION] Host files

std::string RealPath(const std::string& path);  // links resolved
void RemoveTree(const std::string& path);
std::vector<std::string> NamesIn(const std::string& folder);  // without "." and ".."

// Makes a folder unwritable even for the superuser (immutable) or, failing that, by its
// permissions. False when neither holds on this machine; UnlockPath undoes it.
bool LockPath(const std::string& path);
void UnlockPath(const std::string& path);

// [SECTION] Devices and runs

// A headless device over TEMP/root with its settings file at TEMP/state/settings.
class FaultDeviceTest : public ::testing::Test {
public:
    const std::string& StateFolder() const { return state; }
    const std::string& SettingsFile() const { return settings; }

protected:
    void SetUp() override;
    void TearDown() override;
    void SetCurrentFolder(const std::u16string& folder);
    std::u16string CurrentFolder() const;
    // Every thumbnail worker ended and its finished thumbnails stored (as on ThumbnailReady).
    void FinishThumbnails();

    TempFolder temporary;
    std::string root;      // the device root, links resolved
    std::string state;     // the settings folder
    std::string settings;  // the settings file
};

// Runs the real program (its entry, through the device's command line) in a child process:
// `prepare` runs first in the child (to arm faults), then the program with --headless, the
// script, --shots SHOTS and --settings SETTINGS and DEVICE_ROOT. Returns its exit code, or -1
// when it was ended by a signal or ran past its time.
int RunProgramInChild(const std::string& deviceRoot, const std::string& settingsFile,
                      const std::string& shotsFolder, const std::string& script,
                      const std::function<void()>& prepare);
