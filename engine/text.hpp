// Small text helpers shared by the whole engine. Text inside the program is
// UTF-8 in std::string; these functions assume valid UTF-8 unless they say
// otherwise (decoding from bytes is the job of the readers).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tallyfold::engine {

/// True for the 29 white-space characters trimmed everywhere in the program:
/// U+0009..U+000D, U+001C..U+001F, U+0020, U+0085, U+00A0, U+1680,
/// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_space(char32_t c) noexcept;

/// `text` without white space (is_space) at either end.
std::string_view trim(std::string_view text) noexcept;

/// True when trim() leaves `text` as it is at one look: it is empty, or it
/// begins and ends with a printable ASCII character (most texts do).
inline bool trims_to_itself_at_once(std::string_view text) noexcept {
  if (text.empty()) return true;
  auto first = static_cast<unsigned char>(text.front()), last = static_cast<unsigned char>(text.back());
  return first > 0x20 && first < 0x80 && last > 0x20 && last < 0x80;
}

/// The position of the first character at or after `pos` that is not white
/// space (is_space); text.size() when there is none.
std::size_t skip_space(std::string_view text, std::size_t pos) noexcept;

/// Decodes the code point that starts at `text[pos]` and moves `pos` past it.
/// Valid UTF-8 is assumed; a stray byte decodes as itself (never reads past
/// the end).
char32_t next_code_point(std::string_view text, std::size_t& pos) noexcept;

/// Decodes the code point that ends just before `text[end]` and moves `end`
/// to its first byte.
char32_t prev_code_point(std::string_view text, std::size_t& end) noexcept;

/// Appends `c` encoded as UTF-8.
void append_utf8(std::string& out, char32_t c);

/// True when `bytes` is well-formed UTF-8 (no surrogates, no overlongs).
bool is_valid_utf8(std::string_view bytes) noexcept;

/// ASCII-only case-insensitive comparison of `text` at `pos` with `lower`,
/// which must be lower case.
bool starts_with_ascii_ci(std::string_view text, std::size_t pos,
                          std::string_view lower) noexcept;

/// True when `text` is `lower` (lower case), ASCII case ignored.
bool equals_ascii_ci(std::string_view text, std::string_view lower) noexcept;

/// Appends `text` for an HTML or SVG page: & < > " ' as character
/// references, so that it reads back as it is both as an element's text and
/// inside a quoted attribute value. Every text of a report that a page
/// shows goes through here.
void append_html_escaped(std::string& out, std::string_view text);

/// `text` in double quotes for a message, cut after `limit` bytes (at a
/// character's start, "..." marking the cut) so that a message stays short
/// whatever a report holds.
std::string quoted_for_message(std::string_view text, std::size_t limit = 40);

}  // namespace tallyfold::engine
