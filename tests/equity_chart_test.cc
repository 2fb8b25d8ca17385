// The equity curve: the points it draws, its labels, the drawdown, and a
// size that stays bounded however many trades there are.
#include "engine/equity_chart.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "engine/report_model.hpp"
#include "engine/value_format.hpp"
#include "test_support.hpp"

namespace tallyfold::engine {
namespace {

using tallyfold::testing::kMissing;
using tallyfold::testing::make_table;

Timestamp day(int d, int hour = 0) {
  return Timestamp{2020, 1, static_cast<std::uint8_t>(d), static_cast<std::uint8_t>(hour), 0, 0};
}

// The text between `before` and the next `after`.
std::string between(const std::string& text, const std::string& before, const std::string& after) {
  std::size_t start = text.find(before);
  if (start == std::string::npos) return "(none)";
  start += before.size();
  return text.substr(start, text.find(after, start) - start);
}

TEST(EquityChart, SmallTableDrawsEveryPointWithItsLabels) {
  // Cum Profit 100, -150, -100, 200 on four days; one trade without a close
  // time has no place on the time axis.
  auto t = make_table({"Close Time", "Profit", "Cum Profit"}, {{day(1), 100.0, 100.0},
                                                               {day(2), -250.0, -150.0},
                                                               {day(3), 50.0, -100.0},
                                                               {day(4), 300.0, 200.0},
                                                               {kMissing, -20.0, 180.0}});
  std::string html = build_equity_chart_html(t);
  EXPECT_EQ(html.rfind("<h3 class=\"merged-section-sub\">損益曲線</h3>\n  <svg ", 0), 0u) << html;
  // Plot area x 70..930 (860 columns), y 24 (200) .. 264 (-150): from zero
  // at the first close time through the four days, level between closes.
  EXPECT_EQ(between(html, "points=\"", "\""),
            "70.5,161.1 70.5,92.6 356.5,92.6 356.5,264 643.5,264 643.5,229.7 929.5,229.7 929.5,24");
  EXPECT_NE(html.find("<line x1=\"70\" y1=\"161.1\" x2=\"930\" y2=\"161.1\""), std::string::npos);  // zero
  EXPECT_NE(html.find(">200.00</text>"), std::string::npos);                                        // highest
  EXPECT_NE(html.find(">-150.00</text>"), std::string::npos);                                       // lowest
  EXPECT_NE(html.find(">2020-01-01</text>"), std::string::npos);
  EXPECT_NE(html.find(">2020-01-04</text>"), std::string::npos);
  EXPECT_NE(html.find("viewBox=\"0 0 960 300\""), std::string::npos);
  // The fall from 100 to -150; the row without a close time falls 20 from
  // the later peak of 200, less.
  EXPECT_EQ(html.substr(html.find("</svg>")),
            "</svg>\n  <div class=\"merged-drawdown\">最大ドローダウン： 250.00</div>");
  // Self-contained: no script, no link, no font to fetch.
  for (const char* banned : {"<script", "href", "url(", "@font-face", "<image", "<foreignObject"})
    EXPECT_EQ(html.find(banned), std::string::npos) << banned;
}

// The chart states the model's drawdown, whatever the table's "Cum Profit"
// says.
TEST(EquityChart, Drawdown) {
  struct Case {
    const char* what;
    std::vector<double> profits;
    double drawdown;
  } cases[] = {
      {"no trades", {}, 0.0},
      {"only rising", {1, 1, 0, 3}, 0.0},
      {"a loss first: the zero before counts as a peak", {-5, 3, -5}, 7.0},
      {"the largest of two falls", {10, -6, 16, -8, 18}, 8.0},
      {"a later, deeper fall from a higher peak", {10, -10, 50, -45}, 45.0},
  };
  for (const Case& c : cases) {
    std::vector<std::vector<Cell>> rows;
    for (double v : c.profits) rows.push_back({day(1), v, 0.0});
    const auto table = make_table({"Close Time", "Profit", "Cum Profit"}, rows);
    EXPECT_DOUBLE_EQ(build_report_model(table, {}).groups.at(0).stats.max_drawdown, c.drawdown) << c.what;
    const std::string html = build_equity_chart_html(table);
    EXPECT_NE(html.find("最大ドローダウン： " + format_money(c.drawdown) + "</div>"), std::string::npos)
        << c.what;
  }
  // A missing profit counts as 0.
  auto profits = make_table({"Profit"}, {{10.0}, {kMissing}, {-25.0}, {5.0}});
  EXPECT_DOUBLE_EQ(build_report_model(profits, {}).groups.at(0).stats.max_drawdown, 25.0);
  // An empty table: only the zero line, and 0.00.
  std::string empty = build_equity_chart_html(HistoryTable{});
  EXPECT_EQ(empty.find("<polyline"), std::string::npos);
  EXPECT_NE(empty.find("最大ドローダウン： 0.00</div>"), std::string::npos);
}

// What a chart holds, read back from its markup: its labels, the drawdown
// band and the curve's points.
struct SvgText {
  double x = 0, y = 0;
  std::string anchor, text;
};
struct SvgRect {
  double x = 0, y = 0, width = 0, height = 0;
};
struct Svg {
  std::vector<SvgText> texts;
  std::vector<SvgRect> bands;
  std::vector<std::pair<double, double>> curve;
};

std::string attribute(const std::string& tag, const std::string& name) {
  std::size_t at = tag.find(" " + name + "=\"");
  if (at == std::string::npos) return {};
  at += name.size() + 3;
  return tag.substr(at, tag.find('"', at) - at);
}

Svg read_svg(const std::string& html) {
  Svg svg;
  for (std::size_t p = html.find("<text "); p != std::string::npos; p = html.find("<text ", p + 1)) {
    const std::size_t close = html.find('>', p);
    const std::string tag = html.substr(p, close - p);
    SvgText t;
    t.x = std::stod(attribute(tag, "x"));
    t.y = std::stod(attribute(tag, "y"));
    t.anchor = attribute(tag, "text-anchor");
    t.text = html.substr(close + 1, html.find("</text>", close) - close - 1);
    svg.texts.push_back(t);
  }
  for (std::size_t p = html.find("<rect class=\"drawdown\""); p != std::string::npos;
       p = html.find("<rect class=\"drawdown\"", p + 1)) {
    const std::string tag = html.substr(p, html.find('>', p) - p);
    svg.bands.push_back({std::stod(attribute(tag, "x")), std::stod(attribute(tag, "y")),
                         std::stod(attribute(tag, "width")), std::stod(attribute(tag, "height"))});
  }
  const std::string points = between(html, "points=\"", "\"");
  for (std::size_t p = 0; points != "(none)" && p < points.size();) {
    std::size_t end = points.find(' ', p);
    if (end == std::string::npos) end = points.size();
    const std::string point = points.substr(p, end - p);
    const std::size_t comma = point.find(',');
    svg.curve.emplace_back(std::stod(point.substr(0, comma)), std::stod(point.substr(comma + 1)));
    p = end + 1;
  }
  return svg;
}

// The room a label takes at the chart's font size (12): 0.6 em for each
// ASCII character, 1 em for any other, from 9 above its baseline to 3
// below.
struct Box {
  double left, top, right, bottom;
};
Box box_of(const SvgText& t) {
  double width = 0;
  for (unsigned char c : t.text)
    if (c < 0x80)
      width += 7.2;
    else if (c >= 0xC0)
      width += 12;
  const double left = t.anchor == "end" ? t.x - width : t.anchor == "middle" ? t.x - width / 2 : t.x;
  return {left, t.y - 9, left + width, t.y + 3};
}

// A step of one trade: its close time and net.
struct Close {
  Timestamp time;
  double net;
};

Timestamp at(int year, int month, int d = 1, int hour = 0) {
  return Timestamp{static_cast<std::int16_t>(year),
                   static_cast<std::uint8_t>(month),
                   static_cast<std::uint8_t>(d),
                   static_cast<std::uint8_t>(hour),
                   0,
                   0};
}

// Monthly closes of `net` from `from` to `to` (years, January to December).
std::vector<Close> monthly(int from, int to, double net) {
  std::vector<Close> out;
  for (int y = from; y <= to; ++y)
    for (int m = 1; m <= 12; ++m) out.push_back({at(y, m, 15), net});
  return out;
}

std::vector<Close> joined(std::initializer_list<std::vector<Close>> parts) {
  std::vector<Close> out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// A fall to a trade without a close time (such trades come last) is marked
// at the curve's end, down to the running net at that trade, which the
// value range takes in.
TEST(EquityChart, ADrawdownToATradeWithoutCloseTimeIsMarkedAtTheEnd) {
  // Running net 100, 150, then -50 without a close time: a fall of 200.
  auto t = make_table({"Close Time", "Profit"}, {{day(1), 100.0}, {day(2), 50.0}, {kMissing, -200.0}});
  const std::string html = build_equity_chart_html(t);
  const Svg svg = read_svg(html);
  ASSERT_EQ(svg.bands.size(), 1u) << html;
  // Plot area x 70..930, y 24 (150) .. 264 (-50): the narrowest band at the
  // last close, from 150 down to -50.
  EXPECT_DOUBLE_EQ(svg.bands[0].x, 927);
  EXPECT_DOUBLE_EQ(svg.bands[0].width, 3);
  EXPECT_DOUBLE_EQ(svg.bands[0].y, 24);
  EXPECT_DOUBLE_EQ(svg.bands[0].height, 240);
  EXPECT_TRUE(std::any_of(svg.texts.begin(), svg.texts.end(), [](const SvgText& text) {
    return text.text == "最大DD -200.00";
  })) << html;
  EXPECT_NE(html.find("最大ドローダウン： 200.00</div>"), std::string::npos);
}

// The labels never overlap one another nor leave the picture, the deepest
// drawdown's band is at least 3 wide, and the curve runs as a balance does:
// level between closes, upright at each, never back in time. The values of
// the highest and lowest points and the drawdown's size are all there.
TEST(EquityChart, LabelsKeepApartAndTheCurveSteps) {
  std::mt19937_64 rng(7);
  std::normal_distribution<double> walk(0.0, 50.0);
  std::vector<Close> random_walk;
  for (int i = 0; i < 5000; ++i)
    random_walk.push_back({at(2010 + i / 500, i % 500 / 42 + 1, i % 42 / 2 + 1, i % 2 * 12), walk(rng)});
  struct Case {
    const char* what;
    std::vector<Close> closes;
  } cases[] = {
      {"the trough at the very start", joined({{{at(2020, 1, 2), -500}}, monthly(2020, 2021, 100)})},
      {"the trough at the very end", joined({monthly(2020, 2021, 100), {{at(2022, 1, 10), -6000}}})},
      {"the trough at the bottom, over a year's label",
       joined({monthly(2015, 2019, 10), {{at(2020, 1, 1, 1), -2000}}, monthly(2020, 2024, 10)})},
      {"a fall of a few hours in ten years: the band would be 1 wide",
       joined({monthly(2010, 2014, 20),
               {{at(2015, 6, 1, 9), -700}, {at(2015, 6, 1, 12), -700}},
               monthly(2015, 2019, 20)})},
      {"the highest and lowest point in one column",
       {{at(2020, 3, 1), 10}, {at(2020, 3, 15), 1000}, {at(2020, 3, 15, 1), -2500}, {at(2020, 3, 30), 20}}},
      {"only losses: the zero line at the top", monthly(2020, 2020, -30)},
      {"forty years of yearly closes",
       [] {
         std::vector<Close> out;
         for (int y = 1985; y <= 2025; ++y) out.push_back({at(y, 6), y % 3 == 0 ? -40.0 : 25.0});
         return out;
       }()},
      {"the first and the last year there are",
       {{at(1, 1), 100}, {at(5000, 1), -300}, {at(9999, 12, 31), 50}}},
      {"one trade", {{at(2020, 5, 5), 42}}},
      {"a random walk of 5,000 trades", random_walk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::vector<Cell>> rows;
    for (const Close& close : c.closes) rows.push_back({std::string("r"), close.time, close.net});
    // The curve runs in closing order, whatever order the rows come in.
    std::vector<Close> in_order = c.closes;
    std::stable_sort(in_order.begin(), in_order.end(),
                     [](const Close& a, const Close& b) { return a.time < b.time; });
    double running = 0, high = 0, low = 0, peak = 0, fall = 0;
    for (std::size_t i = 0; i < in_order.size(); ++i) {
      running += in_order[i].net;
      high = i == 0 ? running : std::max(high, running);
      low = i == 0 ? running : std::min(low, running);
      peak = std::max(peak, running);
      fall = std::max(fall, peak - running);
    }
    ReportSource source;
    source.path = "r";
    source.info.currency = "USD";
    const HistoryTable t = make_table({"__source_file", "Close Time", "Profit"}, rows);
    const std::string html = build_equity_chart_html(build_report_model(t, {source}).groups.at(0));
    const Svg svg = read_svg(html);

    std::vector<std::string> texts;
    for (const SvgText& text : svg.texts) texts.push_back(text.text);
    auto has = [&](const std::string& text) { return std::count(texts.begin(), texts.end(), text) > 0; };
    EXPECT_TRUE(has(format_money(high))) << html;
    EXPECT_TRUE(has(format_money(low))) << html;
    EXPECT_TRUE(has("USD"));
    if (fall > 0) {
      EXPECT_TRUE(has("最大DD -" + format_money(fall))) << html;
      ASSERT_EQ(svg.bands.size(), 1u);
      EXPECT_GE(svg.bands[0].width, 3.0);
      EXPECT_GE(svg.bands[0].x, 70.0);
      EXPECT_LE(svg.bands[0].x + svg.bands[0].width, 930.0);
    }

    for (std::size_t i = 0; i < svg.texts.size(); ++i) {
      const Box a = box_of(svg.texts[i]);
      EXPECT_TRUE(a.left >= 0 && a.top >= 0 && a.right <= 960 && a.bottom <= 300) << svg.texts[i].text;
      for (std::size_t j = i + 1; j < svg.texts.size(); ++j) {
        const Box b = box_of(svg.texts[j]);
        EXPECT_FALSE(a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom)
            << "\"" << svg.texts[i].text << "\" at " << svg.texts[i].x << "," << svg.texts[i].y << " and \""
            << svg.texts[j].text << "\" at " << svg.texts[j].x << "," << svg.texts[j].y;
      }
    }

    ASSERT_GE(svg.curve.size(), 2u);
    for (std::size_t i = 1; i < svg.curve.size(); ++i) {
      const auto [x0, y0] = svg.curve[i - 1];
      const auto [x1, y1] = svg.curve[i];
      EXPECT_TRUE(x0 == x1 || y0 == y1)
          << "a slanted segment from " << x0 << "," << y0 << " to " << x1 << "," << y1;
      EXPECT_LE(x0, x1);
    }
  }
}

// 270,000 trades: at most four points per pixel column, and the extremes
// among them, so the picture weighs the same as for 27,000.
TEST(EquityChart, LargeTableStaysBoundedByTheWidth) {
  auto chart_of = [](std::size_t rows, double& low, double& high) {
    std::mt19937_64 rng(42);
    std::normal_distribution<double> step(0.0, 10.0);
    // The curve runs on each trade's net, its Profit here.
    HistoryTable t;
    t.add_column("Close Time");
    t.add_column("Cum Profit");
    t.add_column("Profit");
    auto& close = t.columns[0].cells;
    auto& cum = t.columns[1].cells;
    auto& profit = t.columns[2].cells;
    double v = 0;
    for (std::size_t r = 0; r < rows; ++r) {
      const double change = step(rng);
      profit.emplace_back(change);
      v += change;
      if (r == 0) low = high = v;
      low = std::min(low, v);
      high = std::max(high, v);
      // One trade a minute, in 28-day months.
      close.emplace_back(Timestamp{
          static_cast<std::int16_t>(2000 + r / 483'840), static_cast<std::uint8_t>(r / 40'320 % 12 + 1),
          static_cast<std::uint8_t>(r / 1'440 % 28 + 1), static_cast<std::uint8_t>(r / 60 % 24),
          static_cast<std::uint8_t>(r % 60), 0});
      cum.emplace_back(v);
    }
    return build_equity_chart_html(t);
  };
  double low_small, high_small, low, high;
  std::string small = chart_of(27'000, low_small, high_small);
  std::string large = chart_of(270'000, low, high);
  std::string points = between(large, "points=\"", "\"");
  std::size_t count = static_cast<std::size_t>(std::count(points.begin(), points.end(), ' ')) + 1;
  EXPECT_LE(count, 5 * kChartColumns + 1);
  EXPECT_GE(count, 2 * kChartColumns);  // a busy curve keeps more than one point per column
  EXPECT_LT(large.size(), 64'000u);
  EXPECT_LT(small.size(), 64'000u);
  // The extremes survive the thinning and are labelled.
  EXPECT_NE(large.find(">" + format_money(high) + "</text>"), std::string::npos);
  EXPECT_NE(large.find(">" + format_money(low) + "</text>"), std::string::npos);
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Each report's own curve, thin under the group's, with a legend naming the
// group and every report; a group of one report draws only its own.
TEST(EquityChart, EachReportsCurveIsDrawnThinUnderTheGroupsWithALegend) {
  auto t = make_table({"__source_file", "Close Time", "Profit"}, {{std::string("/r/a&b.htm"), day(1), 100.0},
                                                                  {std::string("/r/c.htm"), day(2), -300.0},
                                                                  {std::string("/r/a&b.htm"), day(3), 50.0},
                                                                  {std::string("/r/c.htm"), day(4), 400.0}});
  const ReportModel two = build_report_model(t, {{"/r/a&b.htm", {}, 2}, {"/r/c.htm", {}, 2}});
  const std::string chart = build_equity_chart_html(two.groups.at(0));
  ASSERT_EQ(count_of(chart, "class=\"report-curve\""), 2u);
  // Under the group's: before its polyline in the picture.
  EXPECT_LT(chart.rfind("class=\"report-curve\""), chart.find("stroke=\"#1f5fbf\" stroke-width=\"1.5\""));
  // The range holds the lowest value of a report's curve (-300), below the
  // group's (-200): that curve touches the plot's bottom (264).
  EXPECT_NE(between(chart, "class=\"report-curve\" stroke=\"#2a9d5b\"", "/>").find(",264"),
            std::string::npos);
  EXPECT_EQ(between(chart, "<div class=\"curve-legend\">", "</div>"),
            "<span><i style=\"background:#1f5fbf;height:3px\"></i>合計</span><span><i "
            "style=\"background:#e08a1e\"></i>a&amp;b.htm</span><span><i "
            "style=\"background:#2a9d5b\"></i>c.htm</span>");
  const ReportModel one = build_report_model(t, {{"/r/a&b.htm", {}, 2}});
  const std::string alone = build_equity_chart_html(one.groups.at(0));
  EXPECT_EQ(count_of(alone, "report-curve"), 0u);
  EXPECT_EQ(alone.find("curve-legend"), std::string::npos);
}

}  // namespace
}  // namespace tallyfold::engine
