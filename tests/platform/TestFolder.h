// A headless device whose root and settings file live in a fresh temporary folder, and a host
// file read whole.
#pragma once

#include "platform/Internal.h"
#include "tests/platform/HostFiles.h"
#include "tools/encoders/Encoders.h"  // ReadWholeFile

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

inline std::string ReadHostFile(const std::string& path)
{
    std::vector<uint8_t> bytes;
    ReadWholeFile(path, &bytes);
    return std::string(bytes.begin(), bytes.end());
}

class DeviceFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        temporary = MakeTemporaryFolder();
        ASSERT_FALSE(temporary.empty());
        root = temporary + "/root";
        settings = temporary + "/state/settings";
        ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
        DeviceOptions options = {};
        options.headless = true;
        options.deviceRoot = root.c_str();
        options.settingsFile = settings.c_str();
        ASSERT_TRUE(OpenDevice(&options));
    }
    void TearDown() override
    {
        CloseDevice();
        RemoveTree(temporary);
    }

    std::string temporary;  // holds root/ and state/
    std::string root;       // the device root
    std::string settings;   // the settings file
};
