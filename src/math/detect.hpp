#pragma once
// Finds the mathematics among a page's text lines: displayed equations (lines that are mostly
// mathematics, centred or numbered, together with the limits, fraction parts and delimiters
// stacked around them) and inline formulas (runs of words inside ordinary lines). Both are
// rebuilt as formula trees from their glyphs. Works from geometry and font names alone.

#include "ir/geometry.hpp"
#include "ir/page.hpp"
#include "math/build.hpp"
#include "math/symbols.hpp"
#include "text/lines.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quillstone::math {

// Which of a document's fonts set mathematics, decided once per font name.
class MathFonts {
  public:
    MathFonts() = default;
    explicit MathFonts(const ir::FontTable& fonts);
    // A font id outside the table is no math font.
    [[nodiscard]] bool contains(ir::FontId font) const {
        return font < math_.size() && math_[font];
    }
    // The letter style of each font, by font id.
    [[nodiscard]] std::span<const symbols::Alphabet> alphabets() const { return alphabets_; }

  private:
    std::vector<bool> math_;
    std::vector<symbols::Alphabet> alphabets_;
};

// A glyph of a math font, or a character from the blocks of Greek, letterlike symbols, arrows,
// mathematical operators and styled mathematical letters.
[[nodiscard]] bool is_math_glyph(const ir::Glyph& glyph, const MathFonts& fonts);

enum class WordClass { Math, Neutral, Prose };

// Math when a glyph of the word is a math glyph; Neutral when the word is digits and operator
// punctuation only; Prose otherwise (an empty word too).
[[nodiscard]] WordClass classify(std::span<const ir::Glyph> glyphs, const MathFonts& fonts,
                                 const text::lines::Line& line, const text::lines::Word& word);

struct TrailingNumber {
    std::optional<std::string> number;
    std::uint32_t start = 0; // where its "(" stands in `placed`; the placed count without one
    bool operator==(const TrailingNumber&) const = default;
};

// An equation number such as "(3)", "(2.1)" or "(A4)" set apart at the right end of a line.
[[nodiscard]] TrailingNumber trailing_number(const ir::PageRaw& page,
                                             const text::lines::Line& line, float column_right);

struct LeadingNumber {
    std::optional<std::string> number;
    std::uint32_t end = 0; // where the formula starts in `placed`, after the ")"
    bool operator==(const LeadingNumber&) const = default;
};

// An equation number set apart at the left end of a line, as document classes that number
// equations on the left place it.
[[nodiscard]] LeadingNumber leading_number(const ir::PageRaw& page,
                                           const text::lines::Line& line, float column_left);

struct Evidence {
    std::optional<std::string> number;
    std::uint32_t number_start = 0;
    // Where the formula starts in `placed`: after a number on the left, else 0.
    std::uint32_t body_start = 0;
    std::uint32_t glyph_count = 0;
    std::uint32_t math_glyphs = 0;
    std::uint32_t words = 0;
    std::uint32_t prose_words = 0;
    float math_ratio = 0.0f;
    float left_margin = 0.0f;
    float right_margin = 0.0f;
    bool centred = false;
    bool operator==(const Evidence&) const = default;
};

// How much a line looks like a displayed formula within its column (only x0 and x1 are read).
[[nodiscard]] Evidence evidence(const ir::PageRaw& page, const MathFonts& fonts,
                                const text::lines::Line& line, const ir::Rect& column);

// The equation number's glyphs on a line the equation does not take: text of the other
// column merged into the number's line, or the end of a line of prose the number shares its
// baseline with. The caller removes them from that line.
struct NumberCut {
    std::size_t line = 0;
    std::uint32_t begin = 0, end = 0; // placed range, end exclusive
    bool operator==(const NumberCut&) const = default;
};

struct DisplayEquation {
    std::vector<std::size_t> lines; // ascending
    std::optional<std::string> number;
    std::optional<NumberCut> number_cut;
    build::Node node;
    float confidence = 1.0f;
    std::size_t anchor = 0; // the line the equation was found from
    ir::Rect bbox;          // the body, the number excluded
};

// The displayed equation anchored at line `index`, if that line is one: grown up, then down,
// over the limits, fraction parts and stacked delimiters next to it. Lines flagged in
// `consumed` (an index past it counts as free) are never taken.
[[nodiscard]] std::optional<DisplayEquation>
display(const ir::PageRaw& page, const MathFonts& fonts, std::span<const text::lines::Line> lines,
        std::size_t index, const ir::Rect& column, const std::vector<bool>& consumed);

struct Span {
    build::Node node;
    float confidence = 1.0f;
    std::size_t line = 0;
    std::uint32_t start = 0; // placed range of the covered words, end exclusive
    std::uint32_t end = 0;
    // Sentence punctuation in the text font that ends the last covered word ("x_i,"): it
    // belongs to the prose around the formula, not to the formula.
    std::string trailing;
};

// The inline formulas of line `index`, in word order: maximal runs of words that are not
// prose and hold a math glyph, unless the run is a single one-character word.
[[nodiscard]] std::vector<Span> spans(const ir::PageRaw& page, const MathFonts& fonts,
                                      std::span<const text::lines::Line> lines, std::size_t index);

// Replaces the words of line `index` covered by an inline formula with one word "$LaTeX$".
void rewrite_inline(const ir::PageRaw& page, const MathFonts& fonts,
                    std::span<text::lines::Line> lines, std::size_t index);

} // namespace quillstone::math
