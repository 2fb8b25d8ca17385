// Helpers shared by the fuzz targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <utility>

#include "engine/text.hpp"

namespace tallyfold::fuzz {

inline std::string_view as_text(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

/// A fresh, empty folder under the system's temporary folder (the targets
/// write their files there); aborts when none can be made.
inline std::filesystem::path scratch_folder() {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("tallyfold-fuzz-" + std::to_string(random()));
    std::error_code ec;
    if (std::filesystem::create_directory(dir, ec)) return dir;
  }
  std::abort();
}

/// Splits the input at the first 0xFF byte (never part of UTF-8), so one
/// input can carry two texts.
inline std::pair<std::string_view, std::string_view> split_two(std::string_view input) {
  size_t cut = input.find('\xff');
  if (cut == std::string_view::npos) return {input, {}};
  return {input.substr(0, cut), input.substr(cut + 1)};
}

}  // namespace tallyfold::fuzz
