// The run time's wide strings, memory blocks with their failure hook, sort and random numbers.
#include "platform/Internal.h"
#include "platform/TestHooks.h"
#include "platform/runtime/CaseFolding.h"
#include "platform/runtime/Utf8.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

TEST(FormatWide, PathsAndPercentSigns)
{
    WideChar buffer[512];
    EXPECT_EQ(FormatWide(buffer, 512, u"%s\\%s", u"\\My Documents", u"a.jpg"), 19);
    EXPECT_EQ(std::u16string(buffer), u"\\My Documents\\a.jpg");
    EXPECT_EQ(FormatWide(buffer, 512, u"%s\\*.*", u""), 4);
    EXPECT_EQ(std::u16string(buffer), u"\\*.*");
    EXPECT_EQ(FormatWide(buffer, 512, u"100%% %d %"), 9);
    EXPECT_EQ(std::u16string(buffer), u"100% %d %");
}

// The result must fit with its terminator; otherwise -1 and an empty buffer, and nothing is
// written past the capacity.
TEST(FormatWide, OverflowGivesMinusOneAndAnEmptyBuffer)
{
    std::u16string name(300, u'n');
    WideChar buffer[16];
    for (WideChar& c : buffer)
        c = u'#';
    EXPECT_EQ(FormatWide(buffer, 10, u"%s\\%s", u"abcd", u"efgh"), 9);
    EXPECT_EQ(std::u16string(buffer), u"abcd\\efgh");
    for (WideChar& c : buffer)
        c = u'#';
    EXPECT_EQ(FormatWide(buffer, 9, u"%s\\%s", u"abcd", u"efgh"), -1);
    EXPECT_EQ(buffer[0], 0);
    for (int i = 8; i < 16; i++)
        EXPECT_EQ(buffer[i], u'#') << i;
    EXPECT_EQ(FormatWide(buffer, 4, u"abcd"), -1);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(FormatWide(buffer, 0, u"a"), -1);

    WideChar path[512];
    std::u16string folder(300, u'f');
    EXPECT_EQ(FormatWide(path, 512, u"%s\\%s", folder.c_str(), name.c_str()), -1);
    EXPECT_EQ(path[0], 0);
}

TEST(WideStrings, CopyLengthCompareAndSearch)
{
    WideChar copy[16];
    EXPECT_EQ(CopyWide(copy, u"abc"), copy);
    EXPECT_EQ(std::u16string(copy), u"abc");
    EXPECT_EQ(WideLength(u""), 0u);
    EXPECT_EQ(WideLength(u"a\xDC80z"), 3u);

    EXPECT_EQ(CompareWideN(u"abcx", u"abcy", 3), 0);
    EXPECT_LT(CompareWideN(u"abcx", u"abcy", 4), 0);
    EXPECT_GT(CompareWideN(u"ab", u"a", 5), 0);
    EXPECT_EQ(CompareWideN(u"ab", u"ab", 5), 0);
    EXPECT_GT(CompareWideN(u"\xE9", u"z", 1), 0);  // by unsigned code value

    const WideChar* name = u"a.b.jpeg";
    EXPECT_EQ(FindLastWide(name, u'.'), name + 3);
    EXPECT_EQ(FindLastWide(name, u'x'), nullptr);
    EXPECT_EQ(FindLastWide(name, 0), name + 8);
    const WideChar* path = u"\\Pics\\x.JPG";
    EXPECT_EQ(FindWideSubstring(path, u".JP"), path + 7);
    EXPECT_EQ(FindWideSubstring(path, u".jp"), nullptr);
    EXPECT_EQ(FindWideSubstring(path, u""), path);
    EXPECT_EQ(FindWideSubstring(u"", u"a"), nullptr);
}

// Letters of the whole plane fold to one case; ASCII letters compare as upper case, so '_'
// (between 'Z' and 'a') sorts after every letter.
TEST(WideStrings, CompareWithoutCase)
{
    struct Case {
        const char16_t* a;
        const char16_t* b;
        int sign;
    } cases[] = {
        {u"PHOTO.JPG", u"photo.jpg", 0},
        {u"A.jpg", u"b.png", -1},
        {u"a b.jpg", u"a.jpg", -1},
        {u"..", u"0", -1},
        {u"..", u"-old", 1},
        {u"a", u"ab", -1},
        {u"_x", u"zebra", 1},
        {u"_x", u"Zebra", 1},
        {u"[", u"z", 1},
        {u"\xC4"
         u"1.png",
         u"\xE4"
         u"0.png",
         1},                                                // Ä1 after ä0: Ä folds to ä
        {u"\xC9T\xC9", u"\xE9t\xE9", 0},                    // ÉTÉ, été
        {u"\x03A3\x03C3\x03C2", u"\x03C3\x03A3\x03A3", 0},  // Σσς: final sigma too
        {u"\x0416\x0430", u"\x0436\x0410", 0},              // Жа, жА
        {u"\x01C4", u"\x01C5", 0},                          // Ǆ, ǅ: three cases, one class
        {u"\x1E9E", u"\xDF", 0},                            // capital sharp s folds to ß
        {u"\x212A", u"k", 0},                               // Kelvin sign folds to k
        {u"\x212A", u"_", -1},                              // ... and sorts as K, before '_'
        {u"\x017F", u"S", 0},                               // long s
        {u"\x0130", u"i", 1},                               // İ has no simple folding
        {u"\x0131", u"I", 1},                               // nor has dotless ı
        {u"\xFF21", u"\xFF41", 0},                          // fullwidth Ａ, ａ
        {u"\xD83D\xDE00", u"\xD83D\xDE01", -1},             // surrogates by value
        {u"", u"", 0},
    };
    for (const Case& c : cases) {
        int result = CompareWideNoCase(c.a, c.b);
        int sign = result < 0 ? -1 : result > 0 ? 1 : 0;
        EXPECT_EQ(sign, c.sign) << std::string(c.a, c.a + WideLength(c.a));
        EXPECT_EQ(-sign, [&] {
            int back = CompareWideNoCase(c.b, c.a);
            return back < 0 ? -1 : back > 0 ? 1 : 0;
        }());
    }
}

// The model string's conversion: strict, one U+FFFD for each byte that begins no well-formed
// sequence, so overlong forms, encoded surrogates and cut sequences never pass as characters.
TEST(Utf8ToUtf16, StrictWithOneReplacementPerBadByte)
{
    struct Case {
        const char* bytes;
        std::u16string expected;
    };
    const Case cases[] = {
        {"Linux host", u"Linux host"},
        {"caf\xC3\xA9 \xE2\x82\xAC", u"caf\u00E9 \u20AC"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        {"a\xC0\xAF"
         "b",
         u"a\uFFFD\uFFFDb"},                                // overlong '/'
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // an encoded surrogate
        {"x\xE2\x82", u"x\uFFFD\uFFFD"},                    // cut at the end
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
        {"\xFF", u"\uFFFD"},
        {"", u""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Utf8ToUtf16(c.bytes), c.expected) << c.bytes;
}

TEST(Memory, DuplicateAndTheFailureHook)
{
    WideChar* copy = DuplicateWideString(u"caption");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::u16string(copy), u"caption");
    FreeMemory(copy);

    FailAllocationsAfter(3);
    void* first = AllocateMemory(8);
    WideChar* second = DuplicateWideString(u"x");
    EXPECT_NE(first, nullptr);
    EXPECT_NE(second, nullptr);
    EXPECT_EQ(DuplicateWideString(u"y"), nullptr);
    EXPECT_EQ(AllocateMemory(8), nullptr);
    FailAllocationsAfter(0);
    void* again = AllocateMemory(8);
    EXPECT_NE(again, nullptr);
    FreeMemory(first);
    FreeMemory(second);
    FreeMemory(again);
    FreeMemory(nullptr);
    EXPECT_EQ(DuplicateWideString(nullptr), nullptr);
}

TEST(Misc, SortArrayAndRandomNumbers)
{
    int values[] = {5, -2, 9, 0, 3};
    SortArray(values, 5, sizeof(int), [](const void* a, const void* b) {
        return *static_cast<const int*>(a) - *static_cast<const int*>(b);
    });
    EXPECT_EQ(std::vector<int>(values, values + 5), (std::vector<int>{-2, 0, 3, 5, 9}));
    bool differ = false;
    int first = NextRandom();
    for (int i = 0; i < 10; i++) {
        int value = NextRandom();
        EXPECT_GE(value, 0);
        differ |= value != first;
    }
    EXPECT_TRUE(differ);
}

// The built-in table against the Unicode data it was made from, for every unit of the plane:
// status C and S lines give the simple folding; every other unit folds to itself.
TEST(WideStrings, CaseFoldingAgreesWithTheUnicodeData)
{
    std::ifstream data(VARNOK_CASE_FOLDING_FILE);
    ASSERT_TRUE(data) << VARNOK_CASE_FOLDING_FILE;
    std::vector<char16_t> expected(0x10000);
    for (uint32_t unit = 0; unit < 0x10000; unit++)
        expected[unit] = static_cast<char16_t>(unit);
    std::string line;
    int simple = 0;
    while (std::getline(data, line)) {
        unsigned from = 0, to = 0;
        char status = 0;
        if (std::sscanf(line.c_str(), "%x; %c; %x;", &from, &status, &to) == 3 &&
            (status == 'C' || status == 'S') && from < 0x10000 && to < 0x10000) {
            expected[from] = static_cast<char16_t>(to);
            simple++;
        }
    }
    EXPECT_GT(simple, 1000);
    int wrong = 0;
    for (uint32_t unit = 0; unit < 0x10000; unit++) {
        char16_t folded = FoldCaseSimple(static_cast<char16_t>(unit));
        if (folded != expected[unit] && wrong++ < 5)
            ADD_FAILURE() << std::hex << "U+" << unit << " folds to "
                          << static_cast<unsigned>(folded);
    }
    EXPECT_EQ(wrong, 0);
}

}  // namespace
