// Values read from a report's texts: numbers (with group separators and
// blanks between digits), timestamps in the terminals' forms, and the
// figures printed as a number and a percentage.
#include "engine/values.hpp"

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/text.hpp"
#include "engine/unicode.hpp"

namespace tallyfold::engine {

namespace {

// Reads one Unicode decimal digit at `pos`; -1 (and `pos` unchanged) when
// there is none.
int read_digit(std::string_view text, std::size_t& pos) noexcept {
  if (pos >= text.size()) return -1;
  auto b = static_cast<unsigned char>(text[pos]);
  if (b < 0x80) {
    if (b < '0' || b > '9') return -1;
    ++pos;
    return b - '0';
  }
  std::size_t next = pos;
  int value = unicode::decimal_value(next_code_point(text, next));
  if (value >= 0) pos = next;
  return value;
}

// One or two digits (at least `min`, at most `max`).
bool read_number(std::string_view text, std::size_t& pos, int min_digits, int max_digits, int& value) noexcept {
  value = 0;
  int count = 0;
  while (count < max_digits) {
    int d = read_digit(text, pos);
    if (d < 0) break;
    value = value * 10 + d;
    ++count;
  }
  return count >= min_digits;
}

bool is_leap(int year) noexcept { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int days_in_month(int year, int month) noexcept {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap(year) ? 29 : kDays[month - 1];
}

// The accepted forms, in order: Y.m.d H:M, Y.m.d H:M:S, Y-m-d H:M,
// Y/m/d H:M:S, Y/m/d H:M. They differ only in the date separator and the
// seconds, so one scan decides.
std::optional<Timestamp> scan_timestamp(std::string_view t) noexcept {
  std::size_t pos = 0;
  int year, month, day, hour, minute, second = 0;
  if (!read_number(t, pos, 4, 4, year)) return std::nullopt;
  if (pos >= t.size()) return std::nullopt;
  char sep = t[pos];
  if (sep != '.' && sep != '-' && sep != '/') return std::nullopt;
  ++pos;
  if (!read_number(t, pos, 1, 2, month)) return std::nullopt;
  if (pos >= t.size() || t[pos] != sep) return std::nullopt;
  ++pos;
  if (pos < t.size() && t[pos] == ' ') {  // " 5": a blank and one digit
    ++pos;
    if (!read_number(t, pos, 1, 1, day)) return std::nullopt;
  } else if (!read_number(t, pos, 1, 2, day)) {
    return std::nullopt;
  }
  std::size_t blanks = 0;
  while (pos < t.size()) {
    std::size_t next = pos;
    if (!is_space(next_code_point(t, next))) break;
    pos = next;
    ++blanks;
  }
  if (blanks == 0) return std::nullopt;
  if (!read_number(t, pos, 1, 2, hour)) return std::nullopt;
  if (pos >= t.size() || t[pos] != ':') return std::nullopt;
  ++pos;
  if (!read_number(t, pos, 1, 2, minute)) return std::nullopt;
  if (pos < t.size() && t[pos] == ':' && sep != '-') {
    ++pos;
    if (!read_number(t, pos, 1, 2, second)) return std::nullopt;
  }
  if (pos != t.size()) return std::nullopt;
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 ||
      minute > 59 || second > 59)
    return std::nullopt;
  return Timestamp{static_cast<std::int16_t>(year),  static_cast<std::uint8_t>(month),
                   static_cast<std::uint8_t>(day),   static_cast<std::uint8_t>(hour),
                   static_cast<std::uint8_t>(minute), static_cast<std::uint8_t>(second)};
}

bool is_ascii_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// True when `s` is an ASCII decimal literal: sign, digits with an optional
// point, optional exponent.
bool is_decimal_literal(std::string_view s) noexcept {
  std::size_t i = 0, n = s.size();
  if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < n && is_ascii_digit(s[i])) ++i, ++digits;
  if (i < n && s[i] == '.') {
    ++i;
    while (i < n && is_ascii_digit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < n && is_ascii_digit(s[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == n;
}

// For a literal out of double's range: true when its magnitude is tiny
// (it underflows to zero) rather than huge.
bool underflows(std::string_view s) noexcept {
  std::size_t i = 0;
  if (s[i] == '+' || s[i] == '-') ++i;
  long long position = 0;  // decimal exponent of the first non-zero digit
  bool found = false, in_fraction = false;
  long long int_digits = 0, leading_fraction_zeros = 0;
  for (; i < s.size() && s[i] != 'e' && s[i] != 'E'; ++i) {
    if (s[i] == '.') {
      in_fraction = true;
      continue;
    }
    if (!found && s[i] == '0') {
      if (in_fraction) ++leading_fraction_zeros;
      continue;
    }
    if (!found) found = true;
    if (!in_fraction) ++int_digits;
  }
  if (!found) return true;
  position = int_digits > 0 ? int_digits - 1 : -(leading_fraction_zeros + 1);
  long long exponent = 0;
  if (i < s.size()) {
    ++i;
    bool negative = false;
    if (s[i] == '+' || s[i] == '-') negative = s[i++] == '-';
    for (; i < s.size(); ++i)
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (s[i] - '0');
    if (negative) exponent = -exponent;
  }
  return position + exponent < 0;
}

}  // namespace

Cell _parse_dt(const Cell& cell) {
  if (const auto* text = std::get_if<std::string>(&cell)) {
    if (std::optional<Timestamp> ts = scan_timestamp(*text)) return *ts;
    return Cell{};
  }
  if (std::holds_alternative<Timestamp>(cell)) return cell;
  return Cell{};
}

namespace {

enum class NumberText { number, not_a_number, beyond_range };

// How `text` reads as a number (parse_number's rule), the value in `value`.
NumberText read_number_text(std::string_view text, double& value) {
  std::string s;
  s.reserve(text.size());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n; ++i) {
    char c = text[i];
    if (c == ',') continue;
    if (c == '\xC2' && i + 1 < n && text[i + 1] == '\xA0') {  // U+00A0
      ++i;
      continue;
    }
    if (c == ' ' && i > 0 && i + 1 < n && is_ascii_digit(text[i - 1]) && is_ascii_digit(text[i + 1])) continue;
    s.push_back(c);
  }
  if (!is_decimal_literal(s)) return NumberText::not_a_number;
  std::string_view digits = s;
  if (digits.front() == '+') digits.remove_prefix(1);
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec == std::errc::result_out_of_range) {
    if (!underflows(s)) return NumberText::beyond_range;  // overflows to infinity
    value = digits.front() == '-' ? -0.0 : 0.0;
    return NumberText::number;
  }
  if (ec != std::errc() || ptr != digits.data() + digits.size()) return NumberText::not_a_number;
  return NumberText::number;
}

}  // namespace

std::optional<double> parse_number(std::string_view text) {
  double value = 0;
  if (read_number_text(text, value) != NumberText::number) return std::nullopt;
  return value;
}

bool number_beyond_range(std::string_view text) {
  // Without an exponent a number needs more than 308 digits to pass the
  // range: the texts of a report's cells are told at a glance.
  if (text.size() <= 308 && text.find_first_of("eE") == std::string_view::npos) return false;
  double value = 0;
  return read_number_text(text, value) == NumberText::beyond_range;
}

std::optional<PrintedPair> parse_printed_pair(std::string_view text) {
  text = trim(text);
  const std::size_t open = text.find('(');
  if (open == std::string_view::npos || text.empty() || text.back() != ')') return std::nullopt;
  std::string_view outer = trim(text.substr(0, open));
  std::string_view inner = trim(text.substr(open + 1, text.size() - open - 2));
  // Exactly one of the two is a percentage.
  const bool outer_percent = outer.ends_with('%'), inner_percent = inner.ends_with('%');
  if (outer_percent == inner_percent) return std::nullopt;
  if (outer_percent)
    outer = trim(outer.substr(0, outer.size() - 1));
  else
    inner = trim(inner.substr(0, inner.size() - 1));
  std::optional<double> first = parse_number(outer), second = parse_number(inner);
  if (!first || !second) return std::nullopt;
  return PrintedPair{*first, *second};
}

}  // namespace tallyfold::engine
