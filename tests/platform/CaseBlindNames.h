// Pairs of names that the device's strings call equal, or not, only through the case folding
// of the whole Basic Multilingual Plane: a search pattern and a settings key or value name must
// match exactly the names CompareWideNoCase calls equal.
#pragma once

struct CaseBlindPair {
    const char16_t* stored;  // the name on disk or in the store
    const char16_t* asked;   // the name or pattern asked for
    bool same;
};

inline constexpr CaseBlindPair caseBlindPairs[] = {
    {u"\u00c4rger", u"\u00e4RGER", true},  // Latin-1 letters: A and a with diaeresis
    {u"\u03a3\u03bf\u03c6", u"\u03c3\u039f\u03a6", true},  // Greek capital and small sigma
    {u"\u03c2", u"\u03a3", true},                          // final sigma folds to sigma too
    {u"\u042f\u0431\u043b\u043e\u043a\u043e", u"\u044f\u0411\u041b\u041e\u041a\u041e", true},
    {u"\u212a", u"k", true},                 // KELVIN SIGN: three UTF-8 bytes against one
    {u"\u017fun", u"SUN", true},             // long s folds to s
    {u"\u01c5", u"\u01c6", true},            // title-case dz with caron
    {u"\u13a0", u"\uab70", true},            // Cherokee, whose small letters fold up
    {u"\u00e1", u"a", false},                // an accent is not a case
    {u"Stra\u00dfe", u"STRA\u1e9eE", true},  // capital sharp s folds to sharp s
    {u"\u0130", u"i", false},                // dotted capital I folds only in Turkish
    {u"\U00010400", u"\U00010428", false},   // beyond the plane: not folded
    {u"\U0001f600", u"\U0001f600", true},    // beyond the plane, unit for unit
};
