#include "app/blocking/UnicodeText.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <locale.h>
#include <wctype.h>

namespace norvane::unicode {
namespace {

// glibc's C.UTF-8 carries the full Unicode character classes and case maps;
// a named locale object leaves the process's own locale untouched.
locale_t unicodeLocale() {
    static const locale_t locale = [] {
        locale_t made = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        return made ? made : newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(nullptr));
    }();
    return locale;
}

char32_t lower(char32_t c) { return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), unicodeLocale())); }

std::u32string folded(std::string_view text) {
    if (auto decoded = decode(text)) return lowercased(*decoded);
    // Not UTF-8: compare the bytes as they are.
    return std::u32string(text.begin(), text.end());
}

}  // namespace

namespace {

// Reads the code point at `at`, moving past it; nothing when the bytes there
// are not a valid UTF-8 sequence.
std::optional<char32_t> next(std::string_view text, size_t& at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    size_t extra = 0;
    char32_t c = 0;
    if (lead < 0x80) {
        c = lead;
    } else if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        c = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        c = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        c = lead & 0x07;
    } else {
        return std::nullopt;
    }
    if (text.size() - at <= extra) return std::nullopt;  // cut off
    for (size_t k = 1; k <= extra; ++k) {
        const auto byte = static_cast<unsigned char>(text[at + k]);
        if ((byte & 0xC0) != 0x80) return std::nullopt;
        c = (c << 6) | (byte & 0x3F);
    }
    static constexpr char32_t smallest[] = {0, 0x80, 0x800, 0x10000};
    if (c < smallest[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    at += 1 + extra;
    return c;
}

}  // namespace

bool isUtf8(std::string_view text) {
    for (size_t at = 0; at < text.size();) {
        if (static_cast<unsigned char>(text[at]) < 0x80) {
            ++at;  // the common case, without the general decoder
            continue;
        }
        if (!next(text, at)) return false;
    }
    return true;
}

std::optional<std::u32string> decode(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const auto c = next(text, at);
        if (!c) return std::nullopt;
        out += *c;
    }
    return out;
}

std::string encode(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::u32string lowercased(std::u32string_view text) {
    std::u32string out(text);
    std::transform(out.begin(), out.end(), out.begin(), lower);
    return out;
}

bool isLetterOrNumber(char32_t c) { return iswalnum_l(static_cast<wint_t>(c), unicodeLocale()) != 0; }

bool isWhiteSpaceOrNewline(char32_t c) {
    return iswspace_l(static_cast<wint_t>(c), unicodeLocale()) != 0 || c == 0x85 || c == 0xA0 || c == 0x2007 ||
           c == 0x202F;
}

bool containsIgnoringCase(std::string_view text, std::string_view part) {
    return folded(text).find(folded(part)) != std::u32string::npos;
}

// The user's collation order (LC_ALL, LC_COLLATE or LANG); nothing when the
// environment names no usable locale.
static locale_t userCollation() {
    static const locale_t locale = newlocale(LC_COLLATE_MASK, "", static_cast<locale_t>(nullptr));
    return locale;
}

bool lessIgnoringCase(std::string_view a, std::string_view b) {
    const auto left = folded(a);
    const auto right = folded(b);
    if (const auto locale = userCollation()) {
        const std::wstring wideLeft(left.begin(), left.end());
        const std::wstring wideRight(right.begin(), right.end());
        const int order = wcscoll_l(wideLeft.c_str(), wideRight.c_str(), locale);
        if (order != 0) return order < 0;
    }
    return left < right;
}

}  // namespace norvane::unicode
