// Opening the device: the defaults it fills in and the device root it resolves.
#include "platform/DeviceInternal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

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

// The default store is the device root's own, in the state home, with a name a person can
// read: the root's path with its folders joined by '-', a hash of the whole path, ".settings".
TEST_F(DeviceTest, EachDeviceRootHasItsOwnStoreInTheStateHome)
{
    std::string savedState = std::getenv("XDG_STATE_HOME") ? std::getenv("XDG_STATE_HOME") : "";
    std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    std::string readableFolder = folder.substr(1);
    for (char& c : readableFolder)
        c = c == '/' ? '-' : c;
    std::string longName(60, 'x');
    struct Root {
        std::string made;      // below the test folder; "" is the folder itself
        std::string readable;  // what the store's name begins with
    };
    const Root roots[] = {
        {"", readableFolder},
        {"My Pictures", readableFolder + "-My_Pictures"},
        {"a-b", readableFolder + "-a-b"},
        {"a/b", readableFolder + "-a-b"},  // the same readable name: the hash tells them apart
        {"caf\xc3\xa9", readableFolder + "-caf\xc3\xa9"},
        {"tab\there", readableFolder + "-tab_here"},
        {longName + "/" + longName, longName + "-" + longName},  // the end of a long path
    };
    setenv("XDG_STATE_HOME", "/state", 1);
    std::vector<std::string> names;
    for (const Root& root : roots) {
        SCOPED_TRACE(root.made);
        std::string path = root.made.empty() ? folder : folder + "/" + root.made;
        ASSERT_EQ(std::system(("mkdir -p '" + path + "'").c_str()), 0);
        ASSERT_TRUE(Open(path.c_str()));
        const std::string prefix = "/state/varnok-viewer/";
        ASSERT_EQ(device.settingsFile.compare(0, prefix.size(), prefix), 0) << device.settingsFile;
        std::string name = device.settingsFile.substr(prefix.size());
        EXPECT_LE(name.size(), 255u);
        EXPECT_LE(name.size(), root.readable.size() + 18) << name;  // ".HASHHASH.settings"
        ASSERT_GE(name.size(), 18u);
        std::string readable = name.substr(0, name.size() - 18);
        EXPECT_EQ(root.readable.compare(root.readable.size() - readable.size(), std::string::npos,
                                        readable),
                  0)
            << name;
        EXPECT_EQ(name.substr(name.size() - 9), ".settings");
        EXPECT_EQ(name.find_first_not_of("0123456789abcdef", name.size() - 17), name.size() - 9);
        EXPECT_EQ(std::count(names.begin(), names.end(), name), 0) << name;
        names.push_back(name);
        CloseDevice();
    }
    EXPECT_GE(names[0].size(), readableFolder.size());  // a short path is kept whole

    // The same root opened again has the same store; the state home's default is under HOME.
    setenv("XDG_STATE_HOME", "relative", 1);
    setenv("HOME", "/home/someone", 1);
    ASSERT_TRUE(Open(folder.c_str()));
    EXPECT_EQ(device.settingsFile, "/home/someone/.local/state/varnok-viewer/" + names[0]);
    CloseDevice();
    ASSERT_TRUE(Open(folder.c_str(), "given/file"));  // --settings: one file whatever the root
    EXPECT_EQ(device.settingsFile, "given/file");
    CloseDevice();
    if (savedState.empty())
        unsetenv("XDG_STATE_HOME");
    else
        setenv("XDG_STATE_HOME", savedState.c_str(), 1);
    setenv("HOME", savedHome.c_str(), 1);
    std::system(("rm -rf '" + folder + "'/*").c_str());
}

}  // namespace
