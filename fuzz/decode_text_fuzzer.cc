// Page decoding with its encoding fallback, through the real reader: the
// bytes are written to a temporary file and read back as text.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "engine/merge_logic.hpp"
#include "engine/text_codec.hpp"
#include "fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tallyfold;
  static const std::string path = (fuzz::scratch_folder() / "page.htm").string();
  std::string_view bytes = fuzz::as_text(data, size);
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(size));
  std::string text = engine::_read_text_safely(path);
  if (!engine::is_valid_utf8(text)) __builtin_trap();
  // A UTF-16 byte-order mark decides first, when the rest is valid UTF-16.
  std::optional<std::string> lenient = engine::decode_utf16_bom(bytes, false);
  if (lenient && !engine::is_valid_utf8(*lenient)) __builtin_trap();
  if (auto utf16 = engine::decode_utf16_bom(bytes, true)) {
    if (text != *utf16 || *lenient != *utf16) __builtin_trap();
    return 0;
  }
  // The first encoding that takes every byte wins.
  if (engine::is_valid_utf8(bytes) && text != bytes) __builtin_trap();
  if (auto cp932 = engine::decode_cp932(bytes); cp932 && !engine::is_valid_utf8(bytes) && text != *cp932)
    __builtin_trap();
  return 0;
}
