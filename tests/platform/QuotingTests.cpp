// Names in messages: quoted only when a shell would read them otherwise, with every byte that
// does not show (controls, bytes that are no UTF-8, C1 controls) escaped, and read back by a
// shell as the name itself.
#include "platform/Internal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

struct QuotingCase {
    std::string name;
    Quoting quoting;
    std::string shown;
};

TEST(QuotingTest, NamesShowAsGnuToolsQuoteThem)
{
    const QuotingCase cases[] = {
        {"photo.jpg", Quoting::WhenNeeded, "photo.jpg"},
        {"caf\xC3\xA9/\xE5\x86\x99\xE7\x9C\x9F.jpg", Quoting::WhenNeeded,
         "caf\xC3\xA9/\xE5\x86\x99\xE7\x9C\x9F.jpg"},
        {"", Quoting::WhenNeeded, "''"},
        {"my photo.jpg", Quoting::WhenNeeded, "'my photo.jpg'"},
        {"it's", Quoting::WhenNeeded, "'it'\\''s'"},
        {"~home", Quoting::WhenNeeded, "'~home'"},
        {"a~b", Quoting::WhenNeeded, "a~b"},
        {"a\nb", Quoting::WhenNeeded, "'a'$'\\n''b'"},
        {"\n", Quoting::WhenNeeded, "''$'\\n'"},
        {"end\t\r", Quoting::WhenNeeded, "'end'$'\\t\\r'"},
        {"\x1B[2J", Quoting::WhenNeeded, "''$'\\033''[2J'"},
        {"bad\xFF\xC3", Quoting::WhenNeeded, "'bad'$'\\377\\303'"},
        {"c1\xC2\x85", Quoting::WhenNeeded, "'c1'$'\\302\\205'"},
        {"del\x7F", Quoting::WhenNeeded, "'del'$'\\177'"},
        {"a\\b", Quoting::WhenNeeded, "'a\\b'"},
        {"\\DCIM\\a.jpg", Quoting::DevicePath, "\\DCIM\\a.jpg"},
        {"\\DCIM\\a\nb.jpg", Quoting::DevicePath, "'\\DCIM\\a'$'\\n''b.jpg'"},
        {"plain", Quoting::Always, "'plain'"},
    };
    for (const QuotingCase& c : cases)
        EXPECT_EQ(QuotedForMessage(c.name, c.quoting), c.shown) << c.name;
}

// What the quoting promises a user: pasted into a shell, the quoted name is the name again.
TEST(QuotingTest, AShellReadsTheQuotedNameBackAsTheName)
{
    for (std::string name : {"a\nb", "it's \x1B[2J", "\xFF\x01'\t", "x y$(z)`w`", "\n\n"}) {
        std::string command = "printf %s " + QuotedForMessage(name);
        FILE* shell = popen(("bash -c \"$(cat <<'END'\n" + command + "\nEND\n)\"").c_str(), "r");
        ASSERT_NE(shell, nullptr);
        std::string read;
        char buffer[256];
        while (size_t got = fread(buffer, 1, sizeof buffer, shell))
            read.append(buffer, got);
        EXPECT_EQ(pclose(shell), 0);
        EXPECT_EQ(read, name) << QuotedForMessage(name);
    }
}

TEST(QuotingTest, DevicePathsNameEachPartAsTheHostSpellsIt)
{
    EXPECT_EQ(DevicePathForMessage(u"\\DCIM\\caf\u00E9.jpg"), "\\DCIM\\caf\xC3\xA9.jpg");
    // An escaped host byte shows as the byte, escaped; a name with no host spelling as "?".
    EXPECT_EQ(DevicePathForMessage(u"\\a\xDC9B.jpg"), "'\\a'$'\\233''.jpg'");
    EXPECT_EQ(DevicePathForMessage(u"\\.."), "'\\?'");
}

}  // namespace
