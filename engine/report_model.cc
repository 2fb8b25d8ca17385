// Computing the report model: one pass over the merged table puts every row
// into its currency group, then each group's figures are one pass over its
// rows.
#include "engine/report_model.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_map>

namespace tallyfold::engine {
namespace {

constexpr std::string_view kUnknownCurrency = "unknown";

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

// The last component of a path in either platform's form.
std::string file_name(std::string_view path) {
  std::size_t cut = path.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

// Runs of wins (net >= 0) and losses as they come.
class RunCounter {
 public:
  void add(double net) {
    const bool win = net >= 0;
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
    s.average_consecutive_wins = win_runs_ ? static_cast<double>(wins_) / static_cast<double>(win_runs_) : 0.0;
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
      if (richest_win_.count == 0 || r.money > richest_win_.money) richest_win_ = r;
    } else {
      ++loss_runs_;
      losses_ += r.count;
      if (r.count > longest_loss_.count || (r.count == longest_loss_.count && r.money < longest_loss_.money))
        longest_loss_ = r;
      if (deepest_loss_.count == 0 || r.money < deepest_loss_.money) deepest_loss_ = r;
    }
    current_ = TradeRun{};
  }

  TradeRun current_;
  bool current_win_ = true;
  TradeRun longest_win_, longest_loss_, richest_win_, deepest_loss_;
  std::size_t win_runs_ = 0, loss_runs_ = 0, wins_ = 0, losses_ = 0;
};

// The largest fall of a running sum below an earlier peak, the zero before
// the first value counting as a peak; the balance at that peak too.
class DrawdownTracker {
 public:
  void add(double running) {
    if (running > peak_) peak_ = running;
    if (peak_ - running > worst_) {
      worst_ = peak_ - running;
      peak_at_worst_ = peak_;
    }
  }
  double worst() const { return worst_; }
  double peak_at_worst() const { return peak_at_worst_; }

 private:
  double peak_ = 0.0, worst_ = 0.0, peak_at_worst_ = 0.0;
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

// The figures of one list of rows (a group's, or one report's within it).
// `direction(row)` gives "buy", "sell" or anything else.
template <class Direction>
TradeStatistics statistics_of(const std::vector<double>& nets, const std::vector<std::size_t>& rows,
                              const std::optional<double>& starting_capital, Direction&& direction) {
  TradeStatistics s;
  RunCounter runs;
  DrawdownTracker drawdown;
  double running = 0.0;
  for (std::size_t i = 0; i < nets.size(); ++i) {
    const double net = nets[i];
    ++s.trades;
    running += net;
    drawdown.add(running);
    runs.add(net);
    const bool win = net >= 0;
    if (win) {
      ++s.profit_trades;
      s.gross_profit += net;
      if (s.profit_trades == 1 || net > s.largest_profit) s.largest_profit = net;
    } else {
      ++s.loss_trades;
      s.gross_loss += net;
      if (s.loss_trades == 1 || net < s.largest_loss) s.largest_loss = net;
    }
    const std::string_view dir = direction(rows[i]);
    DirectionCount* side = dir == "buy" ? &s.long_trades : dir == "sell" ? &s.short_trades : nullptr;
    if (side != nullptr) {
      ++side->trades;
      if (win) ++side->won;
    }
  }
  s.net_profit = running;
  runs.finish(s);
  s.profit_factor = ratio(s.gross_profit, s.gross_loss);
  if (s.trades) s.expected_payoff = s.net_profit / static_cast<double>(s.trades);
  if (s.profit_trades) s.average_profit = s.gross_profit / static_cast<double>(s.profit_trades);
  if (s.loss_trades) s.average_loss = s.gross_loss / static_cast<double>(s.loss_trades);
  for (DirectionCount* side : {&s.long_trades, &s.short_trades})
    if (side->trades)
      side->won_percent = static_cast<double>(side->won) / static_cast<double>(side->trades) * 100.0;
  s.max_drawdown = drawdown.worst();
  if (s.max_drawdown > 0) {
    s.recovery_factor = finite_quotient(s.net_profit, s.max_drawdown);
    if (starting_capital) {
      double peak_balance = *starting_capital + drawdown.peak_at_worst();
      if (peak_balance > 0)
        if (std::optional<double> part = finite_quotient(s.max_drawdown, peak_balance);
            part && std::isfinite(*part * 100.0))
          s.max_drawdown_percent = *part * 100.0;
    }
  }
  return s;
}

}  // namespace

double net_of_row(const HistoryTable& table, std::size_t row) {
  double net = 0.0;
  for (std::string_view label : {"Profit", "Commission", "Swap", "Taxes"})
    net += number_or_zero(table.find(label), row);
  return net;
}

ReportModel build_report_model(const HistoryTable& table, const std::vector<ReportSource>& reports) {
  ReportModel model;

  // The currencies the reports state, in listed order.
  std::vector<std::string> stated;
  for (const ReportSource& r : reports)
    if (!r.info.currency.empty() && std::find(stated.begin(), stated.end(), r.info.currency) == stated.end())
      stated.push_back(r.info.currency);
  model.mixed_currencies = stated.size() >= 2;
  const std::string silent_group = stated.size() == 1 ? stated.front() : std::string(kUnknownCurrency);

  auto group_of_currency = [&](const std::string& currency) -> std::size_t {
    for (std::size_t g = 0; g < model.groups.size(); ++g)
      if (model.groups[g].currency == currency) return g;
    model.groups.emplace_back().currency = currency;
    return model.groups.size() - 1;
  };
  // Groups in the order of their first listed report; each report's line.
  std::unordered_map<std::string, std::pair<std::size_t, std::size_t>> report_at;  // path -> group, line
  for (const ReportSource& r : reports) {
    if (report_at.count(r.path)) continue;
    std::size_t g = group_of_currency(r.info.currency.empty() ? silent_group : r.info.currency);
    ReportLine& line = model.groups[g].reports.emplace_back();
    line.path = r.path;
    line.name = file_name(r.path);
    line.info = r.info;
    report_at.emplace(r.path, std::make_pair(g, model.groups[g].reports.size() - 1));
  }

  // Every row into its group (and report line).
  const std::size_t n = table.row_count();
  const Column* source = table.find("__source_file");
  std::vector<std::size_t> line_of_row(n, static_cast<std::size_t>(-1));
  for (std::size_t r = 0; r < n; ++r) {
    auto it = source ? report_at.find(std::string(text_of(source, r))) : report_at.end();
    if (it == report_at.end()) {
      model.groups[group_of_currency(silent_group)].rows.push_back(r);
    } else {
      model.groups[it->second.first].rows.push_back(r);
      line_of_row[r] = it->second.second;
    }
  }
  if (model.groups.empty()) model.groups.emplace_back().currency = silent_group;

  // A "swap open" trade's direction, from its report's info.
  std::unordered_map<std::string, std::unordered_map<std::string, std::string>> swap_directions;
  for (const ReportSource& r : reports)
    for (const auto& [ticket, direction] : r.info.swap_open_directions) swap_directions[r.path][ticket] = direction;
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

  const Column* profit = table.find("Profit");
  const Column* close = table.find("Close Time");
  for (CurrencyGroup& group : model.groups) {
    // Starting capital: known when every report of the group states one.
    if (!group.reports.empty()) {
      double sum = 0.0;
      bool known = true;
      for (const ReportLine& line : group.reports) {
        if (!line.info.starting_capital) known = false;
        else sum += *line.info.starting_capital;
      }
      // Capitals beyond the largest number add up to no capital an account holds.
      if (known && std::isfinite(sum)) group.starting_capital = sum;
    }

    std::vector<double> nets;
    nets.reserve(group.rows.size());
    for (std::size_t r : group.rows) {
      nets.push_back(net_of_row(table, r));
      group.total_profit += number_or_zero(profit, r);
    }
    group.stats = statistics_of(nets, group.rows, group.starting_capital, direction);

    // The curve, its deepest fall and the months.
    double running = 0.0, peak = 0.0, worst = 0.0;
    std::optional<std::size_t> peak_index;
    for (std::size_t i = 0; i < group.rows.size(); ++i) {
      running += nets[i];
      const auto* ts = close ? std::get_if<Timestamp>(&close->cells[group.rows[i]]) : nullptr;
      if (ts == nullptr) continue;
      group.curve.push_back({*ts, running});
      const std::size_t at = group.curve.size() - 1;
      if (running > peak) {
        peak = running;
        peak_index = at;
      }
      if (peak - running > worst) {
        worst = peak - running;
        group.deepest_drawdown = DrawdownMark{peak_index, at};
      }
      if (group.monthly.empty()) group.monthly.push_back({ts->year, {}, 0.0});
      // Years run from the first to the last close year, in order; a trade
      // closed in an earlier year than the last row (rows without order)
      // still finds its row.
      while (group.monthly.back().year < ts->year) group.monthly.push_back({group.monthly.back().year + 1, {}, 0.0});
      while (group.monthly.front().year > ts->year)
        group.monthly.insert(group.monthly.begin(), MonthlyRow{group.monthly.front().year - 1, {}, 0.0});
      MonthlyRow& year = group.monthly[static_cast<std::size_t>(ts->year - group.monthly.front().year)];
      std::optional<double>& month = year.months[static_cast<std::size_t>(ts->month - 1)];
      month = month.value_or(0.0) + nets[i];
      year.total += nets[i];
    }

    // Each report's own figures within the group.
    std::vector<std::vector<double>> own(group.reports.size());
    std::vector<std::vector<std::size_t>> own_rows(group.reports.size());
    for (std::size_t i = 0; i < group.rows.size(); ++i) {
      std::size_t l = line_of_row[group.rows[i]];
      if (l >= group.reports.size()) continue;
      own[l].push_back(nets[i]);
      own_rows[l].push_back(group.rows[i]);
    }
    for (std::size_t l = 0; l < group.reports.size(); ++l) {
      ReportLine& line = group.reports[l];
      TradeStatistics s = statistics_of(own[l], own_rows[l], line.info.starting_capital, direction);
      line.trades = s.trades;
      line.net_profit = s.net_profit;
      line.profit_factor = s.profit_factor;
      line.max_drawdown = s.max_drawdown;
    }
  }
  return model;
}

}  // namespace tallyfold::engine
