// The last folder under faults of the settings file: a disk that fills at any byte of a write,
// a folder or file that cannot be written, a folder that is missing or cannot be made, and a
// process killed while it writes. Whatever happens the program runs on and the file holds the
// old folder or the new one, whole.
#include "tests/reliability/TestFaults.h"

#include "app/AppState.h"
#include "settings/LastFolder.h"

#include <cctype>
#include <csignal>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class SettingsFaultTest : public FaultDeviceTest {
protected:
    void Save(const std::u16string& folder)
    {
        SetCurrentFolder(folder);
        SaveLastFolder();
    }
    std::u16string Load()
    {
        appState.currentFolder[0] = u'?';
        LoadLastFolder();
        return CurrentFolder();
    }
    // Files beside the settings file other than it: temporary files a write left.
    int LeftOvers()
    {
        int count = 0;
        for (const std::string& name : NamesIn(state))
            count += name != "settings";
        return count;
    }
};

// True when the text is a whole settings file: a store whose every line the store understands,
// ending where a line ends.
bool IsWholeFile(const std::string& text)
{
    std::string listing;
    int damaged = -1;
    return !text.empty() && text.back() == '\n' && ListSettingsText(text, &listing, &damaged) > 0 &&
           damaged == 0;
}

// The write fails at every byte it could have reached; it succeeds only once all of it fits.
TEST_F(SettingsFaultTest, ADiskFullAtAnyByteOfTheWriteKeepsTheOldFolder)
{
    Save(u"\\Old");
    std::string before = ReadWholeFile(settings);
    ASSERT_TRUE(IsWholeFile(before));
    const std::u16string fresh = u"\\A folder with a longer name, caf\u00e9";
    for (int bytes = 0;; bytes++) {
        SCOPED_TRACE(bytes);
        ASSERT_LT(bytes, 4096);
        FailSettingsWritesAfter(bytes);
        Save(fresh);
        std::string after = ReadWholeFile(settings);
        EXPECT_EQ(LeftOvers(), 0);
        if (after != before) {
            EXPECT_TRUE(IsWholeFile(after));
            EXPECT_EQ(bytes, int(after.size()));  // the first room that holds the whole file
            EXPECT_EQ(Load(), fresh);
            break;
        }
        EXPECT_EQ(Load(), u"\\Old");
    }
}

// A child saves one folder after another as fast as it can and is killed at random moments,
// mostly inside a write (which is nearly all it does). After every kill the file is whole and
// holds the last folder the child finished or a later one, never an earlier one.
TEST_F(SettingsFaultTest, AProcessKilledAtRandomWhileSavingLeavesAWholeFile)
{
    Save(u"\\Folder 0");
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> delayMicroseconds(0, 4000);
    int next = 1;
    long lastStored = 0;
    int killedInsideAWrite = 0;
    for (int round = 0; round < 150; round++) {
        SCOPED_TRACE(round);
        int first = next;
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int i = first;; i++) {
                std::string name = "\\Folder " + std::to_string(i);
                SetCurrentFolder(std::u16string(name.begin(), name.end()));
                SaveLastFolder();
            }
        }
        usleep(static_cast<useconds_t>(delayMicroseconds(random)));
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));

        std::string text = ReadWholeFile(settings);
        ASSERT_TRUE(IsWholeFile(text)) << "torn or empty:\n" << text;
        std::u16string folder = Load();
        ASSERT_EQ(folder.compare(0, 8, u"\\Folder "), 0);
        long stored = std::stol(std::string(folder.begin() + 8, folder.end()));
        EXPECT_GE(stored, lastStored);
        lastStored = stored;
        next = static_cast<int>(stored) + 1000;  // the next child's folders are all new
        // A kill leaves at most the one temporary file of the write it stopped: every write
        // first removes those of the writes killed before it.
        int left = LeftOvers();
        EXPECT_LE(left, 1);
        killedInsideAWrite += left > 0;
    }
    std::printf("%d of 150 kills left a temporary file behind (killed inside a write)\n",
                killedInsideAWrite);
    Save(u"\\After");
    EXPECT_EQ(Load(), u"\\After");
    EXPECT_EQ(LeftOvers(), 0);
}

// [SECTION] The real program

// The device: pictures of their own colours tell which folder a page shows.
constexpr uint32_t OldColour = 0xFF0000;
constexpr uint32_t NewColour = 0x0000FF;
constexpr uint32_t RootColour = 0x00FF00;

enum class Shown { Old, New, Root, Unknown };

Shown WhereShown(const Shot& shot)
{
    if (!shot.Valid())
        return Shown::Unknown;
    if (ColoursNear(TileMiddle(shot, 1), OldColour))
        return Shown::Old;
    if (ColoursNear(TileMiddle(shot, 1), NewColour))
        return Shown::New;
    if (ColoursNear(TileMiddle(shot, 2), RootColour))
        return Shown::Root;  // tiles: new, old, the root's picture
    return Shown::Unknown;
}

constexpr int UsageErrorExit = 2;

struct SettingsFault {
    const char* name;
    Shown start;  // where the program starts: the stored folder, or the root when there is none
    // In the test process; false when this machine cannot make the fault.
    bool (*setUp)(SettingsFaultTest* test, std::string* settingsFile);
    void (*inChild)();  // in the program's process
    int exitCode;
    Shown stored;  // where the next run starts
};

void PrintTo(const SettingsFault& c, std::ostream* out)
{
    *out << c.name;
}

bool NoSetUp(SettingsFaultTest*, std::string*)
{
    return true;
}
void NothingInChild() {}

const SettingsFault settingsFaults[] = {
    {"the disk full at once", Shown::Old, NoSetUp, [] { FailSettingsWritesAfter(0); }, 0,
     Shown::Old},
    {"the disk full part-way", Shown::Old, NoSetUp, [] { FailSettingsWritesAfter(40); }, 0,
     Shown::Old},
    {"the folder unwritable", Shown::Old,
     [](SettingsFaultTest* test, std::string*) { return LockPath(test->StateFolder()); },
     NothingInChild, 0, Shown::Old},
    {"the file unwritable", Shown::Old,
     [](SettingsFaultTest* test, std::string*) { return LockPath(test->SettingsFile()); },
     NothingInChild, 0,
     geteuid() == 0 ? Shown::Old : Shown::New},  // a rename replaces a read-only file
    // A --settings file whose folder is missing is refused before anything is drawn, and no
    // folder is made for it: this run and the next end with a usage error.
    {"the folder missing", Shown::Unknown,
     [](SettingsFaultTest* test, std::string*) {
         RemoveTree(test->StateFolder());
         return true;
     },
     NothingInChild, UsageErrorExit, Shown::Unknown},
    {"the folder cannot be made", Shown::Unknown,
     [](SettingsFaultTest* test, std::string* settingsFile) {
         *settingsFile = test->StateFolder() + "-blocker/state/settings";
         return WriteWholeFile(test->StateFolder() + "-blocker", "a file, not a folder");
     },
     NothingInChild, UsageErrorExit, Shown::Unknown},
    {"the process killed while writing", Shown::Old, NoSetUp,
     [] { EndProcessInSettingsWriteAfter(25); }, 3, Shown::Old},
};

}  // namespace

class SettingsFaultRun : public SettingsFaultTest,
                         public ::testing::WithParamInterface<SettingsFault> {};

// The program starts in \old (stored; or at the root when nothing can be read), goes up to the
// root and into \new, saving each time.
TEST_P(SettingsFaultRun, TheProgramRunsOnAndTheStoredFolderIsTheOldOrTheNew)
{
    const SettingsFault& fault = GetParam();
    ASSERT_TRUE(WritePicture(temporary.MakeFolder("root/old") + "/o.png", PictureKind::Png, 40, 40,
                             OldColour));
    ASSERT_TRUE(WritePicture(temporary.MakeFolder("root/new") + "/n.png", PictureKind::Png, 40, 40,
                             NewColour));
    ASSERT_TRUE(WritePicture(root + "/r.png", PictureKind::Png, 40, 40, RootColour));
    Save(u"\\old");
    std::string settingsFile = settings;
    if (!fault.setUp(this, &settingsFile))
        GTEST_SKIP() << "this machine cannot make " << fault.name
                     << " (a superuser without the immutable attribute?)";
    std::string shots = temporary.MakeFolder("shots");

    std::string up = fault.start == Shown::Old ? TapTile(0) + "idle\n" : "";
    int exitCode = RunProgramInChild(root, settingsFile, shots,
                                     "idle\nshot start.png\n" + up + TapTile(0) +
                                         "idle\nshot entered.png\nquit\n",
                                     fault.inChild);
    UnlockPath(StateFolder());
    UnlockPath(SettingsFile());
    EXPECT_EQ(exitCode, fault.exitCode);
    EXPECT_EQ(WhereShown(LoadShot(shots + "/start.png")), fault.start);
    if (fault.exitCode == 0) {  // it ran on to the end
        EXPECT_EQ(WhereShown(LoadShot(shots + "/entered.png")), Shown::New);
    }
    if (FileExists(settingsFile)) {
        EXPECT_TRUE(IsWholeFile(ReadWholeFile(settingsFile)));
    }

    if (fault.exitCode == UsageErrorExit) {  // no folder was made for it
        EXPECT_FALSE(FileExists(settingsFile.substr(0, settingsFile.rfind('/'))));
    }
    std::string again = temporary.MakeFolder("again");
    EXPECT_EQ(RunProgramInChild(root, settingsFile, again, "idle\nshot next.png\n", NothingInChild),
              fault.exitCode == UsageErrorExit ? UsageErrorExit : 0);
    EXPECT_EQ(WhereShown(LoadShot(again + "/next.png")), fault.stored);
}

INSTANTIATE_TEST_SUITE_P(Faults, SettingsFaultRun, ::testing::ValuesIn(settingsFaults),
                         [](const ::testing::TestParamInfo<SettingsFault>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c; c++)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });
