// Values written as text, each form in one place.
#include "engine/value_format.hpp"

#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

namespace tallyfold::engine {
namespace {

// Copies `number`, putting "," between groups of three digits in its
// leading run of digits (after an optional "-").
void append_grouped(std::string& out, std::string_view number) {
  std::size_t start = 0;
  if (!number.empty() && number[0] == '-') {
    out.push_back('-');
    start = 1;
  }
  std::size_t end = start;
  while (end < number.size() && number[end] >= '0' && number[end] <= '9') ++end;
  for (std::size_t i = start; i < end; ++i) {
    if (i > start && (end - i) % 3 == 0) out.push_back(',');
    out.push_back(number[i]);
  }
  out.append(number.substr(end));
}

}  // namespace

std::string format_timestamp_minutes(const Timestamp& ts) {
  char buf[32];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d", ts.year, ts.month, ts.day, ts.hour,
                        ts.minute);
  return std::string(buf, static_cast<std::size_t>(n));
}

std::string format_timestamp_seconds(const Timestamp& ts) {
  char buf[40];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", ts.year, ts.month, ts.day, ts.hour,
                        ts.minute, ts.second);
  return std::string(buf, static_cast<std::size_t>(n));
}

std::string format_shortest(double value) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, res.ptr);
}

std::string format_money(double value) {
  // std::to_chars with a precision rounds the exact binary value, an exact
  // halfway case to even: 0.125 -> "0.12", 2.675 (stored below) -> "2.67".
  char buf[400];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 2);
  std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
  // Only negative values carry a minus; negative zero is not negative.
  if (value == 0.0 && !text.empty() && text[0] == '-') text.remove_prefix(1);
  std::string out;
  out.reserve(text.size() + text.size() / 3);
  append_grouped(out, text);
  return out;
}

std::string format_count(std::size_t value) {
  std::string digits = std::to_string(value);
  std::string out;
  append_grouped(out, digits);
  return out;
}

}  // namespace tallyfold::engine
