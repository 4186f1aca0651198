// Unicode simple case folding of the Basic Multilingual Plane, as runs of code units that fold
// by one offset. The table is generated at build time from the Unicode data (CaseFolding.txt,
// status C and S) by tools/casefold.
#pragma once

#include <cstdint>

// Units first, first + stride, ... up to last fold to unit + delta.
struct CaseFoldRun {
    uint16_t first;
    uint16_t last;
    uint16_t stride;  // 1, or 2 for alternating upper and lower case letters
    int32_t delta;
};

extern const CaseFoldRun CaseFoldRuns[];
extern const int CaseFoldRunCount;

// The unit's simple case folding (itself when it has none).
char16_t FoldCaseSimple(char16_t unit);

// FoldCaseSimple with ASCII, the common case, folded in line: for comparisons that fold every
// unit of a large text (the settings store's lines).
inline char16_t FoldCase(char16_t unit)
{
    if (unit < 0x80)
        return unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit + 32) : unit;
    return FoldCaseSimple(unit);
}
