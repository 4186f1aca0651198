// Host folders and files for tests: a fresh temporary folder, its removal with all it holds
// (unreadable parts too), and a file written whole with any name bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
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
