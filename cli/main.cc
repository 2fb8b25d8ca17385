// tallyfold-cli: the engine for batch use.
//   tallyfold-cli csv -o OUT REPORT...              the window's CSV export
//   tallyfold-cli table REPORT                      one report's trade table as CSV
//   tallyfold-cli merge -o OUT [--template T] REPORT...   the merged HTML report
// Exit status: 0 success, 1 failure (message on stderr), 2 usage error.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <cstdio>
#include <iostream>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/csv_writer.hpp"
#include "app/process.hpp"
#include "engine/errors.hpp"
#include "engine/file_io.hpp"
#include "engine/merge_logic.hpp"
#include "engine/trade_rows.hpp"
#include "engine/value_format.hpp"

namespace {

using namespace tallyfold;

// Reports are checked before any work starts: a missing one is an error
// here, not silently dropped as in the window.
void check_reports(const std::vector<std::string>& reports) {
  for (const std::string& r : reports) {
    if (r.empty()) throw std::invalid_argument("a report path is empty");
    std::error_code ec;
    // From UTF-8 explicitly: a path made from a plain string would be read
    // in the ANSI code page on Windows.
    (void)std::filesystem::status(std::u8string_view(reinterpret_cast<const char8_t*>(r.data()), r.size()), ec);
    if (ec) throw engine::FileError("cannot read", r, ec.message());
  }
}

void write_stdout(const std::string& bytes) {
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size())
    throw std::runtime_error("cannot write to standard output");
  if (std::fflush(stdout) != 0) throw std::runtime_error("cannot write to standard output");
}

void append_cell(std::string& out, const engine::Cell& cell) {
  if (const auto* text = std::get_if<std::string>(&cell)) {
    app::append_csv_field(out, *text);
  } else if (const auto* number = std::get_if<double>(&cell)) {
    out += engine::format_shortest(*number);
  } else if (const auto* ts = std::get_if<engine::Timestamp>(&cell)) {
    out += engine::format_timestamp_seconds(*ts);
  }
}

int run_csv(const std::string& output, const std::vector<std::string>& reports) {
  check_reports(reports);
  engine::check_output_target(output, reports);
  const app::CsvExport done = app::write_csv_export(output, reports);
  const std::size_t rows = done.rows;
  std::cerr << rows << " rows -> " << output << "\n";
  for (const std::string& statement : done.statements)
    std::cerr << "note: " << statement
              << " is an account statement: its lines are written as read, but its columns are not the CSV's"
                 " headings (tallyfold-cli merge reads it)\n";
  if (app::beyond_excel_sheet(rows))
    std::cerr << "note: " << rows + 1 << " lines with the heading, more than the " << app::kExcelSheetRows
              << " rows an Excel sheet shows; the file holds them all\n";
  return 0;
}

int run_table(const std::string& report) {
  check_reports({report});
  engine::HistoryTable table =
      engine::_normalize_history_columns(engine::_read_history_table_from_html(report));
  if (table.empty()) {
    std::cerr << "no trades found in " << report << "\n";
    return 0;
  }
  std::string out;
  for (std::size_t c = 0; c < table.columns.size(); ++c) {
    if (c) out.push_back(',');
    app::append_csv_field(out, table.columns[c].label);
  }
  out += "\r\n";
  for (std::size_t r = 0; r < table.row_count(); ++r) {
    for (std::size_t c = 0; c < table.columns.size(); ++c) {
      if (c) out.push_back(',');
      append_cell(out, table.columns[c].cells[r]);
    }
    out += "\r\n";
  }
  write_stdout(out);
  return 0;
}

int run_merge(const std::string& output, const std::string& template_path,
              const std::vector<std::string>& reports) {
  check_reports(reports);
  if (!template_path.empty()) check_reports({template_path});
  std::optional<std::string> tmpl;
  if (!template_path.empty()) tmpl = template_path;
  engine::MergeResult result = engine::run_merge_and_inject(reports, tmpl, output);
  // As `table` does: a report that gave nothing is worth a word, not a failure.
  for (const auto& [path, count] : result.per_file_rows)
    if (count == 0) std::cerr << "no trades found in " << path << "\n";
  nlohmann::ordered_json per_file = nlohmann::ordered_json::object();
  for (const auto& [path, count] : result.per_file_rows) per_file[path] = count;
  nlohmann::ordered_json json = {{"rows", result.rows},
                                 {"output", result.output},
                                 {"per_file_rows", per_file},
                                 {"inject_method", result.inject_method},
                                 {"base", result.base}};
  // Paths need not be valid UTF-8; replace what isn't rather than fail.
  write_stdout(json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Tallyfold: combine MT4 reports into one CSV file or one merged HTML report"};
  app.require_subcommand(1);
  // "/path" is a report, not a Windows-style option.
  app.allow_windows_style_options(false);

  std::string csv_output;
  std::vector<std::string> csv_reports;
  CLI::App* csv = app.add_subcommand("csv", "Write every trade line of the reports into one CSV file");
  csv->add_option("-o,--output", csv_output, "CSV file to write (as given, no suffix added)")->required();
  csv->add_option("reports", csv_reports, "MT4 HTML reports, in order")->required();

  std::string table_report;
  CLI::App* table = app.add_subcommand("table", "Print one report's trade-history table as CSV");
  table->add_option("report", table_report, "MT4 HTML report")->required();

  std::string merge_output, merge_template;
  std::vector<std::string> merge_reports;
  CLI::App* merge = app.add_subcommand("merge", "Merge the reports into one HTML report");
  merge->add_option("-o,--output", merge_output, "HTML file to write")->required();
  merge->add_option("--template", merge_template, "page to place the merged block into");
  merge->add_option("reports", merge_reports, "MT4 HTML reports, in order")->required();

  tallyfold::app::set_binary_stdout();
  const std::vector<std::string> args = tallyfold::app::program_arguments(argc, argv);
  std::vector<const char*> arg_pointers;
  for (const std::string& a : args) arg_pointers.push_back(a.c_str());
  try {
    app.parse(static_cast<int>(arg_pointers.size()), arg_pointers.data());
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return 2;
  }

  try {
    if (csv->parsed()) return run_csv(csv_output, csv_reports);
    if (table->parsed()) return run_table(table_report);
    return run_merge(merge_output, merge_template, merge_reports);
  } catch (const std::bad_alloc&) {
    std::cerr << "tallyfold-cli: out of memory\n";
  } catch (const std::exception& e) {
    std::cerr << "tallyfold-cli: " << e.what() << "\n";
  }
  return 1;
}
