// Drawing the equity curve. One pass puts every row into its pixel column
// (keeping four row numbers per column), a second writes the kept points.
#include "engine/equity_chart.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/text.hpp"
#include "engine/value_format.hpp"

namespace tallyfold::engine {
namespace {

// The picture's coordinate system (viewBox) and its plot area.
constexpr double kWidth = 960, kHeight = 300;
constexpr double kLeft = 70, kRight = kLeft + kChartColumns, kTop = 24, kBottom = 264;

// The colour of the i-th report's thin curve and of its legend: distinct
// from the group's blue and the drawdown's red, repeating after eight.
std::string_view report_colour(std::size_t i) {
  constexpr std::string_view kColours[] = {"#e08a1e", "#2a9d5b", "#8e5bc8", "#17a2b8",
                                           "#b5651d", "#d6589f", "#6c7a89", "#9aa32b"};
  return kColours[i % std::size(kColours)];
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

// The room a label takes on the picture, estimated from its text at the
// picture's font size (12): a little wider than a sans-serif face draws it,
// so that labels kept apart here stay apart on the screen.
struct Box {
  double left, top, right, bottom;
  bool overlaps(const Box& o) const noexcept {
    return left < o.right && o.left < right && top < o.bottom && o.top < bottom;
  }
};

double text_width(std::string_view text) noexcept {
  double width = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80)
      width += 7.8;  // Latin letters and digits: at most 0.65 em
    else if (b >= 0xC0)
      width += 12.0;  // a character beyond ASCII (kana, kanji): 1 em
  }
  return width;
}

Box box_of(double x, double y, std::string_view anchor, std::string_view text) noexcept {
  const double w = text_width(text);
  const double left = anchor == "end" ? x - w : anchor == "middle" ? x - w / 2 : x;
  return {left, y - 10, left + w, y + 3};
}

// The labels on the picture so far: one is written only where it overlaps
// none of them.
class LabelRoom {
 public:
  bool free(const Box& b) const noexcept {
    for (const Box& t : taken_)
      if (t.overlaps(b)) return false;
    return true;
  }
  void take(const Box& b) { taken_.push_back(b); }

 private:
  std::vector<Box> taken_;
};

// A label to place: its anchor point, anchor and text.
struct Spot {
  double x, y;
  std::string_view anchor;
};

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
  // Each report's own curve, drawn thin under the group's, fits too (when
  // the group has two or more reports with trades on the time axis).
  std::vector<const ReportLine*> thin;
  for (const ReportLine& line : group.reports)
    if (!line.curve.empty()) thin.push_back(&line);
  if (thin.size() < 2) thin.clear();
  for (const ReportLine* line : thin)
    for (const CurvePoint& p : line->curve)
      if (std::isfinite(p.value)) v_min = std::min(v_min, p.value), v_max = std::max(v_max, p.value);
  // The drawdown's band fits too: its lowest point can be a trade without a
  // close time, below the curve's end.
  if (group.deepest_drawdown) {
    v_min = std::min(v_min, group.deepest_drawdown->trough_value);
    v_max = std::max(v_max, group.deepest_drawdown->peak_value);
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

  // Every label keeps clear of those written before it: the axes' labels
  // first, then the values and the drawdown, which move to where there is
  // room.
  LabelRoom room;
  auto label = [&](double x, double y, std::string_view anchor, const std::string& text) {
    append_text(out, x, y, anchor, text);
    room.take(box_of(x, y, anchor, text));
  };

  // Value ticks at round numbers inside the range, with faint grid lines;
  // the unit above the axis.
  // An empty chart has no values to mark: only its zero line.
  const double step = round_step(v_max - v_min);
  for (double v = std::ceil(v_min / step) * step; drawable && v <= v_max + step * 1e-9; v += step) {
    if (std::fabs(v) < step * 1e-6) continue;  // the zero line has its own label
    const double y = y_of(v);
    if (y < kTop - 0.5 || y > kBottom + 0.5) continue;
    append_line(out, kLeft, y, kRight, y, "stroke=\"#e4e4e4\"");
    label(kLeft - 6, y + 4, "end", tick_text(v, step));
  }
  if (group.currency != "unknown") label(kLeft - 6, kTop - 10, "end", group.currency);

  // Time ticks at the first day of each year (every second, fifth, tenth,
  // ... year over a long span), or of each month (every second, third or
  // sixth month when there would be too many).
  if (drawable && span > 0) {
    const Timestamp& t0 = curve[first].time;
    const Timestamp& t1 = curve[last].time;
    const int months = (t1.year - t0.year) * 12 + (t1.month - t0.month);
    const bool by_year = months > 36;
    int every = 1;
    if (by_year) {
      for (int magnitude = 1; (t1.year - t0.year) / every > 10; magnitude *= 10)
        for (int unit : {1, 2, 5})
          if ((t1.year - t0.year) / every > 10) every = unit * magnitude;
    } else {
      every = months > 18 ? 6 : months > 9 ? 3 : months > 5 ? 2 : 1;
    }
    int year = by_year ? (t0.year / every + 1) * every : t0.year, month = t0.month;
    for (int i = 0; i < 200; ++i) {
      if (by_year) {
        if (i > 0) year += every;
        month = 1;
      } else if ((month += every) > 12) {
        month -= 12, ++year;
      }
      Timestamp tick{static_cast<std::int16_t>(year), static_cast<std::uint8_t>(month), 1, 0, 0, 0};
      std::int64_t s = seconds_of(tick);
      if (s > t_max) break;
      double x = x_of(column_of(s));
      append_line(out, x, kTop, x, kBottom, "stroke=\"#eeeeee\"");
      append_line(out, x, kBottom, x, kBottom + 4, "stroke=\"#999999\"");
      const std::string text = month_text(tick, by_year);
      if (x > kLeft + 60 && x < kRight - 60 && room.free(box_of(x, kBottom + 16, "middle", text)))
        label(x, kBottom + 16, "middle", text);
    }
  }

  // Zero line.
  const double y_zero = y_of(0.0);
  append_line(out, kLeft, y_zero, kRight, y_zero, "stroke=\"#999999\" stroke-dasharray=\"4 3\"");
  label(kLeft - 6, y_zero + 4, "end", "0");

  if (drawable) {
    // The first and last close dates under the axis.
    label(kLeft, kBottom + 30, "start", date_text(curve[first].time));
    if (t_max != t_min) label(kRight, kBottom + 30, "end", date_text(curve[last].time));

    // A curve is a balance: it starts at zero at its first close time,
    // keeps its level until the next close and steps there to the new one.
    // Each pixel column keeps its first, lowest, highest and last point.
    auto points_of = [&](const std::vector<CurvePoint>& line) {
      std::vector<Bucket> buckets(kChartColumns);
      std::int64_t start = INT64_MAX;
      for (std::size_t r = 0; r < line.size(); ++r) {
        if (!std::isfinite(line[r].value)) continue;
        const std::int64_t at = seconds_of(line[r].time);
        start = std::min(start, at);
        Bucket& b = buckets[column_of(at)];
        if (b.first == Bucket::kNone) b.first = b.low = b.high = r;
        b.last = r;
        if (line[r].value < line[b.low].value) b.low = r;
        if (line[r].value > line[b.high].value) b.high = r;
      }
      std::vector<std::pair<double, double>> out_points;
      if (start == INT64_MAX) return out_points;
      out_points.emplace_back(x_of(column_of(start)), y_zero);
      for (std::size_t c = 0; c < kChartColumns; ++c) {
        const Bucket& b = buckets[c];
        if (b.first == Bucket::kNone) continue;
        std::array<std::size_t, 4> rows = {b.first, b.low, b.high, b.last};
        std::sort(rows.begin(), rows.end());
        const double x = x_of(c);
        if (x != out_points.back().first) out_points.emplace_back(x, out_points.back().second);
        for (std::size_t i = 0; i < rows.size(); ++i) {
          if (i > 0 && rows[i] == rows[i - 1]) continue;
          const double y = y_of(line[rows[i]].value);
          if (y != out_points.back().second) out_points.emplace_back(x, y);
        }
      }
      return out_points;
    };
    auto append_polyline = [&](const std::vector<std::pair<double, double>>& line, std::string_view style) {
      out += "<polyline fill=\"none\" ";
      out.append(style);
      out += " stroke-linejoin=\"round\" points=\"";
      for (std::size_t i = 0; i < line.size(); ++i) {
        if (i > 0) out += ' ';
        append_number(out, line[i].first);
        out += ',';
        append_number(out, line[i].second);
      }
      out += "\"/>";
    };
    const std::vector<std::pair<double, double>> points = points_of(curve);
    // Its segments are all level or upright: a box meets one when their
    // extents overlap (a margin of 2 for the line's width).
    auto meets_curve = [&](const Box& b) {
      for (std::size_t i = 1; i < points.size(); ++i) {
        const auto [xa, ya] = points[i - 1];
        const auto [xb, yb] = points[i];
        if (std::max(xa, xb) >= b.left - 2 && std::min(xa, xb) <= b.right + 2 &&
            std::max(ya, yb) >= b.top - 2 && std::min(ya, yb) <= b.bottom + 2)
          return true;
      }
      return false;
    };
    // A label at the first of `spots` where it fits the picture and meets
    // no other label: among the first `near` spots one off the curve if
    // there is one, else the first free one; none when no spot is free.
    auto place = [&](const std::vector<Spot>& spots, std::size_t near, const std::string& text) {
      for (int pass = 0; pass < 2; ++pass)
        for (std::size_t i = 0; i < (pass == 0 ? std::min(near, spots.size()) : spots.size()); ++i) {
          const Spot& spot = spots[i];
          const Box b = box_of(spot.x, spot.y, spot.anchor, text);
          if (b.left < kLeft || b.right > kWidth - 2 || b.top < 2 || b.bottom > kBottom + 2) continue;
          if (!room.free(b) || (pass == 0 && meets_curve(b))) continue;
          label(spot.x, spot.y, spot.anchor, text);
          return;
        }
    };
    // Beside a point: first above it (or below), then at its sides, then
    // farther up and down its sides; the first twelve are near it.
    auto spots_near = [&](double x, double y, bool above_first) {
      const std::string_view anchor = x < kLeft + 80 ? "start" : x > kRight - 80 ? "end" : "middle";
      const Spot above{x, y - 8, anchor}, below{x, y + 16, anchor};
      std::vector<Spot> spots = {above_first ? above : below,
                                 above_first ? below : above,
                                 {x + 7, y + 4, "start"},
                                 {x - 7, y + 4, "end"}};
      for (int k = 1; k <= 16; ++k)
        for (double dy : {-14.0 * k, 14.0 * k}) {
          spots.push_back({x + 7, y + 4 + dy, "start"});
          spots.push_back({x - 7, y + 4 + dy, "end"});
        }
      return spots;
    };
    constexpr std::size_t kNearPoint = 12;

    // The deepest drawdown: a band from its peak to its lowest point, at
    // least 3 wide so that a fall within a few hours still shows.
    std::optional<std::pair<double, double>> band_x;  // left, right
    double y_peak = y_zero, y_trough = y_zero;
    if (group.deepest_drawdown) {
      const DrawdownMark& m = *group.deepest_drawdown;
      double x0 = m.peak ? x_of(column_of(seconds_of(curve[*m.peak].time))) : x_of(column_of(t_min));
      double x1 = x_of(column_of(seconds_of(curve[m.trough].time)));
      constexpr double kNarrowest = 3;
      if (x1 - x0 < kNarrowest) {
        const double middle = (x0 + x1) / 2;
        x0 = std::clamp(middle - kNarrowest / 2, kLeft, kRight - kNarrowest);
        x1 = x0 + kNarrowest;
      }
      band_x.emplace(x0, x1);
      y_peak = m.peak ? y_of(m.peak_value) : y_zero;
      y_trough = y_of(m.trough_value);
      out += "<rect class=\"drawdown\" x=\"";
      append_number(out, x0);
      out += "\" y=\"";
      append_number(out, y_peak);
      out += "\" width=\"";
      append_number(out, x1 - x0);
      out += "\" height=\"";
      append_number(out, std::max(y_trough - y_peak, 1.0));
      out += "\" fill=\"#d64545\" fill-opacity=\"0.07\" stroke=\"#d64545\" stroke-opacity=\"0.45\"/>";
    }

    for (std::size_t i = 0; i < thin.size(); ++i)
      append_polyline(points_of(thin[i]->curve), std::string("class=\"report-curve\" stroke=\"") +
                                                     std::string(report_colour(i)) +
                                                     "\" stroke-width=\"1\" stroke-opacity=\"0.85\"");
    append_polyline(points, "stroke=\"#1f5fbf\" stroke-width=\"1.5\"");

    // Highest and lowest values at their points.
    auto mark = [&](std::size_t r, bool above_first) {
      const double x = x_of(column_of(seconds_of(curve[r].time)));
      const double y = y_of(curve[r].value);
      out += "<circle cx=\"";
      append_number(out, x);
      out += "\" cy=\"";
      append_number(out, y);
      out += "\" r=\"3\" fill=\"#1f5fbf\"/>";
      place(spots_near(x, y, above_first), kNearPoint, format_money(curve[r].value));
    };
    mark(high, true);
    if (low != high) mark(low, false);

    // The drawdown's size inside the band's top corner, else beside the
    // band, above or below it (the eight near spots), else level with it
    // farther out.
    if (band_x) {
      const auto [x0, x1] = *band_x;
      std::vector<Spot> spots = {{x0 + 4, y_peak + 14, "start"}, {x1 - 4, y_peak + 14, "end"},
                                 {x1 + 4, y_peak + 14, "start"}, {x0 - 4, y_peak + 14, "end"},
                                 {x0, y_peak - 6, "start"},      {x1, y_peak - 6, "end"},
                                 {x0, y_trough + 16, "start"},   {x1, y_trough + 16, "end"}};
      for (double y = kTop + 12; y <= kBottom; y += 14) {
        spots.push_back({x1 + 4, y, "start"});
        spots.push_back({x0 - 4, y, "end"});
      }
      place(spots, 8, "最大DD -" + format_money(group.stats.max_drawdown));
    }
  }
  out += "</svg>\n  ";
  if (!thin.empty()) {
    out += "<div class=\"curve-legend\"><span><i style=\"background:#1f5fbf;height:3px\"></i>合計</span>";
    for (std::size_t i = 0; i < thin.size(); ++i) {
      out += "<span><i style=\"background:";
      out += report_colour(i);
      out += "\"></i>";
      append_html_escaped(out, thin[i]->name);
      out += "</span>";
    }
    out += "</div>\n  ";
  }
  out += "<div class=\"merged-drawdown\">最大ドローダウン： ";
  out += format_money(group.stats.max_drawdown);
  out += "</div>";
  return out;
}

}  // namespace tallyfold::engine
