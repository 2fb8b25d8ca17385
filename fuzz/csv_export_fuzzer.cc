// Texts through the CSV writer. The input split at 0xFF bytes gives fields
// for append_csv_field(): read back (quotes undone), each is its text, after
// an apostrophe exactly when the text starts like a formula ("=", "+", "-",
// "@", a tab or a CR) and is no number. The input as a report file goes
// through the export (write_csv_export(), which moves short texts in blocks)
// and must give the file built field by field from the rows it read.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "app/csv_writer.hpp"
#include "engine/errors.hpp"
#include "engine/merge_logic.hpp"
#include "engine/trade_rows.hpp"
#include "fuzz/fuzz_support.hpp"

namespace {

using namespace tallyfold;

// The field's text with its quotes undone; false when it is not one field
// in the file's syntax.
bool unquote(std::string_view field, std::string& text) {
  text.clear();
  if (field.empty() || field.front() != '"') {
    if (field.find_first_of(",\"\r\n") != std::string_view::npos) return false;
    text = field;
    return true;
  }
  if (field.size() < 2 || field.back() != '"') return false;
  for (std::size_t i = 1; i + 1 < field.size(); ++i) {
    text.push_back(field[i]);
    if (field[i] == '"' && (i + 2 >= field.size() || field[++i] != '"')) return false;
  }
  return true;
}

bool starts_formula(std::string_view text) {
  return !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos &&
         !engine::parse_number(text).has_value();
}

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input = fuzz::as_text(data, size);
  std::string field, text;
  for (std::string_view rest = input;;) {
    auto [value, after] = fuzz::split_two(rest);
    field.clear();
    app::append_csv_field(field, value);
    if (!unquote(field, text)) __builtin_trap();
    const std::string want = (starts_formula(value) ? "'" : "") + std::string(value);
    if (text != want) __builtin_trap();
    if (value.size() == rest.size()) break;  // no 0xFF left
    rest = after;
  }

  static const std::filesystem::path dir = fuzz::scratch_folder();
  const std::string report = (dir / "r.htm").string(), out = (dir / "out.csv").string();
  std::ofstream(report, std::ios::binary).write(input.data(), static_cast<std::streamsize>(input.size()));
  engine::ExportRows read;
  try {
    read = engine::read_export_rows({report});
    app::write_csv_export(out, {report});
  } catch (const engine::FileError& e) {  // an MT5 report it refuses
    if (e.path() != report) __builtin_trap();
    return 0;
  }
  std::string want = "\xEF\xBB\xBF";
  for (std::size_t i = 0; i < engine::HEADERS.size(); ++i) {
    if (i) want += ',';
    app::append_csv_field(want, engine::HEADERS[i]);
  }
  want += "\r\n";
  for (std::size_t r = 0; r < read.rows.size(); ++r) {
    for (std::size_t i = 0; i < engine::HEADERS.size(); ++i) {
      if (i) want += ',';
      app::append_csv_field(want, read.rows[r].value(i));
    }
    want += "\r\n";
  }
  if (read_all(out) != want) {
    std::fprintf(stderr, "the export differs from the rows written field by field\n");
    __builtin_trap();
  }
  return 0;
}
