// Drawing the equity curve. One pass puts every row into its pixel column
// (keeping four row numbers per column), a second writes the kept points.
#include "engine/equity_chart.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

#include "engine/value_format.hpp"

namespace tallyfold::engine {
namespace {

// The picture's coordinate system (viewBox) and its plot area.
constexpr double kWidth = 960, kHeight = 300;
constexpr double kLeft = 70, kRight = kLeft + kChartColumns, kTop = 24, kBottom = 264;

// Seconds since 1970-01-01 of a timestamp (proleptic Gregorian calendar).
std::int64_t seconds_of(const Timestamp& t) noexcept {
  std::int64_t y = t.year - (t.month <= 2 ? 1 : 0);
  std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  std::int64_t yoe = y - era * 400;
  std::int64_t mp = (t.month + 9) % 12;
  std::int64_t doy = (153 * mp + 2) / 5 + t.day - 1;
  std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  std::int64_t days = era * 146097 + doe - 719468;
  return days * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

// The running profit of every row: "Cum Profit" when present, else the
// running sum of "Profit". A cell that is not a number counts as no change.
std::vector<double> running_profit(const HistoryTable& table) {
  std::vector<double> out(table.row_count(), 0.0);
  if (const Column* cum = table.find("Cum Profit")) {
    double last = 0.0;
    for (std::size_t r = 0; r < out.size(); ++r) {
      if (const auto* v = std::get_if<double>(&cum->cells[r])) last = *v;
      out[r] = last;
    }
  } else if (const Column* profit = table.find("Profit")) {
    double sum = 0.0;
    for (std::size_t r = 0; r < out.size(); ++r) {
      if (const auto* v = std::get_if<double>(&profit->cells[r])) sum += *v;
      out[r] = sum;
    }
  }
  return out;
}

double drawdown_of(const std::vector<double>& values) {
  double peak = 0.0, worst = 0.0;
  for (double v : values) {
    peak = std::max(peak, v);
    worst = std::max(worst, peak - v);
  }
  return worst;
}

void append_number(std::string& out, double v) {
  char buf[32];
  auto res = std::to_chars(buf, buf + sizeof buf, std::round(v * 10) / 10, std::chars_format::fixed, 1);
  std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
  if (text.size() > 2 && text.substr(text.size() - 2) == ".0") text.remove_suffix(2);
  if (text == "-0") text = "0";
  out.append(text);
}

std::string date_text(const Timestamp& t) {
  char buf[16];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", t.year, t.month, t.day);
  return std::string(buf, static_cast<std::size_t>(n));
}

void append_text(std::string& out, double x, double y, std::string_view anchor, std::string_view text) {
  out += "<text x=\"";
  append_number(out, x);
  out += "\" y=\"";
  append_number(out, y);
  out += "\" text-anchor=\"";
  out += anchor;
  out += "\">";
  out += text;
  out += "</text>";
}

// The rows each pixel column keeps: its first, last, lowest and highest.
struct Bucket {
  static constexpr std::size_t kNone = SIZE_MAX;
  std::size_t first = kNone, last = kNone, low = kNone, high = kNone;
};

}  // namespace

double max_drawdown(const HistoryTable& table) { return drawdown_of(running_profit(table)); }

std::string build_equity_chart_html(const HistoryTable& table) {
  const std::vector<double> values = running_profit(table);
  const Column* close = table.find("Close Time");

  // Rows with a close time: their time span and value range (zero included).
  std::int64_t t_min = INT64_MAX, t_max = INT64_MIN;
  double v_min = 0.0, v_max = 0.0;
  std::size_t low = Bucket::kNone, high = Bucket::kNone, first = Bucket::kNone, last = Bucket::kNone;
  if (close != nullptr)
    for (std::size_t r = 0; r < values.size(); ++r) {
      const auto* ts = std::get_if<Timestamp>(&close->cells[r]);
      if (ts == nullptr || !std::isfinite(values[r])) continue;
      std::int64_t s = seconds_of(*ts);
      if (s < t_min) t_min = s, first = r;
      if (s >= t_max) t_max = s, last = r;
      if (low == Bucket::kNone || values[r] < values[low]) low = r;
      if (high == Bucket::kNone || values[r] > values[high]) high = r;
      v_min = std::min(v_min, values[r]);
      v_max = std::max(v_max, values[r]);
    }
  const bool has_points = first != Bucket::kNone;
  if (v_max - v_min < 1e-9) v_max = v_min + 1.0;
  const double span = has_points ? static_cast<double>(t_max - t_min) : 0.0;

  auto column_of = [&](std::int64_t s) -> std::size_t {
    if (span <= 0) return kChartColumns / 2;
    auto c = static_cast<std::size_t>(static_cast<double>(s - t_min) / span * (kChartColumns - 1) + 0.5);
    return std::min(c, kChartColumns - 1);
  };
  auto x_of = [&](std::size_t column) { return kLeft + static_cast<double>(column) + 0.5; };
  auto y_of = [&](double v) { return kBottom - (v - v_min) / (v_max - v_min) * (kBottom - kTop); };

  std::string out;
  out += "<h3 class=\"merged-section-sub\">損益曲線</h3>\n  ";
  out += "<svg class=\"equity-curve\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 ";
  append_number(out, kWidth);
  out += ' ';
  append_number(out, kHeight);
  out += "\" role=\"img\" aria-label=\"損益曲線\" style=\"display:block;width:100%;max-width:";
  append_number(out, kWidth);
  out += "px;height:auto\" font-family=\"sans-serif\" font-size=\"12\">";
  out += "<rect x=\"0\" y=\"0\" width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>";

  // Zero line.
  const double y_zero = y_of(0.0);
  out += "<line x1=\"";
  append_number(out, kLeft);
  out += "\" y1=\"";
  append_number(out, y_zero);
  out += "\" x2=\"";
  append_number(out, kRight);
  out += "\" y2=\"";
  append_number(out, y_zero);
  out += "\" stroke=\"#999999\" stroke-dasharray=\"4 3\"/>";
  append_text(out, kLeft - 6, y_zero + 4, "end", "0");

  if (has_points) {
    std::vector<Bucket> buckets(kChartColumns);
    for (std::size_t r = 0; r < values.size(); ++r) {
      const auto* ts = std::get_if<Timestamp>(&close->cells[r]);
      if (ts == nullptr || !std::isfinite(values[r])) continue;
      Bucket& b = buckets[column_of(seconds_of(*ts))];
      if (b.first == Bucket::kNone) b.first = b.low = b.high = r;
      b.last = r;
      if (values[r] < values[b.low]) b.low = r;
      if (values[r] > values[b.high]) b.high = r;
    }
    // The curve starts at zero at the first close time.
    out += "<polyline fill=\"none\" stroke=\"#1f5fbf\" stroke-width=\"1.5\" stroke-linejoin=\"round\" points=\"";
    append_number(out, x_of(column_of(t_min)));
    out += ',';
    append_number(out, y_zero);
    for (std::size_t c = 0; c < kChartColumns; ++c) {
      const Bucket& b = buckets[c];
      if (b.first == Bucket::kNone) continue;
      std::array<std::size_t, 4> rows = {b.first, b.low, b.high, b.last};
      std::sort(rows.begin(), rows.end());
      for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0 && rows[i] == rows[i - 1]) continue;
        out += ' ';
        append_number(out, x_of(c));
        out += ',';
        append_number(out, y_of(values[rows[i]]));
      }
    }
    out += "\"/>";

    // Highest and lowest values at their points, the dates under the axis.
    auto mark = [&](std::size_t r, double dy) {
      double x = x_of(column_of(seconds_of(std::get<Timestamp>(close->cells[r]))));
      double y = y_of(values[r]);
      out += "<circle cx=\"";
      append_number(out, x);
      out += "\" cy=\"";
      append_number(out, y);
      out += "\" r=\"3\" fill=\"#1f5fbf\"/>";
      std::string_view anchor = x < kLeft + 80 ? "start" : x > kRight - 80 ? "end" : "middle";
      append_text(out, x, std::clamp(y + dy, kTop - 8, kBottom + 14), anchor, format_money(values[r]));
    };
    mark(high, -8);
    if (low != high) mark(low, 16);
    const Timestamp& t0 = std::get<Timestamp>(close->cells[first]);
    const Timestamp& t1 = std::get<Timestamp>(close->cells[last]);
    append_text(out, kLeft, kBottom + 30, "start", date_text(t0));
    if (t_max != t_min) append_text(out, kRight, kBottom + 30, "end", date_text(t1));
  }
  out += "</svg>\n  ";
  out += "<div class=\"merged-drawdown\">最大ドローダウン： ";
  out += format_money(drawdown_of(values));
  out += "</div>";
  return out;
}

}  // namespace tallyfold::engine
