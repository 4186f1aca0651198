// Wide-string operations of the device's run time.
#include "platform/Internal.h"
#include "platform/runtime/CaseFolding.h"

#include <cstdarg>

// Only %s (a const WideChar*, null printed as "(null)") and %% are understood; any other '%'
// is copied as it stands. The buffer always ends with a terminator when capacity allows one.
int FormatWide(WideChar* buffer, size_t capacity, const WideChar* format, ...)
{
    if (!buffer || capacity == 0)
        return -1;
    if (!format) {
        buffer[0] = 0;
        return -1;
    }
    static const WideChar nullText[] = u"(null)";
    va_list arguments;
    va_start(arguments, format);
    size_t written = 0;
    bool fits = true;
    auto put = [&](WideChar c) {
        if (written + 1 >= capacity) {
            fits = false;
            return;
        }
        buffer[written++] = c;
    };
    for (const WideChar* p = format; *p && fits; p++) {
        if (p[0] == u'%' && p[1] == u's') {
            const WideChar* text = va_arg(arguments, const WideChar*);
            if (!text)
                text = nullText;
            for (; *text && fits; text++)
                put(*text);
            p++;
        } else if (p[0] == u'%' && p[1] == u'%') {
            put(u'%');
            p++;
        } else {
            put(*p);
        }
    }
    va_end(arguments);
    if (!fits) {
        buffer[0] = 0;
        return -1;
    }
    buffer[written] = 0;
    return int(written);
}

WideChar* CopyWide(WideChar* destination, const WideChar* source)
{
    WideChar* out = destination;
    while ((*out++ = *source++) != 0) {
    }
    return destination;
}

size_t WideLength(const WideChar* text)
{
    size_t length = 0;
    while (text[length])
        length++;
    return length;
}

int CompareWideN(const WideChar* a, const WideChar* b, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
        if (a[i] == 0)
            return 0;
    }
    return 0;
}

WideChar* FindLastWide(const WideChar* text, WideChar character)
{
    const WideChar* last = nullptr;
    for (const WideChar* p = text;; p++) {
        if (*p == character)
            last = p;
        if (*p == 0)
            break;
    }
    return const_cast<WideChar*>(last);
}

const WideChar* FindWideSubstring(const WideChar* text, const WideChar* part)
{
    if (!part[0])
        return text;
    for (const WideChar* p = text; *p; p++) {
        size_t i = 0;
        while (part[i] && p[i] == part[i])
            i++;
        if (!part[i])
            return p;
    }
    return nullptr;
}

char16_t FoldCaseSimple(char16_t unit)
{
    int low = 0, high = CaseFoldRunCount;
    while (low < high) {
        int middle = (low + high) / 2;
        if (CaseFoldRuns[middle].last < unit)
            low = middle + 1;
        else
            high = middle;
    }
    if (low == CaseFoldRunCount)
        return unit;
    const CaseFoldRun& run = CaseFoldRuns[low];
    if (unit < run.first || (unit - run.first) % run.stride != 0)
        return unit;
    return static_cast<char16_t>(unit + run.delta);
}

namespace {

constexpr char16_t AsciiEnd = 0x80;

// One value per case class: the simple case folding, with the ASCII letters it gives (from
// ASCII or from signs such as U+212A KELVIN SIGN) turned back to upper case, so that the six
// characters between 'Z' and 'a' ("[\]^_`") sort after every letter. No other folding yields
// an ASCII upper-case letter, so the classes stay those of the folding.
uint32_t CompareKey(char16_t unit)
{
    if (unit < AsciiEnd)  // the common case: 'A'-'Z' fold to 'a'-'z', which turn back
        return unit >= u'a' && unit <= u'z' ? unit - 32u : unit;
    char16_t folded = FoldCaseSimple(unit);
    return folded >= u'a' && folded <= u'z' ? folded - 32u : folded;
}

}  // namespace

// Letters of the Basic Multilingual Plane compare in one case (Unicode simple case folding);
// then code units compare by value.
int CompareWideNoCase(const WideChar* a, const WideChar* b)
{
    for (;; a++, b++) {
        if (*a == *b) {  // equal units need no folding
            if (*a == 0)
                return 0;
            continue;
        }
        uint32_t left = CompareKey(*a);
        uint32_t right = CompareKey(*b);
        if (left != right)
            return left < right ? -1 : 1;
    }
}
