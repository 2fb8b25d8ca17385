// The merged CSV file, written piece by piece through one small buffer.
#include "app/csv_writer.hpp"

#include <cstdint>
#include <cstring>
#include <memory>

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

// Writes one field at `w` (room already made) and returns the position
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

void _write_csv_utf8_sig(const std::string& path, const engine::TradeRows& rows) {
  // The file goes out through one buffer of kPiece bytes, refilled row by
  // row: an export may hold hundreds of thousands of rows, and building the
  // whole file first would double its memory and touch every byte twice.
  constexpr std::size_t kFields = engine::HEADERS.size();
  constexpr std::size_t kPiece = std::size_t{1} << 18;
  // The most bytes a row can take: every byte a quote (doubled), every
  // field quoted, the separators and the record end.
  auto room_for = [](std::string_view text) { return 2 * text.size() + 3 * kFields + kRecordEnd.size(); };

  std::size_t capacity = kPiece;
  std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(capacity);
  std::size_t next_row = 0;
  bool header_written = false;
  engine::write_file_pieces(path, [&]() -> std::string_view {
    char* w = buffer.get();
    auto used = [&] { return static_cast<std::size_t>(w - buffer.get()); };
    if (!header_written) {
      w = put_field(w, kBom, false);
      for (std::size_t i = 0; i < kFields; ++i) {
        if (i) *w++ = ',';
        w = put_field(w, engine::HEADERS[i], has_special(engine::HEADERS[i]));
      }
      w = put_field(w, kRecordEnd, false);
      header_written = true;
    }
    for (; next_row < rows.size(); ++next_row) {
      const engine::TradeRow& row = rows[next_row];
      std::size_t room = room_for(row.text);
      if (used() + room > capacity) {
        if (used() > 0) break;  // this piece is full; the row starts the next
        // A single row larger than the buffer: grow it for this row.
        capacity = room;
        buffer = std::make_unique_for_overwrite<char[]>(capacity);
        w = buffer.get();
      }
      // A row's ten values lie side by side in its text: one look tells
      // whether any of them needs quotes.
      if (!has_special(row.text)) {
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
    return std::string_view(buffer.get(), used());
  });
}

}  // namespace tallyfold::app
