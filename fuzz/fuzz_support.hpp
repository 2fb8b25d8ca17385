// Helpers shared by the fuzz targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "engine/text.hpp"

namespace tallyfold::fuzz {

inline std::string_view as_text(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

/// Splits the input at the first 0xFF byte (never part of UTF-8), so one
/// input can carry two texts.
inline std::pair<std::string_view, std::string_view> split_two(std::string_view input) {
  size_t cut = input.find('\xff');
  if (cut == std::string_view::npos) return {input, {}};
  return {input.substr(0, cut), input.substr(cut + 1)};
}

}  // namespace tallyfold::fuzz
