// Computing the report model: one pass over the merged table puts every row
// into its currency group, then each group's figures are one pass over its
// rows.
#include "engine/report_model.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/paths.hpp"
#include "engine/portfolio.hpp"
#include "engine/value_format.hpp"

namespace tallyfold::engine {
namespace {

// Names the group for reports without a currency when the listed reports state none at all, or two
// or more different ones.
constexpr std::string_view kUnknownCurrency = "unknown";

// An absent column and a cell that holds something other than a number both count 0, so callers
// can sum without checks. `row` must lie within the column; it isn't checked here.
double number_or_zero(const Column* column, std::size_t row) {
  if (column == nullptr) return 0.0;
  const auto* v = std::get_if<double>(&column->cells[row]);
  return v != nullptr ? *v : 0.0;
}

// A text cell's text, viewed where the table holds it; empty for any other cell.
std::string_view text_of(const Column* column, std::size_t row) {
  if (column == nullptr) return {};
  const auto* v = std::get_if<std::string>(&column->cells[row]);
  return v != nullptr ? std::string_view(*v) : std::string_view();
}

// An "Item" cell as the summary names it: a text as it is, a number in its
// shortest exact form, a timestamp to the minute.
std::string symbol_text(const Cell& cell) {
  if (const auto* number = std::get_if<double>(&cell)) return format_shortest(*number);
  if (const auto* ts = std::get_if<Timestamp>(&cell)) return format_timestamp_minutes(*ts);
  const auto* text = std::get_if<std::string>(&cell);
  return text != nullptr ? *text : std::string();
}

// The last component of a path in either platform's form.
std::string file_name(std::string_view path) {
  // Both separators are searched whatever the platform, so "a\b/c.htm" gives "c.htm". A path
  // without a separator comes back whole, and one that ends in a separator gives an empty name.
  std::size_t cut = path.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

// Runs of wins (net >= 0) and losses as they come.
class RunCounter {
 public:
  void add(double net, bool win) {
    if (current_.count > 0 && win != current_win_) close_run();
    current_win_ = win;
    ++current_.count;
    current_.money += net;
  }

  void finish(TradeStatistics& s) {
    close_run();
    s.max_consecutive_wins = longest_win_;
    s.max_consecutive_losses = longest_loss_;
    s.maximal_consecutive_profit = richest_win_;
    s.maximal_consecutive_loss = deepest_loss_;
    s.average_consecutive_wins =
        win_runs_ ? static_cast<double>(wins_) / static_cast<double>(win_runs_) : 0.0;
    s.average_consecutive_losses =
        loss_runs_ ? static_cast<double>(losses_) / static_cast<double>(loss_runs_) : 0.0;
  }

 private:
  void close_run() {
    if (current_.count == 0) return;
    const TradeRun& r = current_;
    if (current_win_) {
      ++win_runs_;
      wins_ += r.count;
      if (r.count > longest_win_.count || (r.count == longest_win_.count && r.money > longest_win_.money))
        longest_win_ = r;
      // A count of 0 means no winning run is stored yet. Without that test a first run whose nets
      // are all zero would not be recorded, since its money doesn't exceed the initial 0.
      if (richest_win_.count == 0 || r.money > richest_win_.money) richest_win_ = r;
    } else {
      ++loss_runs_;
      losses_ += r.count;
      if (r.count > longest_loss_.count || (r.count == longest_loss_.count && r.money < longest_loss_.money))
        longest_loss_ = r;
      if (deepest_loss_.count == 0 || r.money < deepest_loss_.money) deepest_loss_ = r;
    }
    // `r` refers to `current_`, so this reset has to follow the last use of `r`.
    current_ = TradeRun{};
  }

  TradeRun current_;
  // Has a meaning only while `current_.count` is above 0; the initial value is never compared.
  bool current_win_ = true;
  TradeRun longest_win_, longest_loss_, richest_win_, deepest_loss_;
  std::size_t win_runs_ = 0, loss_runs_ = 0, wins_ = 0, losses_ = 0;
};

// The largest fall of a running sum below an earlier peak, the zero before
// the first value counting as a peak; the first of equal falls. Where it
// lies too: the indexes of the values at its peak (none for the zero) and
// at its lowest point, and the running sum at both.
class DrawdownTracker {
 public:
  void add(double running, std::size_t index) {
    if (running > peak_) {
      peak_ = running;
      peak_index_ = index;
    }
    if (peak_ - running > worst_) {
      worst_ = peak_ - running;
      mark_ = {peak_index_, index, peak_, running};
    }
  }
  double worst() const { return worst_; }
  // Indexes as given to add().
  const DrawdownMark& mark() const { return mark_; }

 private:
  double peak_ = 0.0, worst_ = 0.0;
  std::optional<std::size_t> peak_index_;
  DrawdownMark mark_;
};

// A quotient of two amounts, when it is a number: one divided by a tiny one
// can pass the largest number, and no figure is shown as "inf".
std::optional<double> finite_quotient(double a, double b) {
  const double q = a / b;
  if (std::isfinite(q)) return q;
  return std::nullopt;
}

std::optional<double> ratio(double gross_profit, double gross_loss) {
  if (gross_loss < 0) return finite_quotient(gross_profit, -gross_loss);
  return std::nullopt;
}

// One trade as the figures count it: its net, its net as the report
// prints it (the same but for an MT4 tester's rounded profits), whether it
// won (by the printed amount: a loss of a cent may leave the rounded balance
// where it was), its row.
struct Trade {
  double net = 0.0;
  double printed = 0.0;
  bool win = true;
  std::size_t row = 0;
};

// k of n in percent; 0 when n is 0.
double percent_of(std::size_t k, std::size_t n) {
  return n ? static_cast<double>(k) / static_cast<double>(n) * 100.0 : 0.0;
}

// The figures of one list of trades in closing sequence (a group's, or one
// report's within it). `direction(row)` gives "buy", "sell" or anything
// else. `drawdown` is left with where the maximum drawdown lies, as indexes
// into `trades`.
template <class Direction>
TradeStatistics statistics_of(const std::vector<Trade>& trades, const std::optional<double>& starting_capital,
                              Direction&& direction, DrawdownTracker& drawdown) {
  TradeStatistics s;
  RunCounter runs;
  double running = 0.0;
  for (const Trade& t : trades) {
    const double net = t.net;
    drawdown.add(running += net, s.trades);
    ++s.trades;
    runs.add(net, t.win);
    if (t.win) {
      ++s.profit_trades;
      s.gross_profit += net;
      if (s.profit_trades == 1 || t.printed > s.largest_profit) s.largest_profit = t.printed;
    } else {
      ++s.loss_trades;
      s.gross_loss += net;
      if (s.loss_trades == 1 || t.printed < s.largest_loss) s.largest_loss = t.printed;
    }
    const std::string_view dir = direction(t.row);
    DirectionCount* side = dir == "buy" ? &s.long_trades : dir == "sell" ? &s.short_trades : nullptr;
    if (side != nullptr) {
      ++side->trades;
      if (t.win) ++side->won;
    }
  }
  s.net_profit = running;
  runs.finish(s);
  s.profit_factor = ratio(s.gross_profit, s.gross_loss);
  if (s.trades) s.expected_payoff = s.net_profit / static_cast<double>(s.trades);
  if (s.profit_trades) s.average_profit = s.gross_profit / static_cast<double>(s.profit_trades);
  if (s.loss_trades) s.average_loss = s.gross_loss / static_cast<double>(s.loss_trades);
  s.profit_percent = percent_of(s.profit_trades, s.trades);
  s.loss_percent = percent_of(s.loss_trades, s.trades);
  for (DirectionCount* side : {&s.long_trades, &s.short_trades})
    side->won_percent = percent_of(side->won, side->trades);
  s.max_drawdown = drawdown.worst();
  if (s.max_drawdown > 0) {
    s.recovery_factor = finite_quotient(s.net_profit, s.max_drawdown);
    if (starting_capital) {
      double peak_balance = *starting_capital + drawdown.mark().peak_value;
      if (peak_balance > 0)
        if (std::optional<double> part = finite_quotient(s.max_drawdown, peak_balance);
            part && std::isfinite(*part * 100.0))
          s.max_drawdown_percent = *part * 100.0;
    }
  }
  return s;
}

// Sort key of a close time: calendar order, a missing time after all.
std::uint64_t close_key(const Column* close, std::size_t row) {
  const auto* t = close ? std::get_if<Timestamp>(&close->cells[row]) : nullptr;
  if (t == nullptr) return UINT64_MAX;
  return (static_cast<std::uint64_t>(static_cast<std::uint16_t>(t->year)) << 40) |
         (static_cast<std::uint64_t>(t->month) << 32) | (static_cast<std::uint64_t>(t->day) << 24) |
         (static_cast<std::uint64_t>(t->hour) << 16) | (static_cast<std::uint64_t>(t->minute) << 8) |
         static_cast<std::uint64_t>(t->second);
}

}  // namespace
// The decimals of a price's shortest text (1.12593: 5; 146.7: 1), at most 10.
int decimals_of(double price) {
  char text[64];
  auto [end, ec] = std::to_chars(text, text + sizeof text, price, std::chars_format::fixed);
  if (ec != std::errc()) return 0;
  const char* point = std::find(text, end, '.');
  return point == end ? 0 : static_cast<int>(std::min<std::ptrdiff_t>(end - point - 1, 10));
}

// Each symbol's price digits (ReportModel::price_digits).
std::map<std::string, int, std::less<>> price_digits(const HistoryTable& table) {
  std::map<std::string, int, std::less<>> digits;
  const Column* item = table.find("Item");
  const Column* prices[] = {table.find("Open Price"), table.find("Close Price")};
  for (std::size_t r = 0; r < table.row_count(); ++r) {
    int most = -1;
    for (const Column* price : prices)
      if (const auto* p = price ? std::get_if<double>(&price->cells[r]) : nullptr; p && std::isfinite(*p))
        most = std::max(most, decimals_of(*p));
    if (most < 0) continue;
    std::string symbol = item ? symbol_text(item->cells[r]) : std::string();
    auto found = digits.find(symbol);
    if (found == digits.end())
      digits.emplace(std::move(symbol), most);
    else
      found->second = std::max(found->second, most);
  }
  return digits;
}


std::string currency_label(std::string_view currency) {
  return currency == kUnknownCurrency ? std::string("通貨不明") : std::string(currency);
}

std::optional<std::vector<SymbolTotal>> symbol_totals(const HistoryTable& table,
                                                      const std::vector<std::size_t>& rows) {
  const Column* item = table.find("Item");
  const Column* profit = table.find("Profit");
  if (rows.empty() || !item || !profit) return std::nullopt;
  std::vector<SymbolTotal> lines;  // in order of first appearance
  std::unordered_map<std::string, std::size_t> index;
  for (std::size_t r : rows) {
    const Cell& cell = item->cells[r];
    if (is_missing(cell)) continue;
    std::string symbol = symbol_text(cell);
    auto [it, added] = index.emplace(symbol, lines.size());
    if (added) lines.emplace_back().symbol = std::move(symbol);
    SymbolTotal& line = lines[it->second];
    if (const auto* p = std::get_if<double>(&profit->cells[r])) {
      ++line.count;
      line.sum += *p;
    }
  }
  for (SymbolTotal& line : lines)
    if (line.count) line.average = line.sum / static_cast<double>(line.count);
  // Equal sums keep first appearance; a NaN sum (only from overflowing sums)
  // goes last.
  std::stable_sort(lines.begin(), lines.end(), [](const SymbolTotal& a, const SymbolTotal& b) {
    if (std::isnan(a.sum) || std::isnan(b.sum)) return !std::isnan(a.sum) && std::isnan(b.sum);
    return a.sum > b.sum;
  });
  return lines;
}

double net_of_row(const HistoryTable& table, std::size_t row) {
  double net = 0.0;
  // Costs are stored with their sign and simply added: Profit 12, Commission -1.5, Swap -0.5 and
  // no Taxes column give 10.
  for (std::string_view label : {"Profit", "Commission", "Swap", "Taxes"})
    net += number_or_zero(table.find(label), row);
  return net;
}

ReportModel build_report_model(const HistoryTable& table, const std::vector<ReportSource>& reports,
                               const MergeSettings& settings) {
  ReportModel model;
  constexpr std::size_t kNoLine = static_cast<std::size_t>(-1);

  // One line per listed report, in listed order, with the currency it
  // states (or the user stated for it).
  std::vector<const ReportSource*> source_of_line;
  std::unordered_map<std::string, std::size_t> line_of_path;
  for (const ReportSource& r : reports) {
    if (!line_of_path.emplace(r.path, model.reports.size()).second) continue;
    ReportLine& line = model.reports.emplace_back();
    line.path = r.path;
    line.name = file_name(r.path);
    line.info = r.info;
    line.rows_read = r.rows_read;
    line.info.balance_nets = {};  // per-row figures, counted below
    line.currency = r.info.currency.empty() ? std::string(kUnknownCurrency) : r.info.currency;
    source_of_line.push_back(&r);
  }

  // Each row's report line and its place in that report.
  const std::size_t n = table.row_count();
  const Column* source = table.find("__source_file");
  const Column* place = table.find("__source_row");
  std::vector<std::size_t> line_of_row(n, kNoLine);
  std::vector<std::size_t> place_of_row(n);
  for (std::size_t r = 0; r < n; ++r) {
    place_of_row[r] = r;
    if (source == nullptr) continue;
    auto it = line_of_path.find(std::string(text_of(source, r)));
    if (it == line_of_path.end()) continue;
    line_of_row[r] = it->second;
    if (const auto* p = place ? std::get_if<double>(&place->cells[r]) : nullptr; p && *p >= 0)
      place_of_row[r] = static_cast<std::size_t>(*p);
  }

  // The closing sequence: by close time; trades closed at the same time in
  // the order their reports list them, reports in listed order; missing
  // close times last.
  const Column* close = table.find("Close Time");
  std::vector<std::size_t> sequence(n);
  {
    struct Key {
      std::uint64_t close;
      std::size_t line, place;
    };
    std::vector<Key> keys(n);
    for (std::size_t r = 0; r < n; ++r) {
      sequence[r] = r;
      keys[r] = {close_key(close, r), line_of_row[r], place_of_row[r]};
    }
    std::stable_sort(sequence.begin(), sequence.end(), [&](std::size_t a, std::size_t b) {
      const Key &x = keys[a], &y = keys[b];
      if (x.close != y.close) return x.close < y.close;
      if (x.line != y.line) return x.line < y.line;
      return x.place < y.place;
    });
  }

  // Groups in the order of the first listed report with trades in each;
  // rows of no listed report in "unknown". A report without trades forms
  // no group.
  auto group_of_currency = [&](std::string_view currency) -> std::size_t {
    for (std::size_t g = 0; g < model.groups.size(); ++g)
      if (model.groups[g].currency == currency) return g;
    model.groups.emplace_back().currency = std::string(currency);
    return model.groups.size() - 1;
  };
  std::vector<std::size_t> rows_of_line(model.reports.size(), 0);
  bool unlisted_rows = false;
  for (std::size_t r = 0; r < n; ++r) {
    if (line_of_row[r] == kNoLine)
      unlisted_rows = true;
    else
      ++rows_of_line[line_of_row[r]];
  }
  std::vector<std::size_t> group_of_line(model.reports.size(), kNoLine);
  for (std::size_t l = 0; l < model.reports.size(); ++l)
    if (rows_of_line[l] > 0) group_of_line[l] = group_of_currency(model.reports[l].currency);
  if (unlisted_rows) group_of_currency(kUnknownCurrency);
  if (model.groups.empty())
    model.groups.emplace_back().currency =
        model.reports.empty() ? std::string(kUnknownCurrency) : model.reports.front().currency;
  for (std::size_t l = 0; l < model.reports.size(); ++l)
    if (group_of_line[l] == kNoLine)
      for (std::size_t g = 0; g < model.groups.size(); ++g)
        if (model.groups[g].currency == model.reports[l].currency) group_of_line[l] = g;
  std::vector<std::size_t> group_of_row(n);
  for (std::size_t r = 0; r < n; ++r) {
    group_of_row[r] =
        line_of_row[r] == kNoLine ? group_of_currency(kUnknownCurrency) : group_of_line[line_of_row[r]];
    model.groups[group_of_row[r]].rows.push_back(r);
  }
  model.mixed_currencies = model.groups.size() >= 2;
  for (std::size_t l = 0; l < model.reports.size(); ++l)
    if (rows_of_line[l] > 0 && source_of_line[l]->info.currency.empty())
      model.without_currency.push_back(model.reports[l].name);

  // A "swap open" trade's direction, from its report's info.
  std::unordered_map<std::string, std::unordered_map<std::string, std::string>> swap_directions;
  for (const ReportSource& r : reports)
    for (const auto& [ticket, direction] : r.info.swap_open_directions)
      swap_directions[r.path][ticket] = direction;
  const Column* type = table.find("Type");
  const Column* ticket = table.find("Ticket");
  auto direction = [&](std::size_t row) -> std::string_view {
    std::string_view t = text_of(type, row);
    if (t != "swap open" || source == nullptr) return t;
    auto report = swap_directions.find(std::string(text_of(source, row)));
    if (report == swap_directions.end()) return t;
    auto found = report->second.find(std::string(text_of(ticket, row)));
    return found == report->second.end() ? t : std::string_view(found->second);
  };

  // Each trade's net: a tester report's from its running balance, else the
  // row's; whether it won, from the amounts as the report prints them.
  auto trade_of = [&](std::size_t r) {
    Trade t;
    t.row = r;
    t.net = t.printed = net_of_row(table, r);
    t.win = t.printed >= 0;
    if (const std::size_t l = line_of_row[r]; l != kNoLine) {
      const std::vector<double>& exact = source_of_line[l]->info.balance_nets;
      if (place_of_row[r] < exact.size()) t.net = exact[place_of_row[r]];
    }
    return t;
  };
  std::vector<std::vector<Trade>> trades_of_group(model.groups.size()), trades_of_line(model.reports.size());
  std::vector<double> running_of_group(model.groups.size(), 0.0);
  model.sequence.reserve(n);
  for (std::size_t r : sequence) {
    Trade t = trade_of(r);
    trades_of_group[group_of_row[r]].push_back(t);
    if (line_of_row[r] != kNoLine) trades_of_line[line_of_row[r]].push_back(t);
    SequencedTrade& s = model.sequence.emplace_back();
    s.row = r;
    s.group = group_of_row[r];
    if (line_of_row[r] != kNoLine) s.report = line_of_row[r];
    s.net = t.net;
    s.running = running_of_group[s.group] += t.net;
  }

  // The portfolio's view of a trade: its net, size and times, and its
  // report's place among the reports of its group.
  const Column* open = table.find("Open Time");
  const Column* size = table.find("Size");
  std::vector<std::size_t> place_in_group(model.reports.size(), kNoLine);
  {
    std::vector<std::size_t> reports_in_group(model.groups.size(), 0);
    for (std::size_t l = 0; l < model.reports.size(); ++l)
      if (group_of_line[l] != kNoLine) place_in_group[l] = reports_in_group[group_of_line[l]]++;
  }
  auto time_at = [](const Column* column, std::size_t row) -> std::optional<Timestamp> {
    const auto* t = column ? std::get_if<Timestamp>(&column->cells[row]) : nullptr;
    if (t == nullptr) return std::nullopt;
    return *t;
  };
  auto portfolio_trades = [&](const std::vector<Trade>& trades) {
    std::vector<PortfolioTrade> out;
    out.reserve(trades.size());
    for (const Trade& t : trades) {
      PortfolioTrade& p = out.emplace_back();
      p.net = t.net;
      p.size = number_or_zero(size, t.row);
      p.open = time_at(open, t.row);
      p.close = time_at(close, t.row);
      const std::size_t l = line_of_row[t.row];
      p.report = l == kNoLine ? static_cast<std::size_t>(-1) : place_in_group[l];
    }
    return out;
  };
  auto setting_of = [&](const std::string& path) -> const ReportSetting* {
    for (const ReportSetting& setting : settings.reports)
      if (normalize_path(setting.path) == path) return &setting;
    return nullptr;
  };

  // Each report's own figures.
  for (std::size_t l = 0; l < model.reports.size(); ++l) {
    ReportLine& line = model.reports[l];
    DrawdownTracker drawdown;
    TradeStatistics s = statistics_of(trades_of_line[l], line.info.starting_capital, direction, drawdown);
    line.trades = s.trades;
    if (line.rows_read > line.trades) line.duplicates = line.rows_read - line.trades;
    line.net_profit = s.net_profit;
    line.profit_factor = s.profit_factor;
    line.max_drawdown = s.max_drawdown;
    if (const ReportSetting* setting = setting_of(line.path)) {
      line.scale = setting->scale;
      line.zone = setting->zone;
    }
    double running = 0.0;
    for (const Trade& t : trades_of_line[l]) {
      running += t.net;
      if (const std::optional<Timestamp> ts = time_at(close, t.row)) line.curve.push_back({*ts, running});
    }
    const std::vector<PortfolioTrade> own = portfolio_trades(trades_of_line[l]);
    line.ratios = risk_ratios(own, line.info.starting_capital, s.max_drawdown_percent);
    line.concurrency = concurrency_of(own);
  }

  if (const Column* cum = table.find("Cum Profit"); cum && n > 0) {
    const auto* v = std::get_if<double>(&cum->cells.back());
    model.final_cum_profit = v ? *v : std::nan("");
  }

  const Column* profit = table.find("Profit");
  for (std::size_t gi = 0; gi < model.groups.size(); ++gi) {
  model.price_digits = price_digits(table);
    CurrencyGroup& group = model.groups[gi];
    for (std::size_t l = 0; l < model.reports.size(); ++l)
      if (group_of_line[l] == gi) group.reports.push_back(model.reports[l]);
    // Starting capital: as the capital mode finds it from the reports' own
    // (by default their sum, known when every report of the group states one).
    {
      std::vector<std::optional<double>> capitals;
      for (const ReportLine& line : group.reports) capitals.push_back(line.info.starting_capital);
      group.starting_capital = group_capital(capitals, settings.capital_mode, settings.capital);
    }
    for (std::size_t r : group.rows) group.total_profit += number_or_zero(profit, r);

    const std::vector<Trade>& trades = trades_of_group[gi];
    DrawdownTracker drawdown;
    group.stats = statistics_of(trades, group.starting_capital, direction, drawdown);
    const DrawdownMark& fall = drawdown.mark();

    // The curve, where the drawdown lies on it, and the months.
    double running = 0.0;
    std::optional<std::size_t> peak_at, trough_at;
    std::unordered_map<int, std::size_t> year_row;  // year -> its row in group.monthly
    for (std::size_t k = 0; k < trades.size(); ++k) {
      const Trade& t = trades[k];
      running += t.net;
      const auto* ts = close ? std::get_if<Timestamp>(&close->cells[t.row]) : nullptr;
      if (ts == nullptr) continue;
      group.curve.push_back({*ts, running});
      const std::size_t at = group.curve.size() - 1;
      if (fall.peak == k) peak_at = at;
      if (fall.trough == k) trough_at = at;
      // A row for each year that holds a trade; the rows are put in year
      // order below.
      auto [row, added] = year_row.emplace(ts->year, group.monthly.size());
      if (added) group.monthly.push_back({ts->year, {}, 0.0});
      MonthlyRow& year = group.monthly[row->second];
      std::optional<double>& month = year.months[static_cast<std::size_t>(ts->month - 1)];
      month = month.value_or(0.0) + t.net;
      year.total += t.net;
    }
    std::sort(group.monthly.begin(), group.monthly.end(),
              [](const MonthlyRow& a, const MonthlyRow& b) { return a.year < b.year; });
    // Trades without a close time come last: a peak or lowest point among
    // them is placed at the curve's end.
    if (group.stats.max_drawdown > 0 && !group.curve.empty()) {
      const std::size_t end = group.curve.size() - 1;
      DrawdownMark& mark = group.deepest_drawdown.emplace(fall);
      if (fall.peak) mark.peak = peak_at.value_or(end);
      mark.trough = trough_at.value_or(end);
    }
    group.symbols = symbol_totals(table, group.rows);

    // The portfolio figures.
    Portfolio& folio = group.portfolio;
    folio.capital = group.starting_capital;
    const std::vector<PortfolioTrade> all = portfolio_trades(trades);
    folio.correlation = correlation_matrix(all, group.reports.size());
    folio.ratios = risk_ratios(all, folio.capital, group.stats.max_drawdown_percent);
    folio.concurrency = concurrency_of(all);
    std::vector<double> nets(trades.size());
    std::vector<std::size_t> each_trade(trades.size());
    for (std::size_t k = 0; k < trades.size(); ++k) {
      nets[k] = trades[k].net;
      each_trade[k] = k + 1;
    }
    folio.monte_carlo = monte_carlo(nets, each_trade, folio.capital, settings.monte_carlo);
    folio.monte_carlo_days = monte_carlo(nets, day_units(all), folio.capital, settings.monte_carlo);
  }
  return model;
}

}  // namespace tallyfold::engine
