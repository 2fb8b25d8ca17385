// The merged CSV file, built in one buffer of its exact size and written at
// once.
#include "app/csv_writer.hpp"


#include "engine/file_io.hpp"

namespace tallyfold::app {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kRecordEnd = "\r\n";

inline bool is_special(char c) noexcept { return c == ',' || c == '"' || c == '\r' || c == '\n'; }

// True when some byte of `text` makes a field need quotes. No early exit:
// the loop stays branch-free for the compiler to vectorise.
bool has_special(std::string_view text) noexcept {
  bool special = false;
  for (char c : text) special |= is_special(c);
  return special;
}

// Bytes the field takes in the file.
std::size_t field_size(std::string_view value) noexcept {
  if (!has_special(value)) return value.size();
  std::size_t quotes = 0;
  for (char c : value) quotes += c == '"';
  return value.size() + quotes + 2;
}

// One record; `plain` says that no value needs quotes.
void append_record(std::string& out, const engine::TradeRow& row, bool plain) {
  for (std::size_t i = 0; i < engine::HEADERS.size(); ++i) {
    if (i) out.push_back(',');
    if (plain) out.append(row.value(i));
    else append_csv_field(out, row.value(i));
  }
  out.append(kRecordEnd);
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
  std::size_t size = kBom.size();
  for (std::string_view name : engine::HEADERS) size += field_size(name) + 1;
  size += kRecordEnd.size() - 1;
  for (const engine::TradeRow& row : rows) {
    if (!has_special(row.text)) {
      size += row.text.size() + engine::HEADERS.size() - 1 + kRecordEnd.size();
      continue;
    }
    for (std::size_t i = 0; i < engine::HEADERS.size(); ++i) size += field_size(row.value(i)) + 1;
    size += kRecordEnd.size() - 1;
  }

  std::string out;
  out.reserve(size);
  out.append(kBom);
  for (std::size_t i = 0; i < engine::HEADERS.size(); ++i) {
    if (i) out.push_back(',');
    append_csv_field(out, engine::HEADERS[i]);
  }
  out.append(kRecordEnd);
  for (const engine::TradeRow& row : rows) append_record(out, row, !has_special(row.text));
  engine::write_file(path, out);
}

}  // namespace tallyfold::app
