#pragma once
// Turns the facts the PDF reader reports for a page (glyphs, paths and images in user space) into
// the page primitives. Kept apart from the reader so that every rule here can be tested on
// hand-made input.

#include "backend/page_matrix.hpp"
#include "backend/word_spaces.hpp"
#include "ir/page.hpp"

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quillstone::backend {

// Style bits as the reader reports them for a font.
struct ReaderFontStyle {
    bool italic = false, serif = false, symbolic = false, fixed_pitch = false, bold = false;
};

struct ReaderGlyph {
    std::string text;           // UTF-8, possibly empty or several characters
    std::string base_name;      // the font's declared name, possibly empty
    std::string resource_name;  // the name the content stream selected the font by
    ReaderFontStyle style;
    ir::Point origin;           // user space
    ir::Point pen_end;          // user space: where the pen stands after the glyph
    bool has_pen_end = false;   // the reader knew the glyph's advance
    ir::Rect box;               // user space, two corners
    float size = 0;             // may be zero, negative or not finite when unknown
    float angle = 0;            // baseline angle in user space, radians
    float rgba[4] = {0, 0, 0, 1};
    bool synthesised = false;
};

struct PathCommand {
    enum class Op : unsigned char { MoveTo, LineTo, CurveTo, Close };
    Op op = Op::MoveTo;
    ir::Point p[3];  // MoveTo/LineTo use p[0]; CurveTo uses all three (two controls, end)
};

struct ReaderPath {
    std::vector<PathCommand> commands;  // user space
    bool filled = false;
    bool stroked = false;
    float fill_rgb[3] = {0, 0, 0};
    float fill_alpha = 1;
    float stroke_rgb[3] = {0, 0, 0};
    float stroke_alpha = 1;
    float line_width = 0;  // user space
};

struct ReaderImage {
    ir::Rect box;  // user space, two corners
    std::uint32_t pixel_width = 0;
    std::uint32_t pixel_height = 0;
};

class PageBuilder {
  public:
    PageBuilder(std::uint64_t index, const PageMatrix& matrix, ir::FontTable& fonts);

    void glyph(const ReaderGlyph& g);
    void path(const ReaderPath& p);
    void image(const ReaderImage& im);

    [[nodiscard]] ir::PageRaw finish() &&;

  private:
    struct Pending {
        ir::Glyph glyph;
        char32_t mark;
    };
    // Records the glyph, preceded by a synthesised word space when the pens say so.
    void push(const ir::Glyph& glyph, const std::optional<PenMark>& mark);
    // Puts the accent onto the letter when it stands over it and Unicode has the composition.
    [[nodiscard]] static bool compose_into(ir::Glyph& base, const ir::Glyph& accent,
                                           char32_t mark);
    void push_space(const ir::Glyph& like, ir::Point at);
    void flush_accent();
    // m_.point and m_.rect, quicker on the upright table of an unrotated page.
    [[nodiscard]] ir::Point to_page(float x, float y) const;
    [[nodiscard]] ir::Rect to_page(const ir::Rect& user) const;
    // The baseline angle in page space of a glyph whose baseline has `user_angle` in user space.
    [[nodiscard]] float page_angle(float user_angle);
    [[nodiscard]] ir::Rgba color(const float (&rgba)[4]);
    [[nodiscard]] PenMark pen_mark(const ReaderGlyph& g, const ir::Glyph& glyph,
                                   const std::u32string& chars) const;

    PageMatrix m_;
    bool upright_;  // m_ is the table of an unrotated page: a = 1, b = c = 0, d = -1
    ir::FontTable& fonts_;
    ir::PageRaw page_;
    // The previous kept glyph's font, so runs of one font skip the table lookup.
    std::string last_font_;
    ir::FontId last_id_ = 0;
    std::uint16_t last_flags_ = 0;
    bool have_last_ = false;
    std::uint64_t images_seen_ = 0;
    // The last glyph's angle and colour, as given and as mapped (compared bit for bit).
    float last_user_angle_ = 0;
    float last_page_angle_ = 0;
    bool have_angle_ = false;
    float last_rgba_[4] = {};
    ir::Rgba last_color_ = 0;
    bool have_color_ = false;
    // The last glyph the pen drew (printable or not), for word spaces.
    std::optional<PenMark> pen_;
    // An accent waiting for the letter drawn after it (TeX draws the accent first).
    std::optional<Pending> accent_;
    // Index of the last glyph pushed that an accent drawn after it may sit on.
    std::optional<std::size_t> last_letter_;
};

// The rectangle test on one piece of a path, in user space.
[[nodiscard]] bool is_rectangle(std::span<const PathCommand> commands);

// Expands the Latin ligature characters U+FB00..U+FB06 into their letters.
[[nodiscard]] std::string expand_ligatures(const std::string& text);

// ICU's u_isalpha, answered for ASCII without a call into ICU: nearly every glyph asks.
[[nodiscard]] bool is_letter(char32_t c);

} // namespace quillstone::backend
