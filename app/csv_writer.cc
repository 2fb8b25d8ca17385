// The merged CSV file, written piece by piece through one small buffer.
#include "app/csv_writer.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>

#include "engine/file_io.hpp"
#include "engine/in_order.hpp"
#include "engine/merge_logic.hpp"
#include "engine/padded_text.hpp"
#include "engine/simd.hpp"

namespace tallyfold::app {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kRecordEnd = "\r\n";

// True when some byte of `text` makes a field need quotes.
inline bool has_special(std::string_view text) noexcept {
  return engine::simd::contains_any(text.data(), text.size(), ',', '"', '\r', '\n');
}

// The first bytes with which a spreadsheet takes a cell for a formula (or
// for the start of one: a tab or CR before it).
constexpr std::array<bool, 256> kFormulaStarts = [] {
  std::array<bool, 256> starts{};
  for (unsigned char c : {'=', '+', '-', '@', '\t', '\r'}) starts[c] = true;
  return starts;
}();

// True when `text` reads as a number by the engine's rule (parse_number):
// the forms trade lines hold ("-12.50", "+3") are told at once, any other
// asks the rule itself.
bool reads_as_number(std::string_view text) {
  std::size_t i = text[0] == '-' || text[0] == '+' ? 1 : 0;
  const std::size_t start = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  bool plain = i > start;
  if (plain && i < text.size() && text[i] == '.') {
    const std::size_t fraction = ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    plain = i > fraction;
  }
  // Up to 300 digits a plain decimal is always within the range of numbers.
  if (plain && i == text.size() && text.size() <= 300) return true;
  return engine::parse_number(text).has_value();
}

// True when a spreadsheet would take the field for a formula: it starts as
// one does and is no number ("-12.50" stays a number). Such a field is
// written after an apostrophe, which the spreadsheet shows as text.
bool starts_formula(std::string_view text) {
  return !text.empty() && kFormulaStarts[static_cast<unsigned char>(text[0])] && !reads_as_number(text);
}

// Writes one field at `w` (room already made) and returns the position
// after it: quoted when `quote`, after an apostrophe when it starts a
// formula.
char* put_field(char* w, std::string_view value, bool quote) {
  const bool formula = starts_formula(value);
  if (!quote) {
    if (formula) *w++ = '\'';
    if (!value.empty()) std::memcpy(w, value.data(), value.size());  // an empty text may lie nowhere
    return w + value.size();
  }
  *w++ = '"';
  if (formula) *w++ = '\'';
  for (char c : value) {
    *w++ = c;
    if (c == '"') *w++ = '"';
  }
  *w++ = '"';
  return w;
}

// The most bytes a record of `text` can take: every byte a quote
// (doubled), every field quoted and after an apostrophe, the separators
// and the record end.
constexpr std::size_t record_room(std::size_t text) noexcept {
  return 2 * text + 4 * engine::HEADERS.size() + kRecordEnd.size();
}

// Writes one record of the ten `texts` at `w` (record_room() of their sizes
// made) and returns the position after it. Padded texts (a RowSink's) are
// a few bytes each in trade lines: each is moved as one block and looked
// at for quotes in the same step, without a call. The bytes stored past a
// text lie inside the room (twice the texts and more) and are overwritten
// by what follows. A record with a longer text, one that needs quotes or
// one whose text starts like a formula and is no number, is written again
// field by field, as are texts of any other kind.
template <class Text>
char* put_record(char* w, const std::array<Text, 10>& texts) {
  constexpr std::size_t kFields = engine::HEADERS.size();
  char* const start = w;
  if constexpr (std::is_same_v<Text, engine::PaddedView>) {
    static_assert(engine::PaddedView::kReadable == 16);
    static_assert(record_room(0) >= 16 + kFields);
    unsigned specials = 0;
    bool formula = false;
    std::size_t i = 0;
    for (; i < kFields && texts[i].size() <= 16; ++i) {
      engine::PaddedView t = texts[i];
      if (!t.empty()) {
        specials |= engine::simd::mark16_any(t.data(), ',', '"', '\r', '\n') & ((1u << t.size()) - 1);
        std::memcpy(w, t.data(), 16);
        // Mostly a negative number: told in a few steps.
        if (kFormulaStarts[static_cast<unsigned char>(t[0])]) formula |= !reads_as_number(t);
      }
      w += t.size();
      *w++ = ',';
    }
    if (i == kFields && specials == 0 && !formula) {
      std::memcpy(w - 1, kRecordEnd.data(), kRecordEnd.size());
      return w - 1 + kRecordEnd.size();
    }
    w = start;
  }
  for (std::size_t i = 0; i < kFields; ++i) {
    if (i) *w++ = ',';
    w = put_field(w, texts[i], has_special(texts[i]));
  }
  std::memcpy(w, kRecordEnd.data(), kRecordEnd.size());
  return w + kRecordEnd.size();
}

// The most bytes the BOM and the heading record take.
constexpr std::size_t heading_room() noexcept {
  std::size_t names = 0;
  for (std::string_view name : engine::HEADERS) names += name.size();
  return kBom.size() + record_room(names);
}

// The BOM and the heading record at `w` (heading_room() made); returns the
// position after them.
char* put_heading(char* w) {
  std::memcpy(w, kBom.data(), kBom.size());
  w += kBom.size();
  for (std::size_t i = 0; i < engine::HEADERS.size(); ++i) {
    if (i) *w++ = ',';
    w = put_field(w, engine::HEADERS[i], has_special(engine::HEADERS[i]));
  }
  std::memcpy(w, kRecordEnd.data(), kRecordEnd.size());
  return w + kRecordEnd.size();
}

// Bytes gathered for the file, in one buffer that grows and is reused.
class Piece {
 public:
  /// Room for `n` more bytes; returns where they go (advance() after).
  char* room(std::size_t n) {
    if (capacity_ - used_ < n) {
      std::size_t capacity = std::max(2 * capacity_, used_ + n);
      auto grown = std::make_unique_for_overwrite<char[]>(capacity);
      if (used_ > 0) std::memcpy(grown.get(), data_.get(), used_);
      data_ = std::move(grown);
      capacity_ = capacity;
    }
    return data_.get() + used_;
  }
  void advance(char* to) noexcept { used_ = static_cast<std::size_t>(to - data_.get()); }
  void clear() noexcept { used_ = 0; }
  std::string_view bytes() const noexcept { return {data_.get(), used_}; }

 private:
  std::unique_ptr<char[]> data_;
  std::size_t capacity_ = 0, used_ = 0;
};

}  // namespace

void append_csv_field(std::string& out, std::string_view value) {
  const bool formula = starts_formula(value);
  if (!has_special(value)) {
    if (formula) out.push_back('\'');
    out.append(value);
    return;
  }
  out.push_back('"');
  if (formula) out.push_back('\'');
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
  constexpr std::size_t kPiece = std::size_t{1} << 18;
  Piece piece;
  std::size_t next_row = 0;
  bool header_written = false;
  engine::write_file_pieces(path, [&]() -> std::string_view {
    piece.clear();
    if (!header_written) {
      piece.advance(put_heading(piece.room(heading_room())));
      header_written = true;
    }
    for (; next_row < rows.size(); ++next_row) {
      const engine::TradeRow& row = rows[next_row];
      std::size_t room = record_room(row.text.size());
      // This piece is full; the row starts the next (a row larger than a
      // piece gets a piece of its own).
      if (piece.bytes().size() > 0 && piece.bytes().size() + room > kPiece) break;
      std::array<std::string_view, 10> texts;
      for (std::size_t i = 0; i < texts.size(); ++i) texts[i] = row.value(i);
      piece.advance(put_record(piece.room(room), texts));
    }
    return piece.bytes();
  });
}

CsvExport write_csv_export(const std::string& path, const std::vector<std::string>& reports) {
  // The reports are read and scanned on every core (engine::InOrderJobs):
  // each into its worker's read buffer, its records into its slot's, both
  // reused by the reports after it; the records go out in the reports'
  // order. The reports are read before the output is touched while their
  // records stay under kHold, so that a report that can't be read fails the
  // export before the output's folder is looked at, as when every row was
  // read first; a larger export goes out one report per piece while the
  // rest is read. Memory stays that of one report per thread, the records
  // of one per slot, and kHold.
  constexpr std::size_t kHold = std::size_t{1} << 20;
  struct Part {  // one report's share of the file
    Piece records;
    std::size_t rows = 0;
    bool statement = false;
  };
  const std::size_t threads = engine::work_threads();
  std::vector<engine::FileBuffer> buffers(engine::InOrderJobs::workers_for(threads));
  std::vector<Part> parts(engine::InOrderJobs::slots_for(threads));
  engine::InOrderJobs jobs(reports.size(), threads, [&](std::size_t report, std::size_t slot, std::size_t worker) {
    Part& part = parts[slot];
    part.records.clear();
    part.rows = 0;
    part.statement = engine::scan_report_rows(
        reports[report], buffers[worker], [&](const engine::rows::RowTexts& texts) {
          std::size_t size = 0;
          for (std::string_view t : texts) size += t.size();
          part.records.advance(put_record(part.records.room(record_room(size)), texts));
          ++part.rows;
        });
  });
  CsvExport done;
  std::size_t next_report = 0;
  auto take_next = [&]() -> std::string_view {
    const Part& part = parts[jobs.take()];
    if (part.statement) done.statements.push_back(reports[next_report]);
    ++next_report;
    done.rows += part.rows;
    return part.records.bytes();
  };
  Piece held;
  held.advance(put_heading(held.room(heading_room())));
  while (next_report < reports.size() && held.bytes().size() < kHold) {
    std::string_view records = take_next();
    char* w = held.room(records.size());
    if (!records.empty()) std::memcpy(w, records.data(), records.size());
    held.advance(w + records.size());
  }
  bool first = true;
  engine::write_file_pieces(path, [&]() -> std::string_view {
    if (std::exchange(first, false)) return held.bytes();  // the heading at least
    while (next_report < reports.size())
      if (std::string_view records = take_next(); !records.empty()) return records;
    return {};
  });
  return done;
}

}  // namespace tallyfold::app
