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

#include "engine/text.hpp"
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
  append_html_escaped(out, text);  // the currency comes from the report
  out += "</text>";
}

// A round step for about five value ticks over `range`: 1, 2 or 5 times a
// power of ten.
double round_step(double range) {
  double raw = range / 5.0;
  double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  double unit = raw / magnitude;
  return (unit <= 1.0 ? 1.0 : unit <= 2.0 ? 2.0 : unit <= 5.0 ? 5.0 : 10.0) * magnitude;
}

// A tick value: grouped whole number when the step is whole, else the
// two-decimal form.
std::string tick_text(double v, double step) {
  if (step < 1.0) return format_money(v);
  std::string text = format_money(std::round(v));
  return text.substr(0, text.size() - 3);
}

// "2020" for a year tick, "2020-03" for a month tick.
std::string month_text(const Timestamp& t, bool year_only) {
  char buf[16];
  int n = year_only ? std::snprintf(buf, sizeof buf, "%04d", t.year)
                    : std::snprintf(buf, sizeof buf, "%04d-%02d", t.year, t.month);
  return std::string(buf, static_cast<std::size_t>(n));
}

void append_line(std::string& out, double x1, double y1, double x2, double y2, std::string_view style) {
  out += "<line x1=\"";
  append_number(out, x1);
  out += "\" y1=\"";
  append_number(out, y1);
  out += "\" x2=\"";
  append_number(out, x2);
  out += "\" y2=\"";
  append_number(out, y2);
  out += "\" ";
  out += style;
  out += "/>";
}

// The rows each pixel column keeps: its first, last, lowest and highest.
struct Bucket {
  static constexpr std::size_t kNone = SIZE_MAX;
  std::size_t first = kNone, last = kNone, low = kNone, high = kNone;
};

}  // namespace

double max_drawdown(const HistoryTable& table) { return drawdown_of(running_profit(table)); }

std::string build_equity_chart_html(const HistoryTable& table) {
  return build_equity_chart_html(build_report_model(table, {}).groups.front());
}

std::string build_equity_chart_html(const CurrencyGroup& group) {
  const std::vector<CurvePoint>& curve = group.curve;
  const bool has_points = !curve.empty();

  // The time span and the value range (zero included).
  std::int64_t t_min = INT64_MAX, t_max = INT64_MIN;
  double v_min = 0.0, v_max = 0.0;
  std::size_t low = Bucket::kNone, high = Bucket::kNone, first = Bucket::kNone, last = Bucket::kNone;
  for (std::size_t r = 0; r < curve.size(); ++r) {
    const double v = curve[r].value;
    if (!std::isfinite(v)) continue;
    std::int64_t s = seconds_of(curve[r].time);
    if (s < t_min) t_min = s, first = r;
    if (s >= t_max) t_max = s, last = r;
    if (low == Bucket::kNone || v < curve[low].value) low = r;
    if (high == Bucket::kNone || v > curve[high].value) high = r;
    v_min = std::min(v_min, v);
    v_max = std::max(v_max, v);
  }
  const bool drawable = has_points && first != Bucket::kNone;
  if (v_max - v_min < 1e-9) v_max = v_min + 1.0;
  const double span = drawable ? static_cast<double>(t_max - t_min) : 0.0;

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

  // Value ticks at round numbers inside the range, with faint grid lines;
  // the unit above the axis.
  // An empty chart has no values to mark: only its zero line.
  const double step = round_step(v_max - v_min);
  for (double v = std::ceil(v_min / step) * step; drawable && v <= v_max + step * 1e-9; v += step) {
    if (std::fabs(v) < step * 1e-6) continue;  // the zero line has its own label
    const double y = y_of(v);
    if (y < kTop - 0.5 || y > kBottom + 0.5) continue;
    append_line(out, kLeft, y, kRight, y, "stroke=\"#e4e4e4\"");
    append_text(out, kLeft - 6, y + 4, "end", tick_text(v, step));
  }
  if (group.currency != "unknown") append_text(out, kLeft - 6, kTop - 10, "end", group.currency);

  // Time ticks at the first day of each year, or of each month (every
  // second, third or sixth month when there would be too many).
  if (drawable && span > 0) {
    const Timestamp& t0 = curve[first].time;
    const Timestamp& t1 = curve[last].time;
    const int months = (t1.year - t0.year) * 12 + (t1.month - t0.month);
    const bool by_year = months > 36;
    int every = 1;
    if (!by_year) every = months > 18 ? 6 : months > 9 ? 3 : months > 5 ? 2 : 1;
    int year = t0.year, month = t0.month;
    for (int i = 0; i < 200; ++i) {
      if (by_year) ++year, month = 1;
      else if ((month += every) > 12) month -= 12, ++year;
      Timestamp tick{static_cast<std::int16_t>(year), static_cast<std::uint8_t>(month), 1, 0, 0, 0};
      std::int64_t s = seconds_of(tick);
      if (s > t_max) break;
      double x = x_of(column_of(s));
      append_line(out, x, kTop, x, kBottom, "stroke=\"#eeeeee\"");
      append_line(out, x, kBottom, x, kBottom + 4, "stroke=\"#999999\"");
      if (x > kLeft + 60 && x < kRight - 60) append_text(out, x, kBottom + 16, "middle", month_text(tick, by_year));
    }
  }

  // Zero line.
  const double y_zero = y_of(0.0);
  append_line(out, kLeft, y_zero, kRight, y_zero, "stroke=\"#999999\" stroke-dasharray=\"4 3\"");
  append_text(out, kLeft - 6, y_zero + 4, "end", "0");

  if (drawable) {
    std::vector<Bucket> buckets(kChartColumns);
    for (std::size_t r = 0; r < curve.size(); ++r) {
      if (!std::isfinite(curve[r].value)) continue;
      Bucket& b = buckets[column_of(seconds_of(curve[r].time))];
      if (b.first == Bucket::kNone) b.first = b.low = b.high = r;
      b.last = r;
      if (curve[r].value < curve[b.low].value) b.low = r;
      if (curve[r].value > curve[b.high].value) b.high = r;
    }

    // The deepest drawdown: a band from its peak to its lowest point.
    if (group.deepest_drawdown) {
      const DrawdownMark& m = *group.deepest_drawdown;
      double x0 = m.peak ? x_of(column_of(seconds_of(curve[*m.peak].time))) : x_of(column_of(t_min));
      double x1 = x_of(column_of(seconds_of(curve[m.trough].time)));
      double y_peak = m.peak ? y_of(curve[*m.peak].value) : y_zero;
      double y_trough = y_of(curve[m.trough].value);
      out += "<rect class=\"drawdown\" x=\"";
      append_number(out, x0);
      out += "\" y=\"";
      append_number(out, y_peak);
      out += "\" width=\"";
      append_number(out, std::max(x1 - x0, 1.0));
      out += "\" height=\"";
      append_number(out, std::max(y_trough - y_peak, 1.0));
      out += "\" fill=\"#d64545\" fill-opacity=\"0.07\" stroke=\"#d64545\" stroke-opacity=\"0.45\"/>";
      // Its size inside the band's top corner, clear of the curve's labels.
      const double fall = (m.peak ? curve[*m.peak].value : 0.0) - curve[m.trough].value;
      const bool right = x0 > kRight - 160;
      append_text(out, right ? std::max(x1, x0 + 1) - 4 : x0 + 4, std::min(y_peak + 14, kBottom - 4),
                  right ? "end" : "start", "最大DD -" + format_money(fall));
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
        append_number(out, y_of(curve[rows[i]].value));
      }
    }
    out += "\"/>";

    // Highest and lowest values at their points, the dates under the axis.
    auto mark = [&](std::size_t r, double dy) {
      double x = x_of(column_of(seconds_of(curve[r].time)));
      double y = y_of(curve[r].value);
      out += "<circle cx=\"";
      append_number(out, x);
      out += "\" cy=\"";
      append_number(out, y);
      out += "\" r=\"3\" fill=\"#1f5fbf\"/>";
      std::string_view anchor = x < kLeft + 80 ? "start" : x > kRight - 80 ? "end" : "middle";
      append_text(out, x, std::clamp(y + dy, kTop - 8, kBottom + 14), anchor, format_money(curve[r].value));
    };
    mark(high, -8);
    if (low != high) mark(low, 16);
    append_text(out, kLeft, kBottom + 30, "start", date_text(curve[first].time));
    if (t_max != t_min) append_text(out, kRight, kBottom + 30, "end", date_text(curve[last].time));
  }
  out += "</svg>\n  ";
  out += "<div class=\"merged-drawdown\">最大ドローダウン： ";
  out += format_money(group.stats.max_drawdown);
  out += "</div>";
  return out;
}

}  // namespace tallyfold::engine
