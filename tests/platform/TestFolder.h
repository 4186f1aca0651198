// A headless device whose root and settings file live in a fresh temporary folder, and helpers
// to make host files with any name bytes.
#pragma once

#include "platform/Internal.h"
#include "tools/encoders/Encoders.h"  // ReadWholeFile

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

inline std::string MakeTemporaryFolder()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && base[0] ? base : "/tmp") + "/varnok-test-XXXXXX";
    char* made = mkdtemp(&pattern[0]);
    return made ? pattern : std::string();
}

inline void RemoveTree(const std::string& path)
{
    if (path.empty())
        return;
    std::string command = "chmod -R u+rwx '" + path + "' 2>/dev/null; rm -rf '" + path + "'";
    if (std::system(command.c_str()) != 0)
        ADD_FAILURE() << "could not remove " << path;
}

inline void WriteHostFile(const std::string& path, const std::string& bytes)
{
    int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(descriptor, 0) << path;
    ASSERT_EQ(write(descriptor, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(descriptor);
}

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
