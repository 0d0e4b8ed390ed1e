#pragma once
#include <cstdint>
#include <span>

namespace qvl::config {

// Raw RGBA pixels, rows top to bottom, referenced in place in constant data.
struct WindowIcon {
  std::span<const std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The emblem's pixels, linked in from the page build (the same pixels as the
// page's logo picture).
WindowIcon default_window_icon();

}  // namespace qvl::config
