// Opening the device: the defaults it fills in, the device root it resolves and the file it was
// started on; and the command line that makes its options.
#include "platform/DeviceInternal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Runs the device's opening and its command-line parser against expected results. The fixture
// gives a test its own temporary folder; a test opens a headless device on it or on something
// inside it, then reads the shared `device` and `host` globals or asks the device's own functions.
// That state is global, so a test that opens several devices closes one before opening the next,
// and teardown closes whatever is left. The command-line tests need no device: they turn words
// into an argument array, parse it and compare the options or the problem text.
class DeviceTest : public ::testing::Test {
protected:
    std::string folder;
    void SetUp() override
    {
        // mkdtemp overwrites the six X characters in place, so the pattern must be a string the
        // test owns and can write to.
        std::string pattern = ::testing::TempDir() + "varnok-device-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        char resolved[PATH_MAX];
        // The temporary directory may be reached through a symbolic link. Tests compare the device
        // root with `folder` as text, so `folder` has to be in the resolved form as well.
        ASSERT_NE(realpath(pattern.c_str(), resolved), nullptr);
        folder = resolved;
    }
    void TearDown() override
    {
        // Tests may end with the device open or already closed; this call comes in both cases. The
        // removals then go from the inside out, since rmdir takes only an empty folder. Names that
        // a test did not create simply fail to be removed, and those results are ignored.
        CloseDevice();
        unlink((folder + "/file.txt").c_str());
        unlink((folder + "/sub/photo.jpg").c_str());
        rmdir((folder + "/sub").c_str());
        rmdir(folder.c_str());
    }
    // Opens a headless device with an empty script. Options other than the root, the settings file
    // and the headless flag stay zero or null, which leaves them to the device's defaults. A null
    // root is passed on as it is.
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
    // With an empty script the headless clock still reads zero right after opening.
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
    // The relative roots below mean something only from inside the test folder. The old working
    // directory is kept in `previous` and put back at the end, because it belongs to the whole
    // process and would carry over into later tests.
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
    // Copied into strings because a later setenv or unsetenv may invalidate what getenv returned.
    // The environment is shared by all tests in the process, so it is put back at the end.
    std::string savedState = std::getenv("XDG_STATE_HOME") ? std::getenv("XDG_STATE_HOME") : "";
    std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    // Dropping the leading slash keeps the name from starting with '-': "/tmp/x" becomes "tmp-x".
    std::string readableFolder = folder.substr(1);
    for (char& c : readableFolder)
        c = c == '/' ? '-' : c;
    std::string longName(60, 'x');
    struct Root {
        std::string made;      // below the test folder; "" is the folder itself
        std::string readable;  // what the store's name begins with
    };
    // The expected names show the replacements: a space and a tab become '_', while the two bytes
    // of an accented letter stay. The last root gives only the end of its path, 60 + 1 + 60 = 121
    // characters, because its store name may drop the beginning.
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
        // The single quotes keep the space and the tab inside one shell word, and -p makes both
        // levels of "a/b" and of the long path.
        ASSERT_EQ(std::system(("mkdir -p '" + path + "'").c_str()), 0);
        ASSERT_TRUE(Open(path.c_str()));
        const std::string prefix = "/state/varnok-viewer/";
        ASSERT_EQ(device.settingsFile.compare(0, prefix.size(), prefix), 0) << device.settingsFile;
        std::string name = device.settingsFile.substr(prefix.size());
        // 255 bytes is the usual limit for one file name on Linux, so a long root must not push
        // the store's name past it.
        EXPECT_LE(name.size(), 255u);
        EXPECT_LE(name.size(), root.readable.size() + 18) << name;  // ".HASHHASH.settings"
        // Stops the test here because the sizes below are unsigned: subtracting 18 from a shorter
        // length would wrap around to a huge position.
        ASSERT_GE(name.size(), 18u);
        std::string readable = name.substr(0, name.size() - 18);
        // Compares with the tail of the expected text, so a name that lost its beginning still
        // matches. When nothing was cut the offset is 0 and the whole text is compared.
        EXPECT_EQ(root.readable.compare(root.readable.size() - readable.size(), std::string::npos,
                                        readable),
                  0)
            << name;
        EXPECT_EQ(name.substr(name.size() - 9), ".settings");
        // The search starts at the first hash digit and must stop at the dot of ".settings", which
        // proves eight lowercase hex digits. In a name of 30 characters it starts at 13 and must
        // stop at 21.
        EXPECT_EQ(name.find_first_not_of("0123456789abcdef", name.size() - 17), name.size() - 9);
        // "a-b" and "a/b" have the same readable part, so this fails if the hash does not separate
        // them.
        EXPECT_EQ(std::count(names.begin(), names.end(), name), 0) << name;
        names.push_back(name);
        CloseDevice();
    }
    EXPECT_GE(names[0].size(), readableFolder.size());  // a short path is kept whole

    // The same root opened again has the same store; the state home's default is under HOME.
    setenv("XDG_STATE_HOME", "relative", 1);
    // The state home was just set to a relative path, which is passed over, so HOME decides the
    // place. The file name must equal the first one, since neither the hash nor the readable part
    // depends on where the store lies.
    setenv("HOME", "/home/someone", 1);
    ASSERT_TRUE(Open(folder.c_str()));
    EXPECT_EQ(device.settingsFile, "/home/someone/.local/state/varnok-viewer/" + names[0]);
    CloseDevice();
    // Without HOME: the account's home folder, never a file in the current folder.
    unsetenv("HOME");
    ASSERT_TRUE(Open(folder.c_str()));
    // The account may have no entry or no absolute home folder. The expected store is then an
    // empty path, not one relative to the current folder.
    const passwd* account = getpwuid(getuid());
    if (account && account->pw_dir && account->pw_dir[0] == '/')
        EXPECT_EQ(device.settingsFile,
                  std::string(account->pw_dir) + "/.local/state/varnok-viewer/" + names[0]);
    else
        EXPECT_EQ(device.settingsFile, "");
    CloseDevice();
    ASSERT_TRUE(Open(folder.c_str(), "given/file"));  // --settings: one file whatever the root
    EXPECT_EQ(device.settingsFile, "given/file");
    CloseDevice();
    if (savedState.empty())
        unsetenv("XDG_STATE_HOME");
    else
        setenv("XDG_STATE_HOME", savedState.c_str(), 1);
    setenv("HOME", savedHome.c_str(), 1);
    // Teardown removes only a few known names, so the folders made here are cleared first. The
    // asterisk stands outside the quotes so that the shell expands it.
    std::system(("rm -rf '" + folder + "'/*").c_str());
}

// Opens a file and expects its folder as the root and its name, after a backslash, as the start
// file. A root that is itself a folder has no start file and gives length 0.
TEST_F(DeviceTest, StartFileIsTheFileTheRootWasGivenAs)
{
    ASSERT_EQ(mkdir((folder + "/sub").c_str(), 0755), 0);
    FILE* file = fopen((folder + "/sub/photo.jpg").c_str(), "w");
    ASSERT_NE(file, nullptr);
    fclose(file);
    WideChar path[16];
    struct Case {
        std::string root;
        const char16_t* expected;  // empty: no start file
    };
    const Case cases[] = {
        {folder + "/sub/photo.jpg", u"\\photo.jpg"},
        {folder + "/sub/../sub/photo.jpg", u"\\photo.jpg"},
        {folder + "/sub", u""},
        {folder, u""},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Open(c.root.c_str())) << c.root;
        path[0] = u'?';
        int length = GetStartFile(path, 16);
        EXPECT_EQ(length, static_cast<int>(std::u16string(c.expected).size())) << c.root;
        if (length > 0) {
            EXPECT_EQ(std::u16string(path), c.expected) << c.root;
        }
        CloseDevice();
    }
    // A buffer too short for the path and its terminator gets nothing.
    ASSERT_TRUE(Open((folder + "/sub/photo.jpg").c_str()));
    EXPECT_EQ(device.deviceRoot, folder + "/sub");
    // The path "\photo.jpg" has 10 characters and needs 11 places with its terminator. The
    // returned length leaves the terminator out, so a buffer of 11 gives 10.
    EXPECT_EQ(GetStartFile(path, 10), 0);
    EXPECT_EQ(GetStartFile(path, 11), 10);
}

// Parses a command line given as words (the program's name is added).
struct Parsed {
    bool ok = false;
    CommandLine line = {};
    std::string problem;
    // Moving a Parsed keeps these strings where they are, but a copy would hold new strings while
    // its `line` still pointed into the old ones.
    std::vector<std::string> words;  // the strings `line` points into
};
// The program's name is inserted before any pointer is taken, because the insertion moves the
// strings. The array ends with a null pointer as argv does in main, and the count passed on leaves
// that null out.
Parsed Parse(std::vector<std::string> words)
{
    Parsed parsed;
    parsed.words = std::move(words);
    parsed.words.insert(parsed.words.begin(), "varnok-viewer");
    std::vector<char*> argv;
    for (std::string& word : parsed.words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    parsed.ok = ParseCommandLine(static_cast<int>(argv.size()) - 1, argv.data(), &parsed.line,
                                 &parsed.problem);
    return parsed;
}

TEST(CommandLineTest, OptionsTakeTheirValuesBothWays)
{
    Parsed joined = Parse({"--scale=3", "--screen=90x120", "--rotate=270", "--model=M"});
    Parsed apart = Parse({"--scale", "3", "--screen", "90x120", "--rotate", "270", "--model", "M"});
    // Both spellings must give the same options, so one set of checks runs over the two results.
    for (const Parsed* parsed : {&joined, &apart}) {
        ASSERT_TRUE(parsed->ok) << parsed->problem;
        const DeviceOptions& options = parsed->line.device;
        EXPECT_EQ(parsed->line.action, CommandAction::Run);
        EXPECT_EQ(options.scale, 3);
        EXPECT_EQ(options.screenWidth, 90);
        EXPECT_EQ(options.screenHeight, 120);
        EXPECT_EQ(options.rotation, 270);
        EXPECT_STREQ(options.model, "M");
        // No operand was given, so the root stays null, which opening the device takes as the
        // current folder.
        EXPECT_EQ(options.deviceRoot, nullptr);
        EXPECT_FALSE(options.headless);
    }
}

TEST(CommandLineTest, BoundsAreAcceptedAtTheirCorners)
{
    struct Case {
        std::vector<std::string> words;
        int scale, width, height, rotation;
    };
    // An option that was not given leaves its field at 0, so each row also checks that its option
    // changed nothing else. The screen rows pair the smallest and largest width and height: 90 or
    // 4096 by 120 or 4096.
    const Case cases[] = {
        {{"--scale", "1"}, 1, 0, 0, 0},
        {{"--scale", "16"}, 16, 0, 0, 0},
        {{"--screen", "90x120"}, 0, 90, 120, 0},
        {{"--screen", "4096x4096"}, 0, 4096, 4096, 0},
        {{"--screen", "90x4096"}, 0, 90, 4096, 0},
        {{"--screen", "4096x120"}, 0, 4096, 120, 0},
        {{"--rotate", "0"}, 0, 0, 0, 0},
        {{"--rotate", "90"}, 0, 0, 0, 90},
        {{"--rotate", "180"}, 0, 0, 0, 180},
    };
    for (const Case& c : cases) {
        Parsed parsed = Parse(c.words);
        ASSERT_TRUE(parsed.ok) << c.words[1] << ": " << parsed.problem;
        EXPECT_EQ(parsed.line.device.scale, c.scale) << c.words[1];
        EXPECT_EQ(parsed.line.device.screenWidth, c.width) << c.words[1];
        EXPECT_EQ(parsed.line.device.screenHeight, c.height) << c.words[1];
        EXPECT_EQ(parsed.line.device.rotation, c.rotation) << c.words[1];
    }
}

TEST(CommandLineTest, ThumbnailLimitIsBytesWithZeroForNoLimit)
{
    struct Case {
        std::vector<std::string> words;
        int64_t limit;  // in the options
    };
    // In the options 0 means that no limit was given, so a 0 typed by the user has to become the
    // separate value NoThumbnailLimit. The largest accepted number is the greatest signed 32-bit
    // value.
    const Case cases[] = {
        {{}, 0},  // the device's own rule
        {{"--thumbnail-limit=0"}, NoThumbnailLimit},
        {{"--thumbnail-limit", "1"}, 1},
        {{"--thumbnail-limit=8000000"}, 8000000},
        {{"--thumbnail-limit=2147483647"}, 2147483647},
    };
    for (const Case& c : cases) {
        Parsed parsed = Parse(c.words);
        ASSERT_TRUE(parsed.ok) << parsed.problem;
        EXPECT_EQ(parsed.line.device.thumbnailLimit, c.limit);
    }
    // The whole word must be a number in range: one past the maximum, an empty word, an exponent
    // and a trailing space all fail. "-1" is taken as the option's value and refused there, not
    // read as an option.
    for (const char* bad : {"2147483648", "99999999999", "-1", "", "1e6", "5 "}) {
        Parsed parsed = Parse({"--thumbnail-limit", bad});
        EXPECT_FALSE(parsed.ok) << bad;
        EXPECT_EQ(parsed.problem, "--thumbnail-limit wants a number of bytes from 0 to "
                                  "2147483647, not \"" +
                                      std::string(bad) + "\"");
    }
}

TEST(CommandLineTest, OperandsAndTheEndOfOptions)
{
    // Options after the root count (GNU order), and "--" lets a root begin with '-'.
    Parsed after = Parse({"some-root", "--headless", "--script", "s"});
    ASSERT_TRUE(after.ok) << after.problem;
    EXPECT_STREQ(after.line.device.deviceRoot, "some-root");
    EXPECT_TRUE(after.line.device.headless);
    EXPECT_STREQ(after.line.device.scriptFile, "s");

    Parsed dashed = Parse({"--headless", "--script", "s", "--", "-root", "--scale"});
    ASSERT_TRUE(dashed.ok) << dashed.problem;
    EXPECT_STREQ(dashed.line.device.deviceRoot, "-root");  // the first of several files
    // After "--" the word "--scale" is an operand, so it neither sets the scale nor complains of a
    // missing value.
    EXPECT_EQ(dashed.line.device.scale, 0);

    // "-" alone is an operand, as in every GNU program.
    Parsed lone = Parse({"-"});
    ASSERT_TRUE(lone.ok) << lone.problem;
    EXPECT_STREQ(lone.line.device.deviceRoot, "-");
}

TEST(CommandLineTest, HelpAndVersionInEitherForm)
{
    struct Case {
        std::vector<std::string> words;
        CommandAction action;
    };
    // Help wins even after other valid options. A shortened name works only while one option
    // begins with it: "--vers" fits one, while "--h" is refused as ambiguous in the next test.
    const Case cases[] = {
        {{"-h"}, CommandAction::ShowHelp},
        {{"--help"}, CommandAction::ShowHelp},
        {{"--scale", "2", "--help"}, CommandAction::ShowHelp},
        {{"-V"}, CommandAction::ShowVersion},
        {{"--version"}, CommandAction::ShowVersion},
        {{"--vers"}, CommandAction::ShowVersion},  // a unique beginning names the option
    };
    for (const Case& c : cases) {
        Parsed parsed = Parse(c.words);
        ASSERT_TRUE(parsed.ok) << c.words.back() << ": " << parsed.problem;
        EXPECT_EQ(parsed.line.action, c.action) << c.words.back();
    }
}

TEST(CommandLineTest, EachMistakeIsNamed)
{
    struct Case {
        std::vector<std::string> words;
        // A part of the expected message, looked up with find, so rows may quote just the rejected
        // value and leave out the rest of the sentence.
        std::string problem;
    };
    // Rotation is matched by its spelling: "090" is refused although it equals 90. The size rows
    // sit one step outside the limits, such as 89 for a width that starts at 90. The last rows
    // cover options that depend on one another: --script and --shots need --headless, and
    // --headless needs --script.
    const Case cases[] = {
        {{"--bogus"}, "unknown option --bogus"},
        {{"--bogus=1"}, "unknown option --bogus"},
        {{"-x"}, "unknown option -x"},
        {{"--sc", "1"}, "option --sc is ambiguous (--scale, --screen, --script)"},
        {{"--h"}, "option --h is ambiguous (--headless, --help)"},
        {{"--="}, "unknown option --="},
        {{"--scale"}, "--scale needs a value"},
        {{"--headless=yes"}, "--headless takes no value"},
        {{"--scale", "0"}, "--scale wants a whole number from 1 to 16, not \"0\""},
        {{"--scale=17"}, "--scale wants a whole number from 1 to 16, not \"17\""},
        {{"--scale", "-1"}, "--scale wants a whole number from 1 to 16, not \"-1\""},
        {{"--scale", ""}, "--scale wants a whole number from 1 to 16, not \"\""},
        {{"--screen", "89x320"}, "not \"89x320\""},
        {{"--screen", "240x119"}, "not \"240x119\""},
        {{"--screen", "4097x320"}, "not \"4097x320\""},
        {{"--screen", "240x4097"}, "not \"240x4097\""},
        {{"--screen", "240"}, "--screen wants WxH, W from 90 to 4096 and H from 120 to 4096"},
        {{"--screen", "x320"}, "not \"x320\""},
        {{"--rotate", "45"}, "--rotate wants 0, 90, 180 or 270, not \"45\""},
        {{"--rotate", "-90"}, "not \"-90\""},
        {{"--rotate", "090"}, "not \"090\""},
        {{"--script", "s"}, "--script needs --headless"},
        {{"--headless"}, "--headless needs --script"},
        {{"--shots", "d"}, "--shots needs --headless"},
        {{".", ".."}, "only one DEVICE_ROOT, not '.' and '..'"},
    };
    for (const Case& c : cases) {
        Parsed parsed = Parse(c.words);
        EXPECT_FALSE(parsed.ok) << c.problem;
        EXPECT_NE(parsed.problem.find(c.problem), std::string::npos)
            << "expected: " << c.problem << "\n     got: " << parsed.problem;
    }
}

TEST(CommandLineTest, LongValuesAreEchoedCutToFortyCharacters)
{
    struct Case {
        std::string text;
        std::string echoed;
    };
    const std::string forty(40, '7');
    // The three dots count toward the limit: 37 characters kept plus 3 dots make 40.
    const std::string cut = std::string(37, '7') + "...";
    // Shows that the limit counts characters, not bytes. The text has 82 bytes; the cut keeps 37
    // characters, which is 74 bytes, and so never splits a two-byte character.
    std::string wide;  // 41 two-byte characters
    for (int i = 0; i < 41; i++)
        wide += "\xC3\xA9";
    const Case cases[] = {
        {"", ""},
        {forty, forty},
        {forty + "7", cut},
        {std::string(10000000, '7'), cut},
        {wide.substr(0, 80), wide.substr(0, 80)},  // 40 characters in 80 bytes stay whole
        {wide, wide.substr(0, 74) + "..."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CutForEcho(c.text), c.echoed) << c.text.size() << " bytes";

    // Ten million digits fit no integer type, yet the value must be refused with the same message
    // as 17 is, and the message stays short.
    Parsed parsed = Parse({"--scale", std::string(10000000, '9')});
    EXPECT_FALSE(parsed.ok);
    EXPECT_EQ(parsed.problem,
              "--scale wants a whole number from 1 to 16, not \"" + std::string(37, '9') + "...\"");
    // The two dashes count as part of the echoed name: 2 dashes and 35 letters make the 37
    // characters kept before the dots.
    Parsed unknown = Parse({"--" + std::string(10000000, 'q') + "=1"});
    EXPECT_FALSE(unknown.ok);
    EXPECT_EQ(unknown.problem, "unknown option --" + std::string(35, 'q') + "...");
}

}  // namespace
