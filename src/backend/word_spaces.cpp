#include "backend/word_spaces.hpp"

#include <algorithm>
#include <cmath>

namespace quillstone::backend {

namespace {

// A pen gap above this fraction of the font size is a word space. Lower values split math
// italic corrections ("P (k)"); higher ones merge the words of tightly set lines.
constexpr float word_gap = 0.15f;
// Moving off the previous baseline, or back along it, by more than one font size starts a new
// run of text (the next line, another column, a label).
constexpr float new_run_distance = 1.0f;
// Two baselines whose directions differ by more than this are different runs.
constexpr float new_run_angle = 0.1f;
// Sizes that differ by more than this ratio are a script and its base.
constexpr float script_ratio = 1.1f;

bool no_space_before(char32_t c) {
    switch (c) {
    case U',': case U'.': case U';': case U':': case U')': case U']': case U'}':
        return true;
    default:
        return false;
    }
}

bool no_space_after(char32_t c) { return c == U'(' || c == U'[' || c == U'{'; }

float dot(ir::Point a, ir::Point b) { return a.x * b.x + a.y * b.y; }
ir::Point minus(ir::Point a, ir::Point b) { return {a.x - b.x, a.y - b.y}; }

float angle_difference(float a, float b) {
    float d = std::fabs(a - b);
    // fmod returns a smaller d unchanged; nearly every pair of glyphs shares one angle.
    if (!(d < 6.2831853f)) d = std::fmod(d, 6.2831853f);
    return std::min(d, 6.2831853f - d);
}

} // namespace

std::optional<SpacePlacement> space_between(const PenMark& prev, const PenMark& next) {
    if (prev.space || next.space) return std::nullopt;
    if (no_space_before(next.first) || no_space_after(prev.last)) return std::nullopt;
    const float size = std::max(prev.size, next.size);
    if (!(size > 0) || !std::isfinite(size)) return std::nullopt;

    const SpacePlacement new_run{next.origin, true};
    if (!(angle_difference(prev.angle, next.angle) <= new_run_angle)) return new_run;

    // cos(±0) is 1 and sin(±0) is ±0, exactly.
    const ir::Point dir = prev.angle == 0 ? ir::Point{1, prev.angle}
                                          : ir::Point{std::cos(prev.angle), std::sin(prev.angle)};
    const ir::Point normal{-dir.y, dir.x};
    const ir::Point step = minus(next.origin, prev.end);
    float along = dot(step, dir);
    const float off = std::fabs(dot(minus(next.origin, prev.origin), normal));
    if (!std::isfinite(along) || !std::isfinite(off)) return std::nullopt;
    if (off > new_run_distance * size || along < -new_run_distance * size) return new_run;

    if (std::max(prev.size, next.size) > script_ratio * std::min(prev.size, next.size)) {
        // Before a script TeX adds the base's italic correction, which is ink, not a space.
        const ir::Point corners[4] = {{prev.ink.x0, prev.ink.y0}, {prev.ink.x1, prev.ink.y0},
                                      {prev.ink.x0, prev.ink.y1}, {prev.ink.x1, prev.ink.y1}};
        float overhang = 0;
        for (const ir::Point c : corners) {
            const float beyond = dot(minus(c, prev.end), dir);
            if (std::isfinite(beyond)) overhang = std::max(overhang, beyond);
        }
        along -= overhang;
    }
    if (!(along > word_gap * size)) return std::nullopt;
    const float back = along / 2;
    return SpacePlacement{{next.origin.x - dir.x * back, next.origin.y - dir.y * back}, false};
}

} // namespace quillstone::backend
