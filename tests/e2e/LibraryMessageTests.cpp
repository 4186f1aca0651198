// libjpeg's messages on standard error: each names the device path of its file, and a file's
// warning is said once however often the file is decoded (its thumbnail, the viewer, reloads).
#include "Harness.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace {

// Noise, so that the cut falls in the middle of the entropy-coded data.
uint32_t Noise(int x, int y)
{
    uint32_t v = uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u;
    return (v ^ v >> 13) & 0xFFFFFF;
}

std::map<std::string, int> CountLines(const std::string& text)
{
    std::map<std::string, int> counts;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
        counts[line]++;
    return counts;
}

// What the program wrote, without the leak checker's summary of its suppressions (in builds
// with the address sanitizer), which follows it.
std::string ProgramErrors(const std::string& errors)
{
    size_t summary = errors.find("-----\nSuppressions used:");
    return errors.substr(0, summary == std::string::npos ? errors.size()
                                                         : errors.rfind('\n', summary) + 1);
}

// Every line names a file, and none comes twice.
void ExpectNamedOnce(const std::string& errors)
{
    for (const auto& [line, count] : CountLines(ProgramErrors(errors))) {
        EXPECT_EQ(line.rfind("varnok-viewer: \\", 0), 0u) << "names no file: " << line;
        EXPECT_EQ(count, 1) << line;
    }
}

std::string CutJpeg(const TempFolder& folder)
{
    EXPECT_TRUE(WriteJpeg(folder / "whole.jpg", 120, 90, Noise));
    std::string bytes = ReadWholeFile(folder / "whole.jpg");
    return bytes.substr(0, bytes.size() * 3 / 5);
}

// Both paths (the JPEG pipeline for .jpg, the image decompression library for the same bytes
// named .png) and a name outside ASCII; each file is decoded as a thumbnail and four times in
// the viewer.
TEST(LibraryMessages, EachNamesItsFileAndIsSaidOnce)
{
    TempFolder root;
    std::string cut = CutJpeg(root);
    std::string pictures = root.MakeFolder("pictures");
    for (const char* name : {"cut.jpg", "cut.png", "caf\xC3\xA9.jpg"})
        ASSERT_TRUE(WriteWholeFile(pictures + "/" + name, cut));

    std::string script = "idle\ntap 35 55\nidle\n";
    for (int i = 0; i < 3; i++)
        script += "key fit\nidle\nkey fit\nidle\nkey fit\nidle\nkey down\nidle\n";
    RunResult run = RunProgram({pictures}, script);
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    ExpectNamedOnce(run.errors);
    std::map<std::string, int> lines = CountLines(run.errors);
    for (const char* shown : {"\\cut.jpg", "\\cut.png", "\\caf\xC3\xA9.jpg"}) {
        std::string warning =
            std::string("varnok-viewer: ") + shown + ": Premature end of JPEG file";
        EXPECT_EQ(lines.count(warning), 1u) << warning << "\n" << run.errors;
    }
}

// A file in a folder is named by its whole device path.
TEST(LibraryMessages, AFileInAFolderIsNamedByItsPath)
{
    TempFolder root;
    std::string cut = CutJpeg(root);
    std::string device = root.MakeFolder("device/sub");
    ASSERT_TRUE(WriteWholeFile(device + "/cut.png", cut));
    RunResult run = RunProgram({root / "device"}, "idle\ntap 35 55\nidle\n");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    ExpectNamedOnce(run.errors);
    EXPECT_NE(run.errors.find("varnok-viewer: \\sub\\cut.png: Premature end of JPEG file\n"),
              std::string::npos)
        << run.errors;
}

// A name's control bytes are escaped, so a file name cannot clear the terminal or forge a line
// of its own; a name with a shell's special characters is quoted whole.
TEST(LibraryMessages, ANameIsQuotedWithItsControlBytesEscaped)
{
    TempFolder root;
    std::string cut = CutJpeg(root);
    std::string pictures = root.MakeFolder("pictures");
    const struct {
        const char* name;
        const char* shown;
    } cases[] = {
        {"a\nvarnok-viewer: x.jpg", "'\\a'$'\\n''varnok-viewer: x.jpg'"},
        {"\x1B[2J.jpg", "'\\'$'\\033''[2J.jpg'"},
        {"it's.jpg", "'\\it'\\''s.jpg'"},
    };
    for (const auto& c : cases)
        ASSERT_TRUE(WriteWholeFile(pictures + "/" + c.name, cut));
    RunResult run = RunProgram({pictures}, "idle\n");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    for (const auto& c : cases) {
        std::string warning =
            std::string("varnok-viewer: ") + c.shown + ": Premature end of JPEG file\n";
        EXPECT_NE(run.errors.find(warning), std::string::npos) << warning << run.errors;
    }
    for (char byte : ProgramErrors(run.errors))
        EXPECT_TRUE(byte == '\n' || static_cast<unsigned char>(byte) >= 0x20) << int(byte);
}

}  // namespace
