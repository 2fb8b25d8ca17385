// The merged CSV file, built in one buffer of its exact size and written at
// once.
#include "app/csv_writer.hpp"


#include "engine/file_io.hpp"

namespace tallyfold::app {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kRecordEnd = "\r\n";

// Bytes the field takes in the file.
std::size_t field_size(std::string_view value) noexcept {
  std::size_t quotes = 0;
  bool special = false;
  for (char c : value) {
    if (c == '"') ++quotes;
    special |= c == ',' || c == '"' || c == '\r' || c == '\n';
  }
  return special ? value.size() + quotes + 2 : value.size();
}

}  // namespace

void append_csv_field(std::string& out, std::string_view value) {
  if (value.find_first_of(",\"\r\n") == std::string_view::npos) {
    out.append(value);
    return;
  }
  out.push_back('"');
  for (std::size_t pos = 0;;) {
    std::size_t quote = value.find('"', pos);
    if (quote == std::string_view::npos) {
      out.append(value.substr(pos));
      break;
    }
    out.append(value.substr(pos, quote + 1 - pos));
    out.push_back('"');
    pos = quote + 1;
  }
  out.push_back('"');
}

void _write_csv_utf8_sig(const std::string& path, const std::vector<engine::TradeRow>& rows) {
  std::size_t size = kBom.size();
  for (std::string_view name : engine::HEADERS) size += field_size(name) + 1;
  size += kRecordEnd.size() - 1;
  for (const engine::TradeRow& row : rows) {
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
  for (const engine::TradeRow& row : rows) {
    for (std::size_t i = 0; i < engine::HEADERS.size(); ++i) {
      if (i) out.push_back(',');
      append_csv_field(out, row.value(i));
    }
    out.append(kRecordEnd);
  }
  engine::write_file(path, out);
}

}  // namespace tallyfold::app
