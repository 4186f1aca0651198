// The headless script language: what parses into which commands, and which mistakes are
// refused with their line number. Also the screenshot's colour widening.
#include "platform/DeviceInternal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <spng.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// A tap is not a command of its own: it parses into a pen-down and a pen-up at the same point and
// line, so the thirteen command lines of this script give fourteen commands.
TEST(ScriptTest, CommandsParseWithTheirValuesAndLines)
{
    std::vector<ScriptCommand> commands;
    std::string error;
    const char* text = "# a tour\n"
                       "\n"
                       "tap 10 20   # into the first tile\r\n"
                       "  down 0 65535\n"
                       "move 3 4\n"
                       "up 5 6\n"
                       "key 27\n"
                       "key fit\n"
                       "key darker\n"
                       "wheel down\n"
                       "wheel up\n"
                       "wait 4000\n"
                       "idle\n"
                       "shot First-1.PNG\n"
                       "quit";
    ASSERT_TRUE(ParseScript(text, &commands, &error)) << error;
    struct Expected {
        ScriptVerb verb;
        // One field, code, serves several verbs: the key's code, the wheel's direction as 40 for
        // down and 38 for up (the codes of the keys of those names), and the number given to wait.
        // Fields a verb does not use are expected as zero or an empty name.
        int line, x, y, code;
        const char* name;
    };
    const Expected expected[] = {
        {ScriptVerb::PenDown, 3, 10, 20, 0, ""},
        {ScriptVerb::PenUp, 3, 10, 20, 0, ""},
        {ScriptVerb::PenDown, 4, 0, 65535, 0, ""},
        {ScriptVerb::PenMove, 5, 3, 4, 0, ""},
        {ScriptVerb::PenUp, 6, 5, 6, 0, ""},
        {ScriptVerb::Key, 7, 0, 0, 27, ""},
        {ScriptVerb::Key, 8, 0, 0, 197, ""},
        {ScriptVerb::Key, 9, 0, 0, 193, ""},
        {ScriptVerb::Wheel, 10, 0, 0, 40, ""},
        {ScriptVerb::Wheel, 11, 0, 0, 38, ""},
        {ScriptVerb::Wait, 12, 0, 0, 4000, ""},
        {ScriptVerb::Idle, 13, 0, 0, 0, ""},
        {ScriptVerb::Shot, 14, 0, 0, 0, "First-1.PNG"},
        {ScriptVerb::Quit, 15, 0, 0, 0, ""},
    };
    // Must stop the test on a mismatch, since the loop runs to commands.size() and would read past
    // the end of expected.
    ASSERT_EQ(commands.size(), std::size(expected));
    for (size_t i = 0; i < commands.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(commands[i].verb, expected[i].verb);
        EXPECT_EQ(commands[i].line, expected[i].line);
        EXPECT_EQ(commands[i].x, expected[i].x);
        EXPECT_EQ(commands[i].y, expected[i].y);
        EXPECT_EQ(commands[i].code, expected[i].code);
        EXPECT_EQ(commands[i].name, expected[i].name);
    }
}

TEST(ScriptTest, KeyNamesGiveTheirCodes)
{
    const std::pair<const char*, int> names[] = {
        {"escape", 27}, {"space", 32},   {"up", 38},       {"down", 40},     {"plus", 43},
        {"minus", 45},  {"darker", 193}, {"lighter", 194}, {"neutral", 195}, {"fit", 197},
    };
    for (const auto& [name, code] : names) {
        std::vector<ScriptCommand> commands;
        std::string error;
        // The parse and the count both have to hold before commands[0] is read below.
        ASSERT_TRUE(ParseScript(std::string("key ") + name, &commands, &error)) << name;
        ASSERT_EQ(commands.size(), 1u);
        EXPECT_EQ(commands[0].code, code) << name;
    }
}

TEST(ScriptTest, MistakesNameTheirLineAndLeaveNoCommands)
{
    struct Case {
        const char* text;
        const char* message;  // the whole error
    };
    // The number of words and their values are separate mistakes with separate messages.
    // Coordinates name their range, 0 to 65535, while a bad wait number is echoed alone; a key
    // code past the range, 256, counts as an unknown key and not as a bad number. Commands are
    // matched by case, so TAP is unknown.
    const Case cases[] = {
        {"jump 1 2", "line 1: unknown command \"jump\""},
        {"tap 1 2\n\n# fine\nwait 1s", "line 4: bad number \"1s\""},
        {"wait -5", "line 1: bad number \"-5\""},
        {"wait 99999999999", "line 1: bad number \"99999999999\""},
        {"tap 1", "line 1: \"tap\" takes two numbers, X Y"},
        {"down 1 2 3", "line 1: \"down\" takes two numbers, X Y"},
        {"move 65536 0", "line 1: bad number \"65536\" (0 to 65535)"},
        {"key", "line 1: \"key\" takes one key, a code or a name"},
        {"key 256", "line 1: unknown key \"256\""},
        {"key enter", "line 1: unknown key \"enter\""},
        {"idle now", "line 1: \"idle\" takes nothing"},
        {"quit\nshot ../out.png",
         "line 2: shot name \"../out.png\" must be a plain file name (no '/' or '..')"},
        {"shot sub/out.png",
         "line 1: shot name \"sub/out.png\" must be a plain file name (no '/' or '..')"},
        {"shot out.jpg", "line 1: shot name \"out.jpg\" must end with \".png\""},
        {"shot", "line 1: \"shot\" takes one file name ending \".png\""},
        {"TAP 1 2", "line 1: unknown command \"TAP\""},
        {"wheel", "line 1: \"wheel\" takes one direction, up or down"},
        {"wheel left", "line 1: unknown wheel direction \"left\" (up or down)"},
        {"wheel up 2", "line 1: \"wheel\" takes one direction, up or down"},
    };
    for (const Case& c : cases) {
        std::vector<ScriptCommand> commands;
        std::string error;
        EXPECT_FALSE(ParseScript(c.text, &commands, &error)) << c.text;
        EXPECT_EQ(error, c.message) << c.text;
        EXPECT_TRUE(commands.empty()) << c.text;
    }
}

TEST(ScriptTest, LongWordsAreEchoedCutToFortyCharacters)
{
    // Forty characters are echoed whole; past that, 37 of them and "...". A cut never splits
    // a UTF-8 sequence ("\xC3\xA9" is one letter).
    const std::string forty(40, '7');
    // Ten million digits show that the message stays short however long the word is.
    const std::string huge(10 * 1000 * 1000, '9');
    // 41 characters in 45 bytes: 36 letters a, four two-byte letters and an x. The cut keeps 37
    // characters, which is 38 bytes; cutting at 37 bytes would leave half of the first accented
    // letter.
    const std::string accents = std::string(36, 'a') + "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9x";
    struct Case {
        std::string text;
        std::string message;
    };
    // The first two cases sit on either side of the limit: 41 characters are cut to 37 and the
    // dots, while 40 are echoed whole.
    const Case cases[] = {
        {"wait " + forty + "x", "line 1: bad number \"" + std::string(37, '7') + "...\""},
        {"wait 1" + forty.substr(1) + "\n", "line 1: bad number \"1" + forty.substr(1) + "\""},
        {"tap 1 " + huge, "line 1: bad number \"" + std::string(37, '9') + "...\" (0 to 65535)"},
        {"key " + huge, "line 1: unknown key \"" + std::string(37, '9') + "...\""},
        {huge + " 1", "line 1: unknown command \"" + std::string(37, '9') + "...\""},
        {"wait " + accents, "line 1: bad number \"" + std::string(36, 'a') + "\xC3\xA9...\""},
        {"shot " + huge + "/a.png", "line 1: shot name \"" + std::string(37, '9') +
                                        "...\" must be a plain file name (no '/' or '..')"},
    };
    for (const Case& c : cases) {
        std::vector<ScriptCommand> commands;
        std::string error;
        EXPECT_FALSE(ParseScript(c.text, &commands, &error)) << c.message;
        EXPECT_EQ(error, c.message);
    }
}

// Only the points where the pen goes down are held to the screen, and the screen's size is given
// to the check, not to the parser, so one parsed script can be checked against several sizes. On
// 240x320 the last good point is 239 319, and x 240 is already outside.
TEST(ScriptTest, PenDownOutsideTheScreenIsRefusedWithItsLine)
{
    std::vector<ScriptCommand> commands;
    std::string error;
    ASSERT_TRUE(ParseScript("tap 0 0\nkey 27\ndown 239 319\nmove 300 5\nup 300 400\ntap 240 5",
                            &commands, &error));
    EXPECT_FALSE(CheckScriptPoints(commands, 240, 320, &error));
    EXPECT_EQ(error, "line 6: 240 5 is outside the 240x320 screen");
    commands.pop_back();  // the tap's pen-up and pen-down
    commands.pop_back();
    // A held pen may be dragged past the edge and lifted there.
    EXPECT_TRUE(CheckScriptPoints(commands, 240, 320, &error));
    EXPECT_FALSE(CheckScriptPoints(commands, 480, 319, &error));  // y 319 on a shorter screen
    EXPECT_EQ(error, "line 3: 239 319 is outside the 480x319 screen");
}

TEST(ScriptTest, EmptyAndCommentOnlyScriptsHaveNoCommands)
{
    for (const char* text : {"", "\n\n", "# only a comment\n   # and another"}) {
        std::vector<ScriptCommand> commands;
        std::string error;
        EXPECT_TRUE(ParseScript(text, &commands, &error)) << error;
        EXPECT_TRUE(commands.empty());
    }
}

TEST(ScriptTest, MissingScriptFileIsReported)
{
    std::vector<ScriptCommand> commands;
    std::string error;
    // Only the path is looked for in the message, so the rest of its wording may change.
    EXPECT_FALSE(LoadScriptFile("no-such-folder/no.script", &commands, &error));
    EXPECT_NE(error.find("no-such-folder/no.script"), std::string::npos) << error;
}

// A script over the limit is refused: a file by its size before it is read, a stream (a pipe,
// standard input) once it has given one byte more than the limit, so an endless one ends.
TEST(ScriptTest, AScriptOverTheLimitIsRefused)
{
    // mkdtemp writes the folder's real name over the X characters, so it needs the string's own
    // buffer, and folder holds the final name afterwards.
    std::string folder = ::testing::TempDir() + "varnok-script-XXXXXX";
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    const std::string tooLarge = "larger than the 16 MiB a script may hold";
    auto load = [](const char* path, std::string* error) {
        std::vector<ScriptCommand> commands;
        return LoadScriptFile(path, &commands, error);
    };

    // A comment line of exactly the limit is a script; one byte more is not. A sparse GiB is
    // refused without being read.
    std::string file = folder + "/long.script";
    for (size_t size : {MaxScriptBytes, MaxScriptBytes + 1, size_t(1) << 30}) {
        // At most one byte over the limit is built in memory and written, even for the GiB case;
        // truncate then stretches the file to its full size. For the two smaller sizes the file
        // already has its length and truncate changes nothing.
        std::string comment = "#" + std::string(std::min(size, MaxScriptBytes + 1) - 1, ' ');
        FILE* out = fopen(file.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        fwrite(comment.data(), 1, comment.size(), out);
        fclose(out);
        ASSERT_EQ(truncate(file.c_str(), static_cast<off_t>(size)), 0);  // the rest a hole
        std::string error;
        EXPECT_EQ(load(file.c_str(), &error), size == MaxScriptBytes) << size << " " << error;
        if (size > MaxScriptBytes) {
            EXPECT_EQ(error, tooLarge);
        }
    }
    // The file goes first, because rmdir removes only an empty folder.
    unlink(file.c_str());
    rmdir(folder.c_str());

    // Endless streams: a device, and standard input from a writer that never stops.
    std::string error;
    // A device reports no useful size, so this refusal has to come from counting the bytes read.
    EXPECT_FALSE(load("/dev/zero", &error));
    EXPECT_EQ(error, tooLarge);
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        // The child gives up its copy of the reading end; while it held one, the pipe would still
        // have a reader and its writes would block instead of failing.
        close(pipeEnds[0]);
        static const char line[] = "wait 1\n";
        while (write(pipeEnds[1], line, sizeof line - 1) > 0) {
        }
        // Leaves without running the exit handlers or flushing the output buffers copied from the
        // test process.
        _exit(0);
    }
    close(pipeEnds[1]);
    // Keeps the real standard input so that it can be put back for the tests that follow.
    int savedInput = dup(0);
    dup2(pipeEnds[0], 0);
    // Descriptor 0 is now this process's copy of the reading end, so restoring standard input
    // below also closes the pipe.
    close(pipeEnds[0]);
    error.clear();
    EXPECT_FALSE(load("-", &error));
    EXPECT_EQ(error, tooLarge);
    dup2(savedInput, 0);  // the writer's pipe closed: it ends on the broken pipe
    close(savedInput);
    int status = 0;
    // Has to come after standard input is restored: with the reading end still open, the writer
    // would block on a full pipe and this wait would never return. The status is not checked, as
    // the writer may end by the broken pipe signal.
    EXPECT_EQ(waitpid(writer, &status, 0), writer);
}

TEST(ScreenshotTest, FieldsWidenByRepeatingTheirTopBits)
{
    // One row: white, black, pure red, pure green, pure blue, and the fields 10000/100000/10000.
    uint16_t pixels[] = {0xFFFF, 0x0000, 0xF800, 0x07E0, 0x001F, 0x8410};
    Surface screen = {pixels, 6, 1, 6};
    std::string folder = ::testing::TempDir() + "varnok-shot-XXXXXX";
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    std::string path = folder + "/row.png";
    std::string error;
    ASSERT_TRUE(WriteScreenshot(path, &screen, &error)) << error;

    FILE* file = fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    spng_ctx* context = spng_ctx_new(0);
    spng_set_png_file(context, file);
    spng_ihdr header = {};
    // The header is checked before decoding, because the buffer below is sized for exactly six
    // pixels of three bytes.
    ASSERT_EQ(spng_get_ihdr(context, &header), 0);
    EXPECT_EQ(header.width, 6u);
    EXPECT_EQ(header.height, 1u);
    EXPECT_EQ(header.bit_depth, 8);
    EXPECT_EQ(header.color_type, SPNG_COLOR_TYPE_TRUECOLOR);
    uint8_t rgb[18];
    ASSERT_EQ(spng_decode_image(context, rgb, sizeof rgb, SPNG_FMT_RGB8, 0), 0);
    spng_ctx_free(context);
    // The context does not own the file it was given, so the file is closed separately, after the
    // context is freed.
    fclose(file);
    unlink(path.c_str());
    rmdir(folder.c_str());
    // The last pixel tells repeated bits from a plain shift. Its red and blue are 16 of 31, giving
    // 16 * 8 + 16 / 4 = 132, and its green is 32 of 63, giving 32 * 4 + 32 / 16 = 130; a shift
    // alone would give 128 for all three, and white would stop short of 255.
    const uint8_t expected[18] = {255, 255, 255, 0, 0, 0,   255, 0,   0,
                                  0,   255, 0,   0, 0, 255, 132, 130, 132};
    for (int i = 0; i < 18; i++)
        EXPECT_EQ(rgb[i], expected[i]) << "byte " << i;
}

// The folder does not exist, so the picture cannot be created, and the error has to name the path
// that was asked for.
TEST(ScreenshotTest, UnwritablePlaceIsAnError)
{
    uint16_t pixel = 0;
    Surface screen = {&pixel, 1, 1, 1};
    std::string error;
    EXPECT_FALSE(WriteScreenshot("no-such-folder/x.png", &screen, &error));
    EXPECT_NE(error.find("no-such-folder/x.png"), std::string::npos) << error;
}

}  // namespace
