// The settings store from the outside: a --settings file the program must not use is refused
// before anything is drawn, and the default store is each device root's own.
#include "tests/e2e/Harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uint32_t PictureColour = 0x0000FF;
constexpr int UsageErrorExit = 2;

std::vector<std::string> NamesIn(const std::string& path)
{
    std::vector<std::string> names;
    if (DIR* folder = opendir(path.c_str())) {
        while (dirent* entry = readdir(folder)) {
            if (entry->d_name[0] != '.')
                names.push_back(entry->d_name);
        }
        closedir(folder);
    }
    std::sort(names.begin(), names.end());
    return names;
}

class SettingsE2e : public ::testing::Test {
protected:
    TempFolder folder;
};

struct Refused {
    const char* what;
    const char* path;      // below the test folder
    const char* contents;  // written there (or where the link leads) first; null: nothing made
    const char* problem;
    const char* linkTo;  // when not null: path is a link to this file, below the test folder
};

TEST_F(SettingsE2e, AGivenFileThatMustNotBeWrittenIsRefusedBeforeAnythingIsDrawn)
{
    std::string root = folder.MakeFolder("device");
    folder.MakeFolder("device/sub");
    folder.MakeFolder("a folder");
    folder.MakeFolder("managed");
    const Refused cases[] = {
        {"a file that is not a store", "notes.txt", "my notes\n[HKLM\\Software]\n",
         "is not a settings file", nullptr},
        {"a folder that does not exist", "missing/deeper/settings", nullptr, "no folder", nullptr},
        {"a folder", "a folder", nullptr, "is a folder", nullptr},
        {"a link to a file that is not a store", "linked.settings", "my notes\n",
         "is not a settings file", "managed/notes.txt"},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = folder / c.path;
        std::string written = c.linkTo ? folder / c.linkTo : path;
        if (c.contents) {
            ASSERT_TRUE(WriteWholeFile(written, c.contents));
        }
        if (c.linkTo) {
            ASSERT_EQ(symlink(written.c_str(), path.c_str()), 0);
        }
        std::string trace = folder / "trace";
        RunResult run =
            RunProgram({"--settings", path, "--trace", trace, root}, "shot a.png\ntap 37 57\n");
        EXPECT_EQ(run.exitCode, UsageErrorExit);
        EXPECT_NE(run.errors.find(path), std::string::npos) << run.errors;
        EXPECT_NE(run.errors.find(c.problem), std::string::npos) << run.errors;
        EXPECT_FALSE(FileExists(run.Shot("a.png")));
        EXPECT_EQ(ReadWholeFile(trace), "");  // the device never started
        if (c.contents) {
            EXPECT_EQ(ReadWholeFile(written), c.contents);
        }
        if (c.linkTo) {
            EXPECT_NE(run.errors.find("a link to " + written), std::string::npos) << run.errors;
            struct stat info;
            ASSERT_EQ(lstat(path.c_str(), &info), 0);
            EXPECT_TRUE(S_ISLNK(info.st_mode));
        }
    }
    EXPECT_FALSE(FileExists(folder / "missing"));  // no folder was made
    EXPECT_EQ(NamesIn(folder / "a folder"), std::vector<std::string>{});
    EXPECT_EQ(NamesIn(folder / "managed"), std::vector<std::string>{"notes.txt"});
}

// Two device roots under one state home: each starts in the folder last shown under it. The
// single store of earlier versions is left as it was and not read.
TEST_F(SettingsE2e, EachDeviceRootKeepsItsOwnLastFolder)
{
    std::string stateHome = folder.MakeFolder("state");
    std::string stores = stateHome + "/varnok-viewer";
    folder.MakeFolder("state/varnok-viewer");
    const std::string earlier =
        "# Varnok Viewer settings. Written by the program: one [key] a "
        "section, one \"value\" a line.\n\n[HKLM\\Software\\Varnok\\Viewer]\n"
        "\"Dir\" = string:\"\\\\sub\"\n";
    ASSERT_TRUE(WriteWholeFile(stores + "/settings", earlier));
    for (const char* name : {"Alpha", "Beta"}) {
        folder.MakeFolder(std::string(name) + "/sub");
        ASSERT_TRUE(WritePng(folder / name + "/sub/p.png", 40, 40, PictureColour));
    }
    auto run = [&](const char* name, const std::string& script) {
        std::string scriptFile = folder / (std::string(name) + ".script");
        std::string shots = folder.MakeFolder(std::string("shots-") + name);
        WriteWholeFile(scriptFile, script);
        RunResult result =
            RunPlain({"--headless", "--script", scriptFile, "--shots", shots, folder / name},
                     {"XDG_STATE_HOME=" + stateHome});
        EXPECT_EQ(result.exitCode, 0) << result.errors;
        return LoadShot(shots + "/start.png");
    };
    // In a folder the picture is tile 1, after the parent entry; at the root tile 1 is empty.
    auto inSub = [](const Shot& shot) { return ColoursNear(TileMiddle(shot, 1), PictureColour); };

    Shot alpha = run("Alpha", "idle\nshot start.png\ntap 37 57\nidle\n");
    ASSERT_TRUE(alpha.Valid());
    EXPECT_FALSE(inSub(alpha));  // a new root starts at its root, whatever the earlier store says
    Shot beta = run("Beta", "idle\nshot start.png\n");
    ASSERT_TRUE(beta.Valid());
    EXPECT_FALSE(inSub(beta));  // Alpha's \sub is Alpha's
    alpha = run("Alpha", "idle\nshot start.png\n");
    EXPECT_TRUE(inSub(alpha));

    EXPECT_EQ(ReadWholeFile(stores + "/settings"), earlier);
    // The roots' stores are named after their paths, which may sort before "settings" or not.
    std::vector<std::string> names = NamesIn(stores);
    ASSERT_EQ(names.size(), 3u);
    auto named = [&](const std::string& part) {
        std::string found;
        for (const std::string& name : names)
            if (name.find(part) != std::string::npos)
                found = found.empty() ? name : "<several>";
        return found;
    };
    EXPECT_NE(std::find(names.begin(), names.end(), "settings"), names.end());
    std::string alphaStore = named("-Alpha."), betaStore = named("-Beta.");
    EXPECT_NE(alphaStore, "");
    EXPECT_NE(betaStore, "");
    EXPECT_NE(alphaStore, betaStore);
    EXPECT_NE(ReadWholeFile(stores + "/" + alphaStore).find("\"Dir\" = string:\"\\\\sub\"\n"),
              std::string::npos);
}

// A store the user has written in: entering a folder changes the one line of the last folder,
// and the comments, the damaged line and the other key stay where they were.
TEST_F(SettingsE2e, EnteringAFolderKeepsTheLinesOfAHandWrittenStore)
{
    std::string root = folder.MakeFolder("device");
    folder.MakeFolder("device/sub");
    std::string store = folder / "my.settings";
    const std::string before = "# Varnok Viewer settings, kept by hand\n"
                               "# the folder I was in:\n"
                               "[HKLM\\Software\\Varnok\\Viewer]\n"
                               "  \"Dir\"=string:\"\"   ; the root\n"
                               "\"Note\" = string:\"unclosed\n"
                               "\n"
                               "[HKCU\\Mine]\n"
                               "\"A\" = hex(4):01,00,00,00\n";
    ASSERT_TRUE(WriteWholeFile(store, before));
    // The value line above ends in a comment, so it is damaged: the folder goes in a line of
    // its own after the last line the section understands (its section line).
    RunResult run = RunProgram({"--settings", store, root}, "idle\ntap 37 57\nidle\n");
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    std::string expected = before;
    std::string section = "[HKLM\\Software\\Varnok\\Viewer]\n";
    expected.insert(expected.find(section) + section.size(), "\"Dir\" = string:\"\\\\sub\"\n");
    EXPECT_EQ(ReadWholeFile(store), expected);
}

// A store kept in another folder and linked into place: entering a folder changes the file the
// link names, beside which nothing is left, and the link stays a link.
TEST_F(SettingsE2e, ALinkedStoreChangesTheFileItNamesAndStaysALink)
{
    std::string root = folder.MakeFolder("device");
    folder.MakeFolder("device/sub");
    folder.MakeFolder("managed");
    std::string target = folder / "managed/viewer.settings";
    ASSERT_TRUE(WriteWholeFile(target, "# Varnok Viewer settings\n"));
    std::string link = folder / "link.settings";
    ASSERT_EQ(symlink("managed/viewer.settings", link.c_str()), 0);
    RunResult run = RunProgram({"--settings", link, root}, "idle\ntap 37 57\nidle\n");
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_NE(ReadWholeFile(target).find("\"Dir\" = string:\"\\\\sub\"\n"), std::string::npos)
        << ReadWholeFile(target);
    struct stat info;
    ASSERT_EQ(lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(NamesIn(folder / "managed"), std::vector<std::string>{"viewer.settings"});
}

// A store whose writes fail as the file system refuses them, made in a mount namespace of the
// test's own (root ignores permission bits, so a read-only mount stands for a folder the user
// may not write): the key made at the start and the folder entered say one line, naming the
// store and the reason, the run goes on, and the store stays as it was.
struct FailingPlace {
    const char* what;
    const char* reason;  // strerror's text
    // Mounts the store's folder (holding the store already) so that writes fail.
    bool (*mount)(const std::string& folder);
};

bool MountReadOnly(const std::string& folder)
{
    return mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
           mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

// A file system of one page, filled by the store itself.
bool MountFull(const std::string& folder)
{
    std::string store = ReadWholeFile(folder + "/my.settings");
    if (mount("varnok-full", folder.c_str(), "tmpfs", 0, "size=4k") != 0)
        return false;
    store.resize(4096, '\n');
    return WriteWholeFile(folder + "/my.settings", store);
}

TEST_F(SettingsE2e, AStoreThatCannotBeWrittenIsSaidOnceAndTheRunGoesOn)
{
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr))
        GTEST_SKIP() << "no mount namespace here: " << std::strerror(errno);
    std::string root = folder.MakeFolder("device");
    folder.MakeFolder("device/sub");
    ASSERT_TRUE(WritePng(root + "/sub/p.png", 40, 40, PictureColour));
    const FailingPlace places[] = {
        {"a read-only folder", "Read-only file system", MountReadOnly},
        {"a full disk", "No space left on device", MountFull},
    };
    for (const FailingPlace& place : places) {
        SCOPED_TRACE(place.what);
        std::string storeFolder = folder.MakeFolder(std::string("store-") + place.reason[0]);
        std::string store = storeFolder + "/my.settings";
        ASSERT_TRUE(WriteWholeFile(store, "# Varnok Viewer settings\n"));
        ASSERT_TRUE(place.mount(storeFolder)) << std::strerror(errno);
        std::string before = ReadWholeFile(store);

        RunResult run =
            RunProgram({"--settings", store, root}, "idle\ntap 37 57\nidle\nshot in.png\n");
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        // One line (a sanitizer build's summary may follow it).
        std::string line =
            "varnok-viewer: cannot write the settings file " + store + ": " + place.reason + "\n";
        EXPECT_EQ(run.errors.substr(0, line.size()), line) << run.errors;
        EXPECT_EQ(run.errors.find("varnok-viewer:", 1), std::string::npos) << run.errors;
        // The folder was entered all the same: its picture is tile 1, after the parent entry.
        EXPECT_TRUE(ColoursNear(TileMiddle(LoadShot(run.Shot("in.png")), 1), PictureColour));
        EXPECT_EQ(ReadWholeFile(store), before);
        EXPECT_EQ(NamesIn(storeFolder), std::vector<std::string>{"my.settings"});
        umount2(storeFolder.c_str(), MNT_DETACH);
    }
}

}  // namespace
