// tallyfold-cli: the engine for batch use.
//   tallyfold-cli csv -o OUT REPORT...              the window's CSV export
//   tallyfold-cli table REPORT                      one report's trade table as CSV
//   tallyfold-cli merge -o OUT [--template T | --standalone] [--currency [FILE=]CODE]... REPORT...
//                                                   the merged HTML report
//   tallyfold-cli xlsx -o OUT [--currency [FILE=]CODE]... REPORT...
//                                                   the Excel workbook
// On Windows "*" and "?" in report arguments are expanded here, as cmd
// leaves them, and a console gets the text as UTF-16.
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
#include "cli/console.hpp"
#include "cli/report_arguments.hpp"
#include "engine/errors.hpp"
#include "engine/file_io.hpp"
#include "engine/merge_logic.hpp"
#include "engine/paths.hpp"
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

void append_cell(std::string& out, const engine::Cell& cell) {
  if (const auto* text = std::get_if<std::string>(&cell)) {
    app::append_csv_field(out, *text);
  } else if (const auto* number = std::get_if<double>(&cell)) {
    out += engine::format_shortest(*number);
  } else if (const auto* ts = std::get_if<engine::Timestamp>(&cell)) {
    out += engine::format_timestamp_seconds(*ts);
  }
}

int run_csv(const std::string& output, const std::vector<std::string>& arguments) {
  const std::vector<std::string> reports = cli::expand_report_arguments(arguments);
  check_reports(reports);
  engine::check_output_target(output, reports);
  const app::CsvExport done = app::write_csv_export(output, reports);
  const std::size_t rows = done.rows;
  cli::write_message_line(std::to_string(rows) + " rows -> " + output);
  for (const std::string& statement : done.statements)
    cli::write_message_line("note: " + statement +
                          " is an account statement: its lines are written as read, but its columns are not the"
                          " CSV's headings (tallyfold-cli merge reads it)");
  if (app::beyond_excel_sheet(rows))
    cli::write_message_line("note: " + std::to_string(rows + 1) + " lines with the heading, more than the " +
                          std::to_string(app::kExcelSheetRows) + " rows an Excel sheet shows; the file holds them all");
  return 0;
}

int run_table(const std::string& argument) {
  const std::vector<std::string> reports = cli::expand_report_arguments({argument});
  if (reports.size() != 1)
    throw engine::FileError("cannot read", argument,
                            "the pattern matches " + std::to_string(reports.size()) + " files; table reads one");
  const std::string& report = reports.front();
  check_reports({report});
  engine::HistoryTable table =
      engine::_normalize_history_columns(engine::_read_history_table_from_html(report), report);
  if (table.empty()) {
    cli::write_message_line("no trades found in " + report);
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
  cli::write_output(out);
  return 0;
}

// A number, or null where the model has none.
nlohmann::ordered_json optional_number(const std::optional<double>& v) {
  return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

// A "--currency" value that is not one: the reason, for a usage error.
struct BadCurrency : std::invalid_argument {
  using std::invalid_argument::invalid_argument;
};

// The currencies stated with "--currency": "FILE=CODE" for the report FILE
// as listed, "CODE" for every report that states none (once). A code is 1
// to 16 ASCII letters and digits, kept as written.
engine::MergeSettings stated_currencies(const std::vector<std::string>& values,
                                           const std::vector<std::string>& reports) {
  auto valid_code = [](std::string_view code) {
    if (code.empty() || code.size() > 16) return false;
    for (char c : code)
      if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    return true;
  };
  engine::MergeSettings stated;
  bool otherwise_given = false;
  for (const std::string& value : values) {
    const std::size_t eq = value.rfind('=');
    const std::string code = eq == std::string::npos ? value : value.substr(eq + 1);
    if (!valid_code(code))
      throw BadCurrency("--currency " + value + ": a currency is 1 to 16 letters and digits, such as JPY");
    if (eq == std::string::npos) {
      if (otherwise_given)
        throw BadCurrency("--currency CODE is given twice; name the report: --currency FILE=CODE");
      stated.otherwise_currency = code;
      otherwise_given = true;
      continue;
    }
    const std::string file = value.substr(0, eq);
    bool listed = false;
    for (const std::string& r : reports)
      listed |= !file.empty() && engine::normalize_path(r) == engine::normalize_path(file);
    if (!listed) throw BadCurrency("--currency " + value + ": " + file + " is not among the reports");
    for (const engine::ReportSetting& previous : stated.reports)
      if (engine::normalize_path(previous.path) == engine::normalize_path(file))
        throw BadCurrency("--currency names " + file + " twice");
    engine::ReportSetting setting;
    setting.path = file;
    setting.currency = code;
    stated.reports.push_back(std::move(setting));
  }
  return stated;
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

// A figure printed as two numbers, in the order printed.
nlohmann::ordered_json pair_json(const engine::PrintedPair& p) { return {p.first, p.second}; }

// What a report prints about its own run; empty when it prints none of it.
nlohmann::ordered_json own_json(const engine::ReportLine& line) {
  nlohmann::ordered_json own = nlohmann::ordered_json::object();
  const engine::ReportInfo& info = line.info;
  const bool tester =
      info.kind == engine::ReportKind::mt4_tester || info.kind == engine::ReportKind::mt5_tester;
  // A tester prints its initial deposit; other reports' capital is counted
  // from their deposits.
  if (tester && info.starting_capital) own["starting_capital"] = *info.starting_capital;
  if (info.own.drawdown_maximal) own["drawdown_maximal"] = pair_json(*info.own.drawdown_maximal);
  if (info.own.drawdown_relative) own["drawdown_relative"] = pair_json(*info.own.drawdown_relative);
  if (info.own.equity_drawdown_maximal)
    own["equity_drawdown_maximal"] = pair_json(*info.own.equity_drawdown_maximal);
  if (info.own.equity_drawdown_relative)
    own["equity_drawdown_relative"] = pair_json(*info.own.equity_drawdown_relative);
  if (info.own.recovery_factor) own["recovery_factor"] = *info.own.recovery_factor;
  return own;
}

// One object per listed report, in listed order.
nlohmann::ordered_json reports_json(const engine::ReportModel& model) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const engine::ReportLine& line : model.reports) {
    nlohmann::ordered_json r = {
        {"name", line.name},
        {"currency", line.info.currency.empty() ? nlohmann::ordered_json(nullptr)
                                                : nlohmann::ordered_json(line.info.currency)},
        {"trades", line.trades},
        {"net_profit", line.net_profit},
    };
    if (nlohmann::ordered_json own = own_json(line); !own.empty()) r["own"] = std::move(own);
    list.push_back(std::move(r));
  }
  return list;
}

int run_merge(const std::string& output, const std::string& template_path, bool standalone,
              const std::vector<std::string>& reports, const engine::MergeSettings& currencies) {
  check_reports(reports);
  if (!template_path.empty()) check_reports({template_path});
  std::optional<std::string> tmpl;
  if (!template_path.empty()) tmpl = template_path;
  engine::MergeResult result = standalone ? engine::run_merge_standalone(reports, output, currencies)
                                          : engine::run_merge_and_inject(reports, tmpl, output, currencies);
  // As `table` does: a report that gave nothing is worth a word, not a failure.
  for (const auto& [path, count] : result.per_file_rows)
    if (count == 0) cli::write_message_line("no trades found in " + path);
  nlohmann::ordered_json per_file = nlohmann::ordered_json::object();
  for (const auto& [path, count] : result.per_file_rows) per_file[path] = count;
  nlohmann::ordered_json json = {{"rows", result.rows},
                                 {"output", result.output},
                                 {"per_file_rows", per_file},
                                 {"inject_method", result.inject_method},
                                 {"base", result.base},
                                 {"summary", summary_json(result.model)},
                                 {"reports", reports_json(result.model)}};
  // Paths need not be valid UTF-8; replace what isn't rather than fail.
  cli::write_output(json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
  return 0;
}

// The workbook: its sheets and their rows, and the figures as `merge`
// gives them, on stdout as JSON.
int run_xlsx(const std::string& output, const std::vector<std::string>& reports,
             const engine::MergeSettings& settings) {
  check_reports(reports);
  engine::WorkbookResult result = engine::run_workbook(reports, output, settings);
  nlohmann::ordered_json sheets = nlohmann::ordered_json::object();
  for (const auto& [name, rows] : result.sheets.sheets) sheets[name] = rows;
  nlohmann::ordered_json json = {{"output", result.output},
                                 {"sheets", sheets},
                                 {"continued", result.sheets.continued},
                                 {"summary", summary_json(result.model)},
                                 {"reports", reports_json(result.model)}};
  cli::write_output(json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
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
  std::vector<std::string> merge_currencies;
  merge
      ->add_option(
          "--currency", merge_currencies,
          "FILE=CODE: the currency of the report FILE (as listed); CODE: of every report that states none")
      ->allow_extra_args(false);
  merge->add_option("reports", merge_reports, "MT4 HTML reports, in order")->required();

  // The workbook takes the merge's settings.
  std::string xlsx_output;
  std::vector<std::string> xlsx_reports, xlsx_currencies;
  CLI::App* xlsx = app.add_subcommand("xlsx", "Write the merged trades, every line and the statistics into one Excel workbook");
  xlsx->add_option("-o,--output", xlsx_output, "workbook to write (as given, no suffix added)")->required();
  xlsx->add_option("--currency", xlsx_currencies, merge->get_option("--currency")->get_description())
      ->allow_extra_args(false);
  xlsx->add_option("reports", xlsx_reports, "MT4/MT5 reports, in order")->required();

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
    // Patterns first, so that --currency FILE=CODE names a report as listed.
    const bool workbook = xlsx->parsed();
    const std::vector<std::string> reports = cli::expand_report_arguments(workbook ? xlsx_reports : merge_reports);
    engine::MergeSettings currencies;
    try {
      currencies = stated_currencies(workbook ? xlsx_currencies : merge_currencies, reports);
    } catch (const BadCurrency& e) {
      cli::write_message_line(std::string("tallyfold-cli: ") + e.what());
      return 2;
    }
    if (workbook) return run_xlsx(xlsx_output, reports, currencies);
    return run_merge(merge_output, merge_template, merge_standalone, reports, currencies);
  } catch (const std::bad_alloc&) {
    cli::write_message_line("tallyfold-cli: out of memory");
  } catch (const std::exception& e) {
    cli::write_message_line(std::string("tallyfold-cli: ") + e.what());
  }
  return 1;
}
