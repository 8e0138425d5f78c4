#include "backend/accents.hpp"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace quillstone::backend {

namespace {

const icu::Normalizer2* instance(const icu::Normalizer2* (*get)(UErrorCode&)) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = get(status);
    return U_SUCCESS(status) ? n : nullptr;
}

bool is_combining_mark(UChar32 c) { return u_charType(c) == U_NON_SPACING_MARK; }

} // namespace

std::optional<char32_t> combining_accent(char32_t c, bool raised) {
    const auto ch = static_cast<UChar32>(c);
    if (c >= 0x300 && c <= 0x36F) return c;
    // Modifier letters that look like accents but have no compatibility decomposition, and the
    // ASCII characters TeX's fonts use for the circumflex, grave and tilde accents.
    switch (c) {
    case 0x02C6: return 0x0302;
    case 0x02C7: return 0x030C;
    case 0x02C9: return 0x0304;
    case 0x02CA: return 0x0301;
    case 0x02CB: return 0x0300;
    case U'^': return raised ? std::optional<char32_t>(0x0302) : std::nullopt;
    case U'`': return raised ? std::optional<char32_t>(0x0300) : std::nullopt;
    case U'~': return raised ? std::optional<char32_t>(0x0303) : std::nullopt;
    default: break;
    }
    // No other ASCII character has a decomposition.
    if (c < 0x80) return std::nullopt;
    // Spacing accents (¨ ´ ¯ ¸ ˘ ˙ ˚ ˛ ˜ ˝) decompose to a space and their combining mark.
    static const icu::Normalizer2* nfkd = instance(icu::Normalizer2::getNFKDInstance);
    if (!nfkd) return std::nullopt;
    icu::UnicodeString decomposition;
    if (!nfkd->getDecomposition(ch, decomposition)) return std::nullopt;
    if (decomposition.countChar32() != 2 || decomposition.char32At(0) != 0x20) return std::nullopt;
    const UChar32 mark = decomposition.char32At(1);
    if (!is_combining_mark(mark)) return std::nullopt;
    return static_cast<char32_t>(mark);
}

std::optional<char32_t> compose_accent(char32_t base, char32_t mark) {
    static const icu::Normalizer2* nfc = instance(icu::Normalizer2::getNFCInstance);
    if (!nfc) return std::nullopt;
    if (base == 0x0131) base = U'i';
    if (base == 0x0237) base = U'j';
    if (!u_isalpha(static_cast<UChar32>(base))) return std::nullopt;
    const UChar32 composed =
        nfc->composePair(static_cast<UChar32>(base), static_cast<UChar32>(mark));
    if (composed < 0) return std::nullopt;
    return static_cast<char32_t>(composed);
}

} // namespace quillstone::backend
