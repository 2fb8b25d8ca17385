// tallyfold-cli: the engine for batch use.
//   tallyfold-cli csv -o OUT REPORT...              the window's CSV export
//   tallyfold-cli table REPORT                      one report's trade table as CSV
//   tallyfold-cli merge -o OUT [--template T | --standalone] REPORT...   the merged HTML report
// Exit status: 0 success, 1 failure (message on stderr), 2 usage error.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <cstdio>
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
  app::write_error_line(std::to_string(rows) + " rows -> " + output);
  for (const std::string& statement : done.statements)
    app::write_error_line("note: " + statement +
                          " is an account statement: its lines are written as read, but its columns are not the"
                          " CSV's headings (tallyfold-cli merge reads it)");
  if (app::beyond_excel_sheet(rows))
    app::write_error_line("note: " + std::to_string(rows + 1) + " lines with the heading, more than the " +
                          std::to_string(app::kExcelSheetRows) + " rows an Excel sheet shows; the file holds them all");
  return 0;
}

int run_table(const std::string& report) {
  check_reports({report});
  engine::HistoryTable table =
      engine::_normalize_history_columns(engine::_read_history_table_from_html(report), report);
  if (table.empty()) {
    app::write_error_line("no trades found in " + report);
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

// A number, or null where the model has none.
nlohmann::ordered_json optional_number(const std::optional<double>& v) {
  return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

// The report model's figures per currency, numbers unrounded.
nlohmann::ordered_json summary_json(const engine::ReportModel& model) {
  nlohmann::ordered_json summary = nlohmann::ordered_json::object();
  for (const engine::CurrencyGroup& g : model.groups) {
    const engine::TradeStatistics& s = g.stats;
    nlohmann::ordered_json monthly = nlohmann::ordered_json::object();
    for (const engine::MonthlyRow& year : g.monthly)
      for (std::size_t m = 0; m < year.months.size(); ++m)
        if (year.months[m]) {
          char key[32];
          std::snprintf(key, sizeof key, "%04d-%02d", year.year, static_cast<int>(m + 1));
          monthly[key] = *year.months[m];
        }
    summary[g.currency] = {
        {"trades", s.trades},
        {"net_profit", s.net_profit},
        {"gross_profit", s.gross_profit},
        {"gross_loss", s.gross_loss},
        {"profit_factor", optional_number(s.profit_factor)},
        {"expected_payoff", s.expected_payoff},
        {"profit_trades", s.profit_trades},
        {"loss_trades", s.loss_trades},
        {"largest_profit", s.largest_profit},
        {"largest_loss", s.largest_loss},
        {"average_profit", s.average_profit},
        {"average_loss", s.average_loss},
        {"max_consecutive_wins", {s.max_consecutive_wins.count, s.max_consecutive_wins.money}},
        {"max_consecutive_losses", {s.max_consecutive_losses.count, s.max_consecutive_losses.money}},
        {"maximal_consecutive_profit", {s.maximal_consecutive_profit.money, s.maximal_consecutive_profit.count}},
        {"maximal_consecutive_loss", {s.maximal_consecutive_loss.money, s.maximal_consecutive_loss.count}},
        {"long", {s.long_trades.trades, s.long_trades.won_percent}},
        {"short", {s.short_trades.trades, s.short_trades.won_percent}},
        {"max_drawdown", s.max_drawdown},
        {"max_drawdown_percent", optional_number(s.max_drawdown_percent)},
        {"recovery_factor", optional_number(s.recovery_factor)},
        {"starting_capital", optional_number(g.starting_capital)},
        {"monthly", monthly},
    };
  }
  return summary;
}

int run_merge(const std::string& output, const std::string& template_path, bool standalone,
              const std::vector<std::string>& reports) {
  check_reports(reports);
  if (!template_path.empty()) check_reports({template_path});
  std::optional<std::string> tmpl;
  if (!template_path.empty()) tmpl = template_path;
  engine::MergeResult result = standalone ? engine::run_merge_standalone(reports, output)
                                          : engine::run_merge_and_inject(reports, tmpl, output);
  // As `table` does: a report that gave nothing is worth a word, not a failure.
  for (const auto& [path, count] : result.per_file_rows)
    if (count == 0) app::write_error_line("no trades found in " + path);
  nlohmann::ordered_json per_file = nlohmann::ordered_json::object();
  for (const auto& [path, count] : result.per_file_rows) per_file[path] = count;
  nlohmann::ordered_json json = {{"rows", result.rows},
                                 {"output", result.output},
                                 {"per_file_rows", per_file},
                                 {"inject_method", result.inject_method},
                                 {"base", result.base},
                                 {"summary", summary_json(result.model)}};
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
  bool merge_standalone = false;
  CLI::Option* template_option =
      merge->add_option("--template", merge_template, "page to place the merged block into");
  merge->add_flag("--standalone", merge_standalone, "write the report on a page of its own")
      ->excludes(template_option);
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
    return run_merge(merge_output, merge_template, merge_standalone, merge_reports);
  } catch (const std::bad_alloc&) {
    app::write_error_line("tallyfold-cli: out of memory");
  } catch (const std::exception& e) {
    app::write_error_line(std::string("tallyfold-cli: ") + e.what());
  }
  return 1;
}
