// Unicode character properties the engine needs, behind one small interface
// so a platform can serve them differently. This build uses ICU.
#pragma once

#include <string>
#include <string_view>

namespace tallyfold::engine::unicode {

/// True when the numeric type of `c` is Decimal or Digit: ASCII and
/// full-width digits, other scripts' decimal digits, superscript, subscript
/// and circled digits. Fractions, Roman and ideographic numerals are not.
bool is_digit(char32_t c) noexcept;

/// The value 0..9 of a character whose numeric type is Decimal, else -1.
int decimal_value(char32_t c) noexcept;

/// Full Unicode lower-case mapping in the root locale (U+0130 becomes
/// "i" + U+0307, for example). Input is valid UTF-8.
std::string to_lower(std::string_view utf8);

}  // namespace tallyfold::engine::unicode
