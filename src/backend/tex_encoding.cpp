#include "backend/tex_encoding.hpp"

#include <array>

namespace quillstone::backend {

namespace {

// Codes 0x00..0x1F: accents (as their spacing forms, so that accent composition recognises
// them), quotes, guillemets, dashes, dotless letters and the f-ligatures.
constexpr std::array<std::string_view, 32> low = {
    "\u02CB", "\u00B4", "\u02C6", "\u02DC", "\u00A8", "\u02DD", "\u02DA", "\u02C7",
    "\u02D8", "\u00AF", "\u02D9", "\u00B8", "\u02DB", "\u201A", "\u2039", "\u203A",
    "\u201C", "\u201D", "\u201E", "\u00AB", "\u00BB", "\u2013", "\u2014", "",
    "0",      "\u0131", "\u0237", "ff",     "fi",     "fl",     "ffi",    "ffl",
};

// Codes 0x80..0xBF: the Latin Extended letters Cork puts where Latin-1 has controls and signs.
constexpr std::array<std::string_view, 64> high = {
    "\u0102", "\u0104", "\u0106", "\u010C", "\u010E", "\u011A", "\u0118", "\u011E",
    "\u0139", "\u013D", "\u0141", "\u0143", "\u0147", "\u014A", "\u0150", "\u0154",
    "\u0158", "\u015A", "\u0160", "\u015E", "\u0164", "\u0162", "\u0170", "\u016E",
    "\u0178", "\u0179", "\u017D", "\u017B", "\u0132", "\u0130", "\u0111", "\u00A7",
    "\u0103", "\u0105", "\u0107", "\u010D", "\u010F", "\u011B", "\u0119", "\u011F",
    "\u013A", "\u013E", "\u0142", "\u0144", "\u0148", "\u014B", "\u0151", "\u0155",
    "\u0159", "\u015B", "\u0161", "\u015F", "\u0165", "\u0163", "\u0171", "\u016F",
    "\u00FF", "\u017A", "\u017E", "\u017C", "\u0133", "\u00A1", "\u00BF", "\u00A3",
};

} // namespace

std::optional<std::string_view> t1_text(unsigned code) {
    if (code < low.size()) return low[code];
    if (code >= 0x80 && code < 0xC0) return high[code - 0x80];
    switch (code) {
    case 0x7F: return "-";       // the hyphen TeX uses at line breaks
    case 0xD7: return "\u0152";
    case 0xDF: return "SS";
    case 0xF7: return "\u0153";
    case 0xFF: return "\u00DF";
    default: return std::nullopt;
    }
}

} // namespace quillstone::backend
