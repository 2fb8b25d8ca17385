// The portfolio figures: capital, correlation, risk ratios, positions at
// once and the Monte Carlo. Days are counted from 1970-01-01 on the
// timestamps as the model holds them (the display zone applied).
//
// The Monte Carlo draws its numbers with its own generator and its own
// reduction to a range (no standard distribution, whose results differ
// between standard libraries), one stream per run seeded from the seed and
// the run's index, so that the runs can be shared among threads in any way
// and still give the same tables on every build.
#include "engine/portfolio.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <thread>
#include <utility>
#include <vector>

namespace tallyfold::engine {
namespace {

std::int64_t day_of(const Timestamp& t) { return days_from_civil(t.year, t.month, t.day); }

// Net per close date (days since 1970-01-01), in date order.
using DailySeries = std::vector<std::pair<std::int64_t, double>>;

// The daily net of the trades with a close time.
DailySeries daily_net(const std::vector<PortfolioTrade>& trades) {
  DailySeries days;
  for (const PortfolioTrade& t : trades)
    if (t.close) days.emplace_back(day_of(*t.close), t.net);
  // Stable: a day's nets are added in the trades' order.
  std::stable_sort(days.begin(), days.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  DailySeries out;
  for (const auto& [day, net] : days) {
    if (!out.empty() && out.back().first == day)
      out.back().second += net;
    else
      out.emplace_back(day, net);
  }
  return out;
}

// Pearson's correlation of two daily series over their common span.
std::optional<double> correlation_of(const DailySeries& a, const DailySeries& b) {
  if (a.empty() || b.empty()) return std::nullopt;
  const std::int64_t from = std::max(a.front().first, b.front().first);
  const std::int64_t to = std::min(a.back().first, b.back().first);
  std::vector<std::pair<double, double>> pairs;
  std::size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    const std::int64_t da = i < a.size() ? a[i].first : std::numeric_limits<std::int64_t>::max();
    const std::int64_t db = j < b.size() ? b[j].first : std::numeric_limits<std::int64_t>::max();
    const std::int64_t day = std::min(da, db);
    double x = 0.0, y = 0.0;
    if (da == day) x = a[i++].second;
    if (db == day) y = b[j++].second;
    if (day >= from && day <= to) pairs.emplace_back(x, y);
  }
  if (pairs.size() < kMinCorrelationDays) return std::nullopt;
  const double n = static_cast<double>(pairs.size());
  double mx = 0.0, my = 0.0;
  for (const auto& [x, y] : pairs) mx += x, my += y;
  mx /= n;
  my /= n;
  double sxx = 0.0, syy = 0.0, sxy = 0.0;
  for (const auto& [x, y] : pairs) {
    sxx += (x - mx) * (x - mx);
    syy += (y - my) * (y - my);
    sxy += (x - mx) * (y - my);
  }
  if (!(sxx > 0.0) || !(syy > 0.0)) return std::nullopt;
  const double r = sxy / std::sqrt(sxx * syy);
  if (!std::isfinite(r)) return std::nullopt;
  return std::clamp(r, -1.0, 1.0);
}

// splitmix64: the step of each run's stream, and the mixing of the seed
// with the run's index into its start.
std::uint64_t mix(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

class RunStream {
 public:
  RunStream(std::uint64_t seed, std::uint64_t run) : state_(mix(seed) ^ mix(run + 0x9e3779b97f4a7c15ULL)) {}
  std::uint64_t next() { return mix(state_ += 0x9e3779b97f4a7c15ULL); }
  // A number in [0, bound) without bias (Lemire's multiply and reject).
  std::uint64_t below(std::uint64_t bound) {
    const std::uint64_t threshold = (0 - bound) % bound;
    for (;;) {
      const unsigned __int128 m = static_cast<unsigned __int128>(next()) * bound;
      if (static_cast<std::uint64_t>(m) >= threshold) return static_cast<std::uint64_t>(m >> 64);
    }
  }
  // A number in [0, 1) with 53 random bits.
  double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

 private:
  std::uint64_t state_;
};

// One run's figures.
struct RunResult {
  double net = 0.0, drawdown = 0.0, drawdown_percent = 0.0;
  bool ruined = false;
};

constexpr int kShares[] = {50, 90, 95, 99};

Percentiles percentiles_of(std::vector<double>& values, bool from_top) {
  return {nearest_rank(values, kShares[0], from_top), nearest_rank(values, kShares[1], from_top),
          nearest_rank(values, kShares[2], from_top), nearest_rank(values, kShares[3], from_top)};
}

}  // namespace

std::optional<double> group_capital(const std::vector<std::optional<double>>& capitals, CapitalMode mode,
                                    std::optional<double> stated) {
  if (mode == CapitalMode::stated) return stated;
  if (capitals.empty()) return std::nullopt;
  double sum = 0.0, largest = -std::numeric_limits<double>::infinity();
  for (const std::optional<double>& c : capitals) {
    if (!c) return std::nullopt;
    sum += *c;
    largest = std::max(largest, *c);
  }
  double capital = mode == CapitalMode::max    ? largest
                   : mode == CapitalMode::mean ? sum / static_cast<double>(capitals.size())
                                               : sum;
  // Capitals beyond the largest number add up to no capital an account holds.
  if (!std::isfinite(capital)) return std::nullopt;
  return capital;
}

std::vector<std::vector<std::optional<double>>> correlation_matrix(const std::vector<PortfolioTrade>& trades,
                                                                   std::size_t reports) {
  std::vector<DailySeries> series(reports);
  {
    std::vector<std::vector<PortfolioTrade>> of_report(reports);
    for (const PortfolioTrade& t : trades)
      if (t.report < reports) of_report[t.report].push_back(t);
    for (std::size_t i = 0; i < reports; ++i) series[i] = daily_net(of_report[i]);
  }
  std::vector<std::vector<std::optional<double>>> matrix(reports,
                                                         std::vector<std::optional<double>>(reports));
  for (std::size_t i = 0; i < reports; ++i) {
    matrix[i][i] = 1.0;
    for (std::size_t j = i + 1; j < reports; ++j)
      matrix[i][j] = matrix[j][i] = correlation_of(series[i], series[j]);
  }
  return matrix;
}

RiskRatios risk_ratios(const std::vector<PortfolioTrade>& trades, std::optional<double> capital,
                       std::optional<double> max_drawdown_percent) {
  RiskRatios ratios;
  if (!capital || !(*capital > 0.0)) return ratios;
  DailySeries days = daily_net(trades);
  if (days.empty()) return ratios;
  double net = 0.0;
  for (const auto& day : days) net += day.second;
  for (const PortfolioTrade& t : trades)
    if (!t.close) net += t.net;  // counts in the final balance, not on a day

  // CAGR over the calendar days between the first and the last close date.
  const std::int64_t span = days.back().first - days.front().first;
  const double final_balance = *capital + net;
  if (span > 0 && final_balance > 0.0) {
    const double cagr = std::pow(final_balance / *capital, 365.25 / static_cast<double>(span)) - 1.0;
    if (std::isfinite(cagr)) ratios.cagr = cagr;
  }
  if (ratios.cagr && max_drawdown_percent && *max_drawdown_percent > 0.0)
    if (const double calmar = *ratios.cagr / (*max_drawdown_percent / 100.0); std::isfinite(calmar))
      ratios.calmar = calmar;

  // Daily returns over the weekdays, a weekend's net on the Friday before.
  auto weekday_of_day = [](std::int64_t day) {
    const int w = weekday_of(day);
    return w == 6 ? day - 1 : w == 0 ? day - 2 : day;
  };
  const std::int64_t first = weekday_of_day(days.front().first), last = weekday_of_day(days.back().first);
  std::vector<double> returns;
  double before = *capital;
  std::size_t k = 0;
  bool defined = true;
  for (std::int64_t day = first; day <= last; ++day) {
    if (weekday_of(day) == 0 || weekday_of(day) == 6) continue;
    double today = 0.0;
    while (k < days.size() && weekday_of_day(days[k].first) == day) today += days[k++].second;
    if (!(before > 0.0)) defined = false;
    returns.push_back(today / before);
    before += today;
  }
  if (!defined) return ratios;
  const double n = static_cast<double>(returns.size());
  double mean = 0.0;
  for (double r : returns) mean += r;
  mean /= n;
  double squares = 0.0, downside = 0.0;
  for (double r : returns) {
    squares += (r - mean) * (r - mean);
    if (r < 0) downside += r * r;
  }
  const double annual = std::sqrt(252.0);
  if (returns.size() >= 2 && squares > 0.0)
    if (const double sharpe = mean / std::sqrt(squares / (n - 1.0)) * annual; std::isfinite(sharpe))
      ratios.sharpe = sharpe;
  if (downside > 0.0)
    if (const double sortino = mean / std::sqrt(downside / n) * annual; std::isfinite(sortino))
      ratios.sortino = sortino;
  return ratios;
}

Concurrency concurrency_of(const std::vector<PortfolioTrade>& trades) {
  struct Event {
    std::int64_t at;
    bool opens;  // closes come first at the same moment
    double size;
    Timestamp time;
  };
  std::vector<Event> events;
  for (const PortfolioTrade& t : trades) {
    if (!t.open || !t.close) continue;
    const std::int64_t open = seconds_of(*t.open), close = seconds_of(*t.close);
    if (close <= open) continue;
    events.push_back({open, true, t.size, *t.open});
    events.push_back({close, false, t.size, *t.close});
  }
  std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
    return a.at != b.at ? a.at < b.at : (!a.opens && b.opens);
  });
  Concurrency c;
  std::size_t open = 0;
  double size = 0.0;
  for (std::size_t i = 0; i < events.size();) {
    const std::int64_t at = events[i].at;
    const Timestamp time = events[i].time;
    for (; i < events.size() && events[i].at == at; ++i) {
      if (events[i].opens) {
        ++open;
        size += events[i].size;
      } else {
        --open;
        size -= events[i].size;
      }
    }
    if (open == 0) size = 0.0;  // no drift of rounding carried past a moment with nothing open
    if (open > c.max_trades) {
      c.max_trades = open;
      c.max_trades_at = time;
    }
    if (size > c.max_size) {
      c.max_size = size;
      c.max_size_at = time;
    }
  }
  return c;
}

std::vector<std::size_t> day_units(const std::vector<PortfolioTrade>& trades) {
  std::vector<std::size_t> ends;
  for (std::size_t i = 0; i < trades.size(); ++i) {
    const bool same_day = i + 1 < trades.size() && trades[i].close && trades[i + 1].close &&
                          day_of(*trades[i].close) == day_of(*trades[i + 1].close);
    if (!same_day) ends.push_back(i + 1);
  }
  return ends;
}

double nearest_rank(std::vector<double>& values, int percent, bool from_top) {
  if (values.empty()) return 0.0;
  const std::size_t n = values.size();
  const std::size_t share = static_cast<std::size_t>(from_top ? 100 - percent : percent);
  std::size_t rank = (share * n + 99) / 100;  // ceil(share x n / 100), 1-based
  rank = std::clamp<std::size_t>(rank, 1, n);
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(rank - 1), values.end());
  return values[rank - 1];
}

MonteCarlo monte_carlo(const std::vector<double>& nets, const std::vector<std::size_t>& unit_ends,
                       std::optional<double> capital, const MonteCarloSettings& settings, unsigned threads) {
  MonteCarlo mc;
  mc.runs = settings.runs;
  mc.seed = settings.seed;
  mc.skip = settings.skip;
  mc.ruin_level = settings.ruin_level;
  if (!mc.ruin_level && capital) mc.ruin_level = *capital / 2.0;
  const std::size_t runs = settings.runs;
  if (runs == 0) return mc;

  const std::size_t units = unit_ends.size();
  const double base = capital.value_or(0.0);
  const bool with_ruin = mc.ruin_level.has_value();
  const double ruin = mc.ruin_level.value_or(0.0);
  std::vector<RunResult> results(runs);
  // One unit per trade: the nets themselves are shuffled, so a run reads
  // them in one sweep.
  const bool by_trade = units == nets.size();

  auto run_range = [&](std::size_t from, std::size_t to) {
    std::vector<std::size_t> order(units);
    std::vector<double> shuffled;
    for (std::size_t run = from; run < to; ++run) {
      RunStream stream(settings.seed, run);
      std::size_t kept = 0;
      if (by_trade) {
        shuffled.resize(nets.size());
        for (std::size_t u = 0; u < units; ++u)
          if (settings.skip <= 0.0 || stream.unit() >= settings.skip) shuffled[kept++] = nets[u];
        // Fisher-Yates over the kept trades.
        for (std::size_t i = kept; i > 1; --i) std::swap(shuffled[i - 1], shuffled[stream.below(i)]);
      } else {
        for (std::size_t u = 0; u < units; ++u)
          if (settings.skip <= 0.0 || stream.unit() >= settings.skip) order[kept++] = u;
        for (std::size_t i = kept; i > 1; --i) std::swap(order[i - 1], order[stream.below(i)]);
      }
      double running = 0.0, peak = 0.0, worst = 0.0, worst_peak = 0.0;
      bool ruined = false;
      auto step = [&](double net) {
        running += net;
        if (running > peak) peak = running;
        if (peak - running > worst) {
          worst = peak - running;
          worst_peak = peak;
        }
        if (base + running <= ruin) ruined = true;
      };
      if (by_trade) {
        for (std::size_t i = 0; i < kept; ++i) step(shuffled[i]);
      } else {
        for (std::size_t i = 0; i < kept; ++i) {
          const std::size_t u = order[i];
          for (std::size_t t = u == 0 ? 0 : unit_ends[u - 1]; t < unit_ends[u]; ++t) step(nets[t]);
        }
      }
      RunResult& r = results[run];
      r.net = running;
      r.drawdown = worst;
      r.ruined = with_ruin && ruined;
      if (capital && worst > 0.0) {
        const double peak_balance = *capital + worst_peak;
        r.drawdown_percent = peak_balance > 0.0 ? worst / peak_balance * 100.0 : 100.0;
      }
    }
  };

  unsigned workers = threads ? threads : std::max(1u, std::thread::hardware_concurrency());
  workers = static_cast<unsigned>(std::min<std::size_t>(workers, runs));
  // Few trades: threads would cost more than the runs.
  if (threads == 0 && static_cast<double>(runs) * static_cast<double>(nets.size() + 1) < 2e5) workers = 1;
  if (workers <= 1) {
    run_range(0, runs);
  } else {
    std::vector<std::thread> pool;
    for (unsigned w = 0; w < workers; ++w)
      pool.emplace_back(run_range, runs * w / workers, runs * (w + 1) / workers);
    for (std::thread& t : pool) t.join();
  }

  std::vector<double> values(runs);
  std::size_t ruined = 0;
  for (std::size_t i = 0; i < runs; ++i) {
    values[i] = results[i].drawdown;
    if (results[i].ruined) ++ruined;
  }
  mc.drawdown = percentiles_of(values, false);
  if (capital) {
    for (std::size_t i = 0; i < runs; ++i) values[i] = results[i].drawdown_percent;
    mc.drawdown_percent = percentiles_of(values, false);
  }
  for (std::size_t i = 0; i < runs; ++i) values[i] = results[i].net;
  mc.net = percentiles_of(values, true);
  if (with_ruin) mc.ruin_probability = static_cast<double>(ruined) / static_cast<double>(runs);
  return mc;
}

}  // namespace tallyfold::engine
