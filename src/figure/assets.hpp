#pragma once
// Names and references of the images written for figures and equations, and the resolution
// they are rasterised at. Writers link the reference, so it is relative to the directory that
// holds the assets directory: its last component, a slash and the file name.

#include "ir/geometry.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace quillstone::figure {

// "{stem}-{n:03}.png": "figure-001.png", "equation-1234.png".
[[nodiscard]] std::string asset_name(std::string_view stem, std::size_t number);

// "{last component of dir}/{file}", with "assets" standing in when the directory has no usable
// last component ("..", "/", "") or when it is not valid UTF-8.
[[nodiscard]] std::string asset_reference(const std::string& dir, std::string_view file);

// The assets directory joined with a file name.
[[nodiscard]] std::string asset_path(const std::string& dir, std::string_view file);

// Used when a caller asks for a resolution that is not a positive number.
inline constexpr float default_dpi = 150.0f;
// No raster holds more pixels than this (4096 x 4096, 48 MiB as RGB; the renderer may need
// a few such buffers for transparency): a huge region or resolution is drawn at the largest
// resolution that fits instead of exhausting memory. A half-page figure still gets ~600 dpi.
inline constexpr double max_raster_pixels = static_cast<double>(1u << 24);

// The resolution to rasterise `rect` at when `dpi` was asked for: `dpi` itself unless the
// raster would exceed `max_raster_pixels`, then the largest resolution within it.
[[nodiscard]] float raster_dpi(const ir::Rect& rect, float dpi);

} // namespace quillstone::figure
