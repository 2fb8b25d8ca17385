// tallyfold-cli: the engine for batch use.
//   tallyfold-cli csv -o OUT REPORT...              the window's CSV export
//   tallyfold-cli table REPORT                      one report's trade table as CSV
//   tallyfold-cli merge -o OUT [--template T | --standalone] [--currency [FILE=]CODE]...
//                     [--scale FILE=K]... [--zone FILE=ZONE]... [--display-zone ZONE]
//                     [--capital sum|max|mean|AMOUNT] [--runs N] [--skip P] [--seed S] [--ruin AMOUNT]
//                     REPORT...                     the merged HTML report
//   tallyfold-cli xlsx -o OUT [the merge's settings] REPORT...
//                                                   the Excel workbook
//   tallyfold-cli guide -o OUT                      the window's guide 「使い方」
// On Windows "*" and "?" in report arguments are expanded here, as cmd
// leaves them, and a console gets the text as UTF-16.
// Exit status: 0 success, 1 failure (message on stderr), 2 usage error.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstdint>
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
  // Each report is checked in listed order and the first bad one throws, so one message comes out
  // however many are wrong. Nothing is opened or read here.
  for (const std::string& r : reports) {
    // Refused first with words of its own, since an empty path would leave the message below with
    // no name to show.
    if (r.empty()) throw std::invalid_argument("a report path is empty");
    // With an error code passed in, status() reports a failed lookup there instead of throwing, so
    // the error raised below can carry the path as the user gave it. The status itself is of no
    // interest.
    std::error_code ec;
    // From UTF-8 explicitly: a path made from a plain string would be read
    // in the ANSI code page on Windows.
    (void)std::filesystem::status(std::u8string_view(reinterpret_cast<const char8_t*>(r.data()), r.size()),
                                  ec);
    if (ec) throw engine::FileError("cannot read", r, ec.message());
  }
}

// Appends one cell without a separator; the caller puts the commas. A cell that holds none of the
// three kinds adds nothing, which leaves an empty field: 1, nothing, 3 comes out as "1,,3".
void append_cell(std::string& out, const engine::Cell& cell) {
  if (const auto* text = std::get_if<std::string>(&cell)) {
    // Only text goes through the CSV field writer. Numbers and times are formatted here and
    // appended directly.
    app::append_csv_field(out, *text);
  } else if (const auto* number = std::get_if<double>(&cell)) {
    out += engine::format_shortest(*number);
  } else if (const auto* ts = std::get_if<engine::Timestamp>(&cell)) {
    out += engine::format_timestamp_seconds(*ts);
  }
}

// Patterns are expanded before both checks, so these see the names of the files to be read and not
// the patterns.
int run_csv(const std::string& output, const std::vector<std::string>& arguments) {
  const std::vector<std::string> reports = cli::expand_report_arguments(arguments);
  check_reports(reports);
  // Has to come before the export, which writes to this path.
  engine::check_output_target(output, reports);
  const app::CsvExport done = app::write_csv_export(output, reports);
  const std::size_t rows = done.rows;
  // The count and the notes below go to standard error, so this command leaves standard output
  // empty.
  cli::write_message_line(std::to_string(rows) + " rows -> " + output);
  // A statement among the reports is worth a note, not a failure: the file is already written by
  // now and the exit status stays 0.
  for (const std::string& statement : done.statements)
    cli::write_message_line(
        "note: " + statement +
        " is an account statement: its lines are written as read, but its columns are not the"
        " CSV's headings (tallyfold-cli merge and xlsx read it)");
  // The heading takes a line too, so the note counts rows + 1: 1048576 trade rows make 1048577
  // lines.
  if (app::beyond_excel_sheet(rows))
    cli::write_message_line("note: " + std::to_string(rows + 1) + " lines with the heading, more than the " +
                            std::to_string(app::kExcelSheetRows) +
                            " rows an Excel sheet shows; the file holds them all");
  return 0;
}

// The argument goes through the same expansion as the report lists of the other commands, so a
// pattern is accepted as long as exactly one file comes out of it.
int run_table(const std::string& argument) {
  const std::vector<std::string> reports = cli::expand_report_arguments({argument});
  if (reports.size() != 1)
    throw engine::FileError(
        "cannot read", argument,
        "the pattern matches " + std::to_string(reports.size()) + " files; table reads one");
  // front() relies on the size test above.
  const std::string& report = reports.front();
  check_reports({report});
  // The report's path is passed to both steps: the first reads the table from the file, the second
  // brings its columns into their normal form.
  engine::HistoryTable table =
      engine::_normalize_history_columns(engine::_read_history_table_from_html(report), report);
  // A report without trades is a success with a word on standard error. Standard output stays
  // empty then, without even a heading line.
  if (table.empty()) {
    cli::write_message_line("no trades found in " + report);
    return 0;
  }
  // The whole text is collected first and written once at the end, so an exception while the rows
  // are being built leaves no partial table on standard output.
  std::string out;
  // The comma goes before each column but the first, so no line ends in one. The rows below do the
  // same.
  for (std::size_t c = 0; c < table.columns.size(); ++c) {
    if (c) out.push_back(',');
    app::append_csv_field(out, table.columns[c].label);
  }
  out += "\r\n";
  // The table is stored by column while CSV goes by row, hence the row loop outside and the column
  // loop inside. Indexing cells[r] needs every column to hold row_count() cells.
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
  // The key stays in the JSON with null as its value, so a reader finds the same keys whether or
  // not the figure exists. Both branches are spelled as JSON values because the conditional needs
  // one common type.
  return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

// A merge option's value that is out of range: the reason, for a usage error.
struct BadSetting : std::invalid_argument {
  using std::invalid_argument::invalid_argument;
};

// The merge's options as given, before they are checked.
struct MergeOptions {
  // Options that may be repeated, one entry per use, in the order given.
  std::vector<std::string> currencies, scales, zones;
  // Kept as text and not as numbers, so that stated_settings() can word the refusal itself. An
  // empty text means the option was not given.
  std::string display_zone, capital, runs, skip, seed, ruin;
};

// A whole decimal text as a number; none for anything else.
std::optional<double> number_text(const std::string& text) {
  // from_chars ignores the locale and takes neither leading blanks nor a plus sign. It does take
  // an exponent, so "1e2" is 100.
  double value = 0.0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // ptr != end refuses trailing characters: "1.5x" stops at the x. The isfinite test is needed
  // because from_chars also reads "inf" and "nan", and a NaN would slip through range checks
  // written as "below the minimum or above the maximum".
  if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Like number_text() but for whole numbers: "-1", "1.0" and "1e3" give none, and so does a value
// too large for 64 bits, which from_chars reports as out of range instead of wrapping.
std::optional<std::uint64_t> count_text(const std::string& text) {
  std::uint64_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

// The settings stated with the merge's options. "--currency FILE=CODE" for
// the report FILE as listed, "CODE" for every report that states none
// (once), a code being 1 to 16 ASCII letters and digits, kept as written;
// "--scale FILE=K" and "--zone FILE=ZONE" per report, each report named
// once per option; the rest once for the merge.
engine::MergeSettings stated_settings(const MergeOptions& options, const std::vector<std::string>& reports) {
  // Starts from the defaults of MergeSettings; only what an option states is changed below. The
  // first bad value throws, and the half-filled settings are then dropped.
  engine::MergeSettings stated;
  // The settings of the report FILE named by `option VALUE`, refused when
  // FILE is not listed.
  auto setting_of = [&](const std::string& option, const std::string& value,
                        const std::string& file) -> engine::ReportSetting& {
    // Both sides are normalized before comparing, so another spelling of a listed path can still
    // match. An empty name matches nothing, which is how "--currency =JPY" is refused.
    bool listed = false;
    for (const std::string& r : reports)
      listed |= !file.empty() && engine::normalize_path(r) == engine::normalize_path(file);
    if (!listed) throw BadSetting(option + " " + value + ": " + file + " is not among the reports");
    // One entry per report, shared by the options: "--scale a.htm=2 --zone a.htm=JST" ends as a
    // single entry holding both values.
    for (engine::ReportSetting& previous : stated.reports)
      if (engine::normalize_path(previous.path) == engine::normalize_path(file)) return previous;
    // The reference points into a vector, and a later emplace_back may move its entries. Callers
    // therefore use the result at once and don't keep it across another call.
    engine::ReportSetting& setting = stated.reports.emplace_back();
    setting.path = file;
    return setting;
  };
  auto split = [](const std::string& option, const std::string& value, const char* form) {
    // The last "=" divides, so a file name may hold one itself: "a=b.htm=2" gives "a=b.htm" and
    // "2". A leading "=" names no file and is refused, while an empty right side is left to the
    // check of the value.
    const std::size_t eq = value.rfind('=');
    if (eq == std::string::npos || eq == 0) throw BadSetting(option + " " + value + ": give " + form);
    return std::pair(value.substr(0, eq), value.substr(eq + 1));
  };

  // Tells whether the form without a file was already used, without having to read that from the
  // currency's own value.
  bool otherwise_given = false;
  for (const std::string& value : options.currencies) {
    const std::size_t eq = value.rfind('=');
    // The code is checked before the file is looked up, so a value wrong in both is refused for
    // its code.
    const std::string code = eq == std::string::npos ? value : value.substr(eq + 1);
    if (!engine::is_currency_code(code))
      throw BadSetting("--currency " + value + ": a currency is 1 to 16 letters and digits, such as JPY");
    if (eq == std::string::npos) {
      if (otherwise_given)
        throw BadSetting("--currency CODE is given twice; name the report: --currency FILE=CODE");
      stated.otherwise_currency = code;
      otherwise_given = true;
      continue;
    }
    const std::string file = value.substr(0, eq);
    engine::ReportSetting& setting = setting_of("--currency", value, file);
    // setting_of() returns the existing entry when a report is named again, so a currency already
    // set there means a second naming. This holds even when both codes are the same.
    if (setting.currency) throw BadSetting("--currency names " + file + " twice");
    setting.currency = code;
  }
  // Each report named once per option.
  std::vector<std::string> scaled, zoned;
  // setting_of() hands back an existing entry without complaint, so a second "--scale" for one
  // report would quietly replace the first. Scales and zones keep separate lists, because naming a
  // report once in each is allowed.
  auto once = [](const std::string& option, const std::string& file, std::vector<std::string>& seen) {
    for (const std::string& earlier : seen)
      if (engine::normalize_path(earlier) == engine::normalize_path(file))
        throw BadSetting(option + " names " + file + " twice");
    seen.push_back(file);
  };
  for (const std::string& value : options.scales) {
    const auto [file, k] = split("--scale", value, "FILE=K, K a multiplier from 0.01 to 100");
    const std::optional<double> scale = number_text(k);
    // The order of the tests matters: *scale may be read only once a number is known to be there.
    // Both limits themselves are allowed.
    if (!scale || *scale < engine::kMinScale || *scale > engine::kMaxScale)
      throw BadSetting("--scale " + value + ": the multiplier is a number from 0.01 to 100");
    once("--scale", file, scaled);
    setting_of("--scale", value, file).scale = *scale;
  }
  constexpr const char* kZones = "as-written, UTC+H, UTC-H (UTC+5:30 with minutes), ny-close or JST";
  for (const std::string& value : options.zones) {
    const auto [file, text] = split("--zone", value, "FILE=ZONE");
    // Parsed before the file is looked up, as with the scale, so a bad zone is reported even for a
    // file that is not listed.
    const std::optional<engine::ZoneSetting> zone = engine::parse_zone(text);
    if (!zone) throw BadSetting("--zone " + value + ": a zone is " + kZones);
    once("--zone", file, zoned);
    setting_of("--zone", value, file).zone = *zone;
  }
  // From here on each option is used only when its text is not empty; otherwise the default in
  // MergeSettings stands.
  if (!options.display_zone.empty()) {
    const std::optional<engine::ZoneSetting> zone = engine::parse_zone(options.display_zone);
    if (!zone) throw BadSetting("--display-zone " + options.display_zone + ": a zone is " + kZones);
    stated.display_zone = *zone;
  }
  // The three words are tried before the text is read as a number. Only an amount sets
  // stated.capital as well; the words set just the mode. "0" is refused since the amount has to be
  // above 0.
  if (const std::string& c = options.capital; !c.empty()) {
    if (c == "sum") {
      stated.capital_mode = engine::CapitalMode::sum;
    } else if (c == "max") {
      stated.capital_mode = engine::CapitalMode::max;
    } else if (c == "mean") {
      stated.capital_mode = engine::CapitalMode::mean;
    } else if (const std::optional<double> amount = number_text(c); amount && *amount > 0) {
      stated.capital_mode = engine::CapitalMode::stated;
      stated.capital = *amount;
    } else {
      throw BadSetting("--capital " + c + ": give sum, max, mean or an amount above 0");
    }
  }
  if (!options.runs.empty()) {
    const std::optional<std::uint64_t> runs = count_text(options.runs);
    // The upper limit also makes the cast to size_t below harmless, as count_text() can return
    // anything up to 64 bits.
    if (!runs || *runs < 1 || *runs > engine::kMaxRuns)
      throw BadSetting("--runs " + options.runs + ": the runs are a whole number from 1 to 100000");
    stated.monte_carlo.runs = static_cast<std::size_t>(*runs);
  }
  if (!options.skip.empty()) {
    const std::optional<double> skip = number_text(options.skip);
    // 0 is allowed and leaves nothing out; 1 is not, as a run would then have no trades left.
    if (!skip || *skip < 0 || *skip >= 1)
      throw BadSetting("--skip " + options.skip +
                       ": the share left out is a number from 0 up to, not including, 1");
    stated.monte_carlo.skip = *skip;
  }
  if (!options.seed.empty()) {
    // Read as a whole number and not through number_text(), because a double can't hold every
    // 64-bit value exactly. The whole range is accepted, 0 included.
    const std::optional<std::uint64_t> seed = count_text(options.seed);
    if (!seed)
      throw BadSetting("--seed " + options.seed +
                       ": the seed is a whole number from 0 to 18446744073709551615");
    stated.monte_carlo.seed = *seed;
  }
  if (!options.ruin.empty()) {
    const std::optional<double> ruin = number_text(options.ruin);
    // 0 is a valid level here, unlike for the capital.
    if (!ruin || *ruin < 0)
      throw BadSetting("--ruin " + options.ruin + ": the ruin level is an amount of 0 or more");
    stated.monte_carlo.ruin_level = *ruin;
  }
  return stated;
}

// The report model's figures per currency, numbers unrounded.
nlohmann::ordered_json summary_json(const engine::ReportModel& model) {
  // Made an object explicitly: a default JSON value is null, and a model without groups would then
  // print null instead of {}. The ordered type keeps the keys in the order they are added.
  nlohmann::ordered_json summary = nlohmann::ordered_json::object();
  for (const engine::CurrencyGroup& g : model.groups) {
    const engine::TradeStatistics& s = g.stats;
    nlohmann::ordered_json monthly = nlohmann::ordered_json::object();
    // Months without a figure are left out, not written as null, so a gap shows as a missing key.
    for (const engine::MonthlyRow& year : g.monthly)
      for (std::size_t m = 0; m < year.months.size(); ++m)
        if (year.months[m]) {
          char key[32];
          // Months are indexed from 0, hence m + 1: index 2 of 2024 becomes "2024-03".
          std::snprintf(key, sizeof key, "%04d-%02d", year.year, static_cast<int>(m + 1));
          monthly[key] = *year.months[m];
        }
    // nlohmann reads a braced list made up of string-and-value pairs as an object, and any other
    // as an array. The inner braces of two numbers thus become arrays. Their order differs on
    // purpose of the key: max_consecutive_* gives the count first, maximal_consecutive_* the money
    // first, so three wins worth 120 are [3, 120] in one and [120, 3] in the other.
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
        {"maximal_consecutive_profit",
         {s.maximal_consecutive_profit.money, s.maximal_consecutive_profit.count}},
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
  // Unlike the group figures, one that is not there gets no key at all. reports_json() relies on
  // this: it adds "own" only when something was put in.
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
    // Takes all reports of the model, across currencies. A report with no currency gets null here,
    // not an empty text.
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

// A percentile table: {"50": x, "90": x, "95": x, "99": x}.
nlohmann::ordered_json percentiles_json(const engine::Percentiles& p) {
  // The keys are strings, as JSON requires, so this comes out as an object.
  return {{"50", p.p50}, {"90", p.p90}, {"95", p.p95}, {"99", p.p99}};
}

// Used for the runs over trades and for those over days, which therefore share one shape. Without
// percentages the whole drawdown_percent table is null, not a table of four nulls.
nlohmann::ordered_json monte_carlo_json(const engine::MonteCarlo& mc) {
  return {{"runs", mc.runs},
          {"seed", mc.seed},
          {"skip", mc.skip},
          {"ruin_level", optional_number(mc.ruin_level)},
          {"ruin_probability", optional_number(mc.ruin_probability)},
          {"drawdown", percentiles_json(mc.drawdown)},
          {"drawdown_percent",
           mc.drawdown_percent ? percentiles_json(*mc.drawdown_percent) : nlohmann::ordered_json(nullptr)},
          {"net", percentiles_json(mc.net)}};
}

// Serves a group as a whole and each of its reports, so the two can be compared key by key.
nlohmann::ordered_json ratios_json(const engine::RiskRatios& r) {
  return {{"sharpe", optional_number(r.sharpe)},
          {"sortino", optional_number(r.sortino)},
          {"cagr", optional_number(r.cagr)},
          {"calmar", optional_number(r.calmar)}};
}

// A time goes out as text to the second, or null when there is none.
nlohmann::ordered_json time_json(const std::optional<engine::Timestamp>& t) {
  return t ? nlohmann::ordered_json(engine::format_timestamp_seconds(*t)) : nlohmann::ordered_json(nullptr);
}

// The portfolio figures per currency, numbers unrounded.
nlohmann::ordered_json portfolio_json(const engine::ReportModel& model) {
  nlohmann::ordered_json portfolio = nlohmann::ordered_json::object();
  for (const engine::CurrencyGroup& g : model.groups) {
    const engine::Portfolio& p = g.portfolio;
    // Filled side by side in the loop below: entry i of "report_ratios" belongs to entry i of
    // "reports". The reports are named by path here, whereas reports_json() gives their name.
    nlohmann::ordered_json names = nlohmann::ordered_json::array(),
                           report_ratios = nlohmann::ordered_json::array();
    for (const engine::ReportLine& line : g.reports) {
      names.push_back(line.path);
      report_ratios.push_back(ratios_json(line.ratios));
    }
    nlohmann::ordered_json matrix = nlohmann::ordered_json::array();
    // Copied cell by cell because a pair without a correlation has to become null; each inner
    // array keeps the length of its row.
    for (const auto& row : p.correlation) {
      nlohmann::ordered_json cells = nlohmann::ordered_json::array();
      for (const std::optional<double>& c : row) cells.push_back(optional_number(c));
      matrix.push_back(std::move(cells));
    }
    portfolio[g.currency] = {
        {"reports", names},
        {"correlation", matrix},
        {"ratios", ratios_json(p.ratios)},
        {"report_ratios", report_ratios},
        {"monte_carlo", monte_carlo_json(p.monte_carlo)},
        {"monte_carlo_days", monte_carlo_json(p.monte_carlo_days)},
        {"concurrency",
         {{"max_trades", p.concurrency.max_trades},
          {"max_trades_at", time_json(p.concurrency.max_trades_at)},
          {"max_size", p.concurrency.max_size},
          {"max_size_at", time_json(p.concurrency.max_size_at)}}},
    };
  }
  return portfolio;
}

int run_merge(const std::string& output, const std::string& template_path, bool standalone,
              const std::vector<std::string>& reports, const engine::MergeSettings& settings) {
  // Runs after the patterns were expanded in main(), and before the merge reads or writes
  // anything. The template must exist too when one is given.
  check_reports(reports);
  if (!template_path.empty()) check_reports({template_path});
  // No template is passed on as an empty optional, not as an empty path.
  std::optional<std::string> tmpl;
  if (!template_path.empty()) tmpl = template_path;
  // The standalone call takes no template. The parser already refuses --template together with
  // --standalone, so none is dropped here unnoticed.
  engine::MergeResult result = standalone ? engine::run_merge_standalone(reports, output, settings)
                                          : engine::run_merge_and_inject(reports, tmpl, output, settings);
  // As `table` does: a report that gave nothing is worth a word, not a failure.
  for (const auto& [path, count] : result.per_file_rows)
    if (count == 0) cli::write_message_line("no trades found in " + path);
  // Keyed by path, so a path that came up twice would keep its last count.
  nlohmann::ordered_json per_file = nlohmann::ordered_json::object();
  for (const auto& [path, count] : result.per_file_rows) per_file[path] = count;
  // Standard output carries this JSON and nothing else from this function; the notices above go to
  // standard error, so a script can parse the output as it is.
  nlohmann::ordered_json json = {{"rows", result.rows},
                                 {"output", result.output},
                                 {"per_file_rows", per_file},
                                 {"inject_method", result.inject_method},
                                 {"base", result.base},
                                 {"summary", summary_json(result.model)},
                                 {"reports", reports_json(result.model)},
                                 {"portfolio", portfolio_json(result.model)}};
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
  // Sheet names are the keys and the row counts the values, in the order the result lists them.
  nlohmann::ordered_json sheets = nlohmann::ordered_json::object();
  for (const auto& [name, rows] : result.sheets.sheets) sheets[name] = rows;
  nlohmann::ordered_json json = {{"output", result.output},
                                 {"sheets", sheets},
                                 {"continued", result.sheets.continued},
                                 {"summary", summary_json(result.model)},
                                 {"reports", reports_json(result.model)},
                                 {"portfolio", portfolio_json(result.model)}};
  // Dumped as in run_merge(): a single line, with non-ASCII text left as UTF-8 and not escaped,
  // and bytes that are not valid UTF-8 replaced.
  cli::write_output(json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
  return 0;
}

// The settings options of the commands that merge: merge and xlsx.
void add_settings_options(CLI::App& command, MergeOptions& options) {
  // An option bound to a vector would otherwise go on taking the arguments after it, so the
  // reports in "--scale a.htm=2 a.htm b.htm" would be read as scales. With extra arguments off,
  // each use takes one value and the option is repeated for more.
  command.add_option(
          "--currency", options.currencies,
          "FILE=CODE: the currency of the report FILE (as listed); CODE: of every report that states none")
      ->allow_extra_args(false);
  command.add_option("--scale", options.scales,
                   "FILE=K: the lot multiplier of the report FILE, 0.01 to 100")
      ->allow_extra_args(false);
  command.add_option(
          "--zone", options.zones,
          "FILE=ZONE: the time zone the report FILE is written in (as-written, UTC+H, UTC-H, ny-close, JST)")
      ->allow_extra_args(false);
  command.add_option("--display-zone", options.display_zone,
                    "the zone to show times in (as-written, the default, moves none)");
  command.add_option(
      "--capital", options.capital,
      "a group's starting capital: sum (the default), max or mean of its reports', or an amount");
  // Bound to text like the other single options: the parser accepts any value, and the range is
  // checked in stated_settings().
  command.add_option("--runs", options.runs, "Monte Carlo runs, 1 to 100000 (default 1000)");
  command.add_option("--skip", options.skip,
                    "the share of trades (days) each run leaves out, 0 to <1 (default 0)");
  command.add_option("--seed", options.seed, "the Monte Carlo's seed (default 1)");
  command.add_option("--ruin", options.ruin,
                    "the balance counted as ruin (default half the starting capital)");
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Tallyfold: combine MT4 and MT5 reports into one CSV file, one merged HTML report or one Excel workbook"};
  // Exactly one command has to be given. The dispatch below builds on this.
  app.require_subcommand(1);
  // "/path" is a report, not a Windows-style option.
  app.allow_windows_style_options(false);

  // The parser keeps references to these variables and fills them while parsing, so they have to
  // live in main() alongside it. This goes for the option structs further down as well.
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
  // Each of the two commands has its own options, so what is parsed for one can't reach the other.
  MergeOptions merge_options;
  add_settings_options(*merge, merge_options);
  merge->add_option("reports", merge_reports, "MT4 HTML reports, in order")->required();

  // The guide the window opens on F1, for the Windows installer's copy.
  std::string guide_output;
  CLI::App* guide = app.add_subcommand("guide", "Write the guide (Japanese HTML) the window opens on F1");
  guide->add_option("-o,--output", guide_output, "HTML file to write")->required();

  // The workbook takes the merge's settings.
  std::string xlsx_output;
  std::vector<std::string> xlsx_reports;
  CLI::App* xlsx =
      app.add_subcommand("xlsx", "Write the merged trades, every line and the statistics into one Excel workbook");
  xlsx->add_option("-o,--output", xlsx_output, "workbook to write (as given, no suffix added)")->required();
  MergeOptions xlsx_options;
  add_settings_options(*xlsx, xlsx_options);
  xlsx->add_option("reports", xlsx_reports, "MT4/MT5 reports, in order")->required();

  // Comes before anything is printed, the help included. The table's lines bring their own \r\n,
  // which a text-mode stream on Windows would turn into \r\r\n.
  tallyfold::app::set_binary_stdout();
  const std::vector<std::string> args = tallyfold::app::program_arguments(argc, argv);
  // Only borrows the strings of args, which is const and outlives the parse, so the pointers stay
  // valid. The parser takes the first entry as the program's name, not as an argument.
  std::vector<const char*> arg_pointers;
  for (const std::string& a : args) arg_pointers.push_back(a.c_str());
  try {
    app.parse(static_cast<int>(arg_pointers.size()), arg_pointers.data());
  } catch (const CLI::CallForHelp& e) {
    // CallForHelp is itself a kind of ParseError, so its handler has to stand first. Asking for
    // help is a success: exit() prints the text and returns 0.
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // Called for its message only. CLI11's own exit code is dropped in favour of 2, the status for
    // usage errors.
    app.exit(e);
    return 2;
  }

  // The work starts only after a complete parse. What is thrown from here on ends as one message
  // line and status 1, apart from a bad setting, which has its own handler.
  try {
    if (csv->parsed()) return run_csv(csv_output, csv_reports);
    if (table->parsed()) return run_table(table_report);
    if (guide->parsed()) {
      engine::write_file(guide_output, engine::build_guide_page());
      return 0;
    }
    // Patterns first, so that FILE=... names a report as listed.
    const bool workbook = xlsx->parsed();
    const std::vector<std::string> reports = cli::expand_report_arguments(workbook ? xlsx_reports : merge_reports);
    engine::MergeSettings settings;
    try {
      // Settings are checked before the reports are looked at, so with a bad value and a missing
      // file the value is reported first.
      settings = stated_settings(workbook ? xlsx_options : merge_options, reports);
    } catch (const BadSetting& e) {
      // Caught apart from the other errors because it is a usage error with status 2. An empty
      // report path throws a plain std::invalid_argument instead and ends with status 1.
      cli::write_message_line(std::string("tallyfold-cli: ") + e.what());
      return 2;
    }
    if (workbook) return run_xlsx(xlsx_output, reports, settings);
    return run_merge(merge_output, merge_template, merge_standalone, reports, settings);
  } catch (const std::bad_alloc&) {
    // Stands before the general handler, which would catch it as well, to give a plain wording in
    // place of the library's what() text.
    cli::write_message_line("tallyfold-cli: out of memory");
  } catch (const std::exception& e) {
    cli::write_message_line(std::string("tallyfold-cli: ") + e.what());
  }
  // Reached only after one of the two handlers above; each command that runs through returns on
  // its own.
  return 1;
}
