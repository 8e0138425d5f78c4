#include "figure/assets.hpp"

#include "ir/utf8.hpp"

#include <cmath>
#include <vector>

namespace quillstone::figure {

namespace {

constexpr std::string_view fallback_dir_name = "assets";

// The last normal component of a path, as a path library would name it: empty and "."
// components are skipped, so "out/imgs/" and "out/imgs/." both end in "imgs"; a path ending in
// ".." or made of nothing but separators and dots has none.
std::string_view last_component(std::string_view path) {
    std::string_view last;
    while (!path.empty()) {
        const auto slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        if (!part.empty() && part != ".")
            last = part;
        if (slash == std::string_view::npos)
            break;
        path.remove_prefix(slash + 1);
    }
    return last == ".." ? std::string_view{} : last;
}

bool valid_utf8(std::string_view text) {
    std::string round_trip;
    for (const char32_t c : ir::decode_utf8(text))
        ir::append_utf8(round_trip, c);
    return round_trip == text;
}

} // namespace

std::string asset_name(std::string_view stem, std::size_t number) {
    std::string digits = std::to_string(number);
    if (digits.size() < 3)
        digits.insert(0, 3 - digits.size(), '0');
    std::string name(stem);
    name += '-';
    name += digits;
    name += ".png";
    return name;
}

std::string asset_reference(const std::string& dir, std::string_view file) {
    std::string_view name = last_component(dir);
    if (name.empty() || !valid_utf8(name))
        name = fallback_dir_name;
    std::string reference(name);
    reference += '/';
    reference += file;
    return reference;
}

std::string asset_path(const std::string& dir, std::string_view file) {
    if (dir.empty())
        return std::string(file);
    std::string path = dir;
    if (path.back() != '/')
        path += '/';
    path += file;
    return path;
}

float raster_dpi(const ir::Rect& rect, float dpi) {
    if (!(dpi > 0.0f))
        dpi = default_dpi;
    const double area =
        std::fabs(static_cast<double>(rect.width()) * static_cast<double>(rect.height()));
    // Nothing to bound for an empty or unbounded rectangle; the renderer rejects the latter.
    if (!(area > 0.0) || !std::isfinite(area))
        return std::isfinite(dpi) ? dpi : default_dpi;
    const double scale = static_cast<double>(dpi) / 72.0;
    if (area * scale * scale <= max_raster_pixels)
        return dpi;
    return static_cast<float>(72.0 * std::sqrt(max_raster_pixels / area));
}

} // namespace quillstone::figure
