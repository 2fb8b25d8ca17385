// The merged CSV file, built in one buffer of its exact size and written at
// once.
#include "app/csv_writer.hpp"

#include <cstdint>
#include <cstring>


#include "engine/file_io.hpp"

namespace tallyfold::app {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kRecordEnd = "\r\n";

inline bool is_special(char c) noexcept { return c == ',' || c == '"' || c == '\r' || c == '\n'; }

constexpr std::uint64_t kOnes = 0x0101010101010101ull;

// Nonzero when one of the eight bytes of `w` equals `c`.
inline std::uint64_t has_byte(std::uint64_t w, char c) noexcept {
  std::uint64_t x = w ^ (kOnes * static_cast<unsigned char>(c));
  return (x - kOnes) & ~x & (kOnes << 7);
}

// True when some byte of `text` makes a field need quotes; eight bytes at a
// time, since every value of every row passes here.
bool has_special(std::string_view text) noexcept {
  const char* p = text.data();
  std::size_t n = text.size();
  std::uint64_t found = 0;
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    found |= has_byte(w, ',') | has_byte(w, '"') | has_byte(w, '\r') | has_byte(w, '\n');
  }
  bool special = found != 0;
  for (; n > 0; ++p, --n) special |= is_special(*p);
  return special;
}

// Bytes the field takes in the file.
std::size_t field_size(std::string_view value) noexcept {
  if (!has_special(value)) return value.size();
  std::size_t quotes = 0;
  for (char c : value) quotes += c == '"';
  return value.size() + quotes + 2;
}

// Writes one field at `w` (room already counted) and returns the position
// after it.
char* put_field(char* w, std::string_view value, bool quote) noexcept {
  if (!quote) {
    std::memcpy(w, value.data(), value.size());
    return w + value.size();
  }
  *w++ = '"';
  for (char c : value) {
    *w++ = c;
    if (c == '"') *w++ = '"';
  }
  *w++ = '"';
  return w;
}

}  // namespace

void append_csv_field(std::string& out, std::string_view value) {
  if (!has_special(value)) {
    out.append(value);
    return;
  }
  out.push_back('"');
  for (char c : value) {
    out.push_back(c);
    if (c == '"') out.push_back('"');
  }
  out.push_back('"');
}

void _write_csv_utf8_sig(const std::string& path, const std::vector<engine::TradeRow>& rows) {
  // The exact size first, so the file is built in one allocation. A row's
  // ten values lie side by side in its text: one look tells whether any of
  // them needs quotes.
  constexpr std::size_t kFields = engine::HEADERS.size();
  std::vector<bool> plain(rows.size());
  std::size_t size = kBom.size();
  for (std::string_view name : engine::HEADERS) size += field_size(name) + 1;
  size += kRecordEnd.size() - 1;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const engine::TradeRow& row = rows[r];
    plain[r] = !has_special(row.text);
    if (plain[r]) {
      size += row.text.size() + kFields - 1 + kRecordEnd.size();
      continue;
    }
    for (std::size_t i = 0; i < kFields; ++i) size += field_size(row.value(i)) + 1;
    size += kRecordEnd.size() - 1;
  }

  std::string out(size, '\0');
  char* w = out.data();
  w = put_field(w, kBom, false);
  for (std::size_t i = 0; i < kFields; ++i) {
    if (i) *w++ = ',';
    w = put_field(w, engine::HEADERS[i], has_special(engine::HEADERS[i]));
  }
  w = put_field(w, kRecordEnd, false);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const engine::TradeRow& row = rows[r];
    if (plain[r]) {
      // Values are a few bytes each: a byte loop beats a copy call per value.
      const char* text = row.text.data();
      std::size_t pos = 0;
      for (std::size_t i = 0; i < kFields; ++i) {
        if (i) *w++ = ',';
        for (std::size_t end = row.ends[i]; pos < end; ++pos) *w++ = text[pos];
      }
    } else {
      for (std::size_t i = 0; i < kFields; ++i) {
        if (i) *w++ = ',';
        std::string_view value = row.value(i);
        w = put_field(w, value, has_special(value));
      }
    }
    w = put_field(w, kRecordEnd, false);
  }
  engine::write_file(path, out);
}

}  // namespace tallyfold::app
