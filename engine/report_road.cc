// The merged report's reading of one report: each kind of report to its
// reader (MT5 pages and workbooks, MT4 Strategy Tester reports, any other
// page by the labels of its tables, with what a statement states).
#include "engine/report_road.hpp"

#include <new>
#include <optional>
#include <string>
#include <utility>

#include "engine/errors.hpp"
#include "engine/file_io.hpp"
#include "engine/html_tree.hpp"
#include "engine/mt5_report.hpp"
#include "engine/normalize.hpp"
#include "engine/statement_report.hpp"
#include "engine/table_reader.hpp"
#include "engine/tester_report.hpp"
#include "engine/text_codec.hpp"

namespace tallyfold::engine {

namespace {

ReadReport read_report_of_kind(const std::string& path) {
  // A page the parsers can't take would read as a page without tables. Its
  // text is at least half its bytes (UTF-16 is the densest encoding read),
  // so a file far over the limit is refused before it is read.
  auto too_large = [&] {
    return FileError("cannot read", path,
                     "larger than the HTML parsers' limit of " + std::to_string(html::kMaxPageBytes) + " bytes");
  };
  if (std::optional<FileStatus> st = file_status(path); st && st->size / 2 > html::kMaxPageBytes) throw too_large();
  std::string bytes = read_file(path);
  // A workbook is known by its bytes, whatever its name.
  if (looks_like_zip(bytes)) return read_mt5_workbook(bytes, path);
  std::string text = decode_text_safely(std::move(bytes));
  if (text.size() > html::kMaxPageBytes) throw too_large();

  // Each kind of report that has a reader of its own, recognised by its
  // structure; any other page is read by its labels.
  if (std::optional<ReadReport> mt5 = read_mt5_page(text, path)) return std::move(*mt5);
  if (may_be_tester_report(text))
    if (std::optional<ReadReport> tester = read_tester_report(text)) return std::move(*tester);

  ReadReport report;
  try {
    report.table = choose_history_table(read_html_tables(text));
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const TableReaderLimit& e) {
    throw FileError("cannot read", path, e.what());
  } catch (const std::exception&) {
    return report;
  }
  report.info = read_statement_info(text, report.table);
  return report;
}

}  // namespace

ReadReport read_report(const std::string& path) {
  try {
    return read_report_of_kind(path);
  } catch (const ReportValueError& e) {
    throw FileError("cannot read", path, e.what());
  }
}

HistoryTable _read_history_table_from_html(const std::string& path) { return std::move(read_report(path).table); }

}  // namespace tallyfold::engine
