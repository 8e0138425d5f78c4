#pragma once
// The transformation from PDF user space (y up, page box anywhere) to the system's page space:
// origin at the top-left of the displayed, rotated page, y down, page box offset removed.

#include "ir/geometry.hpp"
#include "ir/page.hpp"

#include <cmath>
#include <cstdint>

namespace quillstone::backend {

// Each coordinate of the rotation table depends on one input coordinate only; skipping the zero
// terms keeps a NaN in the other one from spreading (0 * NaN is NaN). The mappings are defined in
// this header so that the per-glyph and per-path code can inline them.
inline double matrix_term(double coefficient, double v) {
    return coefficient == 0 ? 0 : coefficient * v;
}

struct PageMatrix {
    // X = a*x + c*y + e, Y = b*x + d*y + f
    double a = 1, b = 0, c = 0, d = -1, e = 0, f = 0;
    float width = 0;
    float height = 0;
    std::int32_t rotation = 0;  // normalised into 0..359

    [[nodiscard]] ir::Point point(double x, double y) const {
        return {static_cast<float>(matrix_term(a, x) + matrix_term(c, y) + e),
                static_cast<float>(matrix_term(b, x) + matrix_term(d, y) + f)};
    }
    [[nodiscard]] ir::Point direction(double dx, double dy) const {
        return {static_cast<float>(matrix_term(a, dx) + matrix_term(c, dy)),
                static_cast<float>(matrix_term(b, dx) + matrix_term(d, dy))};
    }
    // Maps two opposite corners and takes the component-wise min and max (ignoring a NaN).
    [[nodiscard]] ir::Rect rect(const ir::Rect& user) const {
        const ir::Point p = point(user.x0, user.y0);
        const ir::Point q = point(user.x1, user.y1);
        return {std::fmin(p.x, q.x), std::fmin(p.y, q.y), std::fmax(p.x, q.x),
                std::fmax(p.y, q.y)};
    }
};

// `box` is the page box in user space; `raw_rotation` the page's rotation in degrees as stored.
[[nodiscard]] PageMatrix page_matrix(const ir::Rect& box, std::int64_t raw_rotation);

} // namespace quillstone::backend
