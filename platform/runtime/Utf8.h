// UTF-8 to and from code points, strictly: no overlong forms, no surrogates, at most U+10FFFF.
// Shared by the device names (Paths.cpp), the settings file (StoreText.cpp) and the model
// string (Device.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The length of the one well-formed sequence at `text` (at most `available` bytes), with its
// code point; 0 when the bytes there are not one.
inline size_t DecodeUtf8(const unsigned char* text, size_t available, uint32_t* codePoint)
{
    unsigned char lead = text[0];
    if (lead < 0x80) {
        *codePoint = lead;
        return 1;
    }
    size_t length;
    unsigned char low = 0x80;  // the allowed range of the second byte
    unsigned char high = 0xBF;
    uint32_t value;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (available < length || text[1] < low || text[1] > high)
        return 0;
    for (size_t i = 1; i < length; i++) {
        if ((text[i] & 0xC0) != 0x80)
            return 0;
        value = value << 6 | (text[i] & 0x3F);
    }
    *codePoint = value;
    return length;
}

inline void AppendUtf8(uint32_t codePoint, std::string* out)
{
    if (codePoint < 0x80) {
        out->push_back(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
        out->push_back(static_cast<char>(0xC0 | codePoint >> 6));
        out->push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | codePoint >> 12));
        out->push_back(static_cast<char>(0x80 | (codePoint >> 6 & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | codePoint >> 18));
        out->push_back(static_cast<char>(0x80 | (codePoint >> 12 & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (codePoint >> 6 & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}

// Writes the code point at `out` as one UTF-16 unit, or two (a surrogate pair) above U+FFFF;
// returns how many.
inline size_t PutUtf16(uint32_t codePoint, char16_t* out)
{
    if (codePoint >= 0x10000) {
        codePoint -= 0x10000;
        out[0] = static_cast<char16_t>(0xD800 + (codePoint >> 10));
        out[1] = static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF));
        return 2;
    }
    out[0] = static_cast<char16_t>(codePoint);
    return 1;
}

inline void AppendUtf16(uint32_t codePoint, std::u16string* out)
{
    char16_t units[2];
    out->append(units, PutUtf16(codePoint, units));
}

// The code point of a surrogate pair at `text[i]`, or 0 when there is none there.
inline uint32_t SurrogatePairAt(const std::u16string& text, size_t i)
{
    if (i + 1 < text.size() && text[i] >= 0xD800 && text[i] <= 0xDBFF && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF)
        return 0x10000 + ((text[i] - 0xD800u) << 10) + (text[i + 1] - 0xDC00u);
    return 0;
}

// UTF-8 text to UTF-16; each byte that does not begin a well-formed sequence becomes U+FFFD.
inline std::u16string Utf8ToUtf16(const char* text)
{
    constexpr uint32_t Replacement = 0xFFFD;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    size_t size = std::char_traits<char>::length(text);
    std::u16string out;
    for (size_t i = 0; i < size;) {
        uint32_t codePoint = 0;
        size_t length = DecodeUtf8(bytes + i, size - i, &codePoint);
        AppendUtf16(length ? codePoint : Replacement, &out);
        i += length ? length : 1;
    }
    return out;
}
