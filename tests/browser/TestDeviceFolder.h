// A headless device whose root and settings file live in a fresh temporary folder, the state
// record back at its start values, and helpers to make host files and folders.
#pragma once

#include "app/AppState.h"
#include "browser/FolderScan.h"
#include "browser/ThumbnailWorker.h"
#include "tests/browser/TestWorkers.h"
#include "tests/platform/HostFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

inline void MakeFolder(const std::string& path)
{
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path;
}

inline std::string Narrow(const WideChar* text)  // for messages: ASCII only
{
    std::string out;
    for (; text && *text; text++)
        out.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
    return out;
}

class DeviceFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        temporary = MakeTemporaryFolder();
        ASSERT_FALSE(temporary.empty());
        root = temporary + "/root";
        settings = temporary + "/state/settings";
        MakeFolder(root);
        MakeFolder(temporary + "/state");  // a given store makes no folder for itself
        DeviceOptions options = {};
        options.headless = true;
        options.deviceRoot = root.c_str();
        options.settingsFile = settings.c_str();
        options.thumbnailLimit = thumbnailLimit;
        ASSERT_TRUE(OpenDevice(&options));
        ResetAppState();
    }
    void TearDown() override
    {
        WaitForAllThreads();
        ClearFolderList();
        ResetAppState();
        CloseDevice();
        RemoveTree(temporary);
    }

    // Handles every message posted so far: a marker posted last ends the loop when it comes.
    static void Pump()
    {
        constexpr uint32_t Marker = MessageUser + 99;
        ASSERT_TRUE(PostWindowMessage(appState.mainWindow, Marker, 0, 0));
        Message message;
        while (GetNextMessage(&message, NoHandle, 0, 0)) {
            if (message.message == Marker)
                return;
            DispatchToWindow(&message);
        }
        FAIL() << "the quit request came before the marker";
    }

    void SetCurrentFolder(const std::u16string& folder)
    {
        ASSERT_LT(folder.size(), size_t(PathCapacity));
        CopyWide(appState.currentFolder, folder.c_str());
    }

    std::string temporary;       // holds root/ and state/
    std::string root;            // the device root
    std::string settings;        // the settings file
    int64_t thumbnailLimit = 0;  // as DeviceOptions holds it, set before SetUp
};
