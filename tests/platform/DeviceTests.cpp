// Opening the device: the defaults it fills in and the device root it resolves.
#include "platform/DeviceInternal.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

class DeviceTest : public ::testing::Test {
protected:
    std::string folder;
    void SetUp() override
    {
        std::string pattern = ::testing::TempDir() + "varnok-device-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        char resolved[PATH_MAX];
        ASSERT_NE(realpath(pattern.c_str(), resolved), nullptr);
        folder = resolved;
    }
    void TearDown() override
    {
        CloseDevice();
        unlink((folder + "/file.txt").c_str());
        rmdir((folder + "/sub").c_str());
        rmdir(folder.c_str());
    }
    bool Open(const char* root, const char* settings = nullptr)
    {
        SetHeadlessScript({});
        DeviceOptions options = {};
        options.deviceRoot = root;
        options.settingsFile = settings;
        options.headless = true;
        return OpenDevice(&options);
    }
};

TEST_F(DeviceTest, DefaultsFillTheGaps)
{
    ASSERT_TRUE(Open(folder.c_str()));
    EXPECT_EQ(GetSystemMetric(MetricScreenWidth), 240);
    EXPECT_EQ(GetSystemMetric(MetricScreenHeight), 320);
    EXPECT_EQ(device.model, u"Linux host");
    EXPECT_EQ(host, &headlessHost);
    EXPECT_NE(ProgramInstance(), NoHandle);
    EXPECT_EQ(host->nowMs(), 0u);
}

TEST_F(DeviceTest, DeviceRootBecomesAnAbsoluteFolder)
{
    ASSERT_EQ(mkdir((folder + "/sub").c_str(), 0755), 0);
    FILE* file = fopen((folder + "/file.txt").c_str(), "w");
    ASSERT_NE(file, nullptr);
    fclose(file);
    char previous[PATH_MAX];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(folder.c_str()), 0);
    struct Case {
        const char* given;
        std::string expected;
    };
    const Case cases[] = {
        {".", folder},        {"sub/", folder + "/sub"}, {"sub/../sub", folder + "/sub"},
        {"file.txt", folder},  // a file stands for its folder
        {nullptr, folder},     // the default: the current folder
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(Open(c.given)) << (c.given ? c.given : "(none)");
        EXPECT_EQ(device.deviceRoot, c.expected) << (c.given ? c.given : "(none)");
        CloseDevice();
    }
    EXPECT_FALSE(Open("no-such-folder"));
    ASSERT_EQ(chdir(previous), 0);
}

TEST_F(DeviceTest, SettingsFileFollowsTheStateHome)
{
    std::string savedState = std::getenv("XDG_STATE_HOME") ? std::getenv("XDG_STATE_HOME") : "";
    std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("XDG_STATE_HOME", "/state", 1);
    ASSERT_TRUE(Open(folder.c_str()));
    EXPECT_EQ(device.settingsFile, "/state/varnok-viewer/settings");
    CloseDevice();
    // Unset or relative: the XDG default under the home folder.
    setenv("XDG_STATE_HOME", "relative", 1);
    setenv("HOME", "/home/someone", 1);
    ASSERT_TRUE(Open(folder.c_str()));
    EXPECT_EQ(device.settingsFile, "/home/someone/.local/state/varnok-viewer/settings");
    CloseDevice();
    ASSERT_TRUE(Open(folder.c_str(), "given/file"));
    EXPECT_EQ(device.settingsFile, "given/file");
    CloseDevice();
    if (savedState.empty())
        unsetenv("XDG_STATE_HOME");
    else
        setenv("XDG_STATE_HOME", savedState.c_str(), 1);
    setenv("HOME", savedHome.c_str(), 1);
}

}  // namespace
