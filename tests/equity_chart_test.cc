// The equity curve: the points it draws, its labels, the drawdown, and a
// size that stays bounded however many trades there are.
#include "engine/equity_chart.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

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
  // at the first close time through the four days.
  EXPECT_EQ(between(html, "points=\"", "\""), "70.5,161.1 70.5,92.6 356.5,264 643.5,229.7 929.5,24");
  EXPECT_NE(html.find("<line x1=\"70\" y1=\"161.1\" x2=\"930\" y2=\"161.1\""), std::string::npos);  // zero
  EXPECT_NE(html.find(">200.00</text>"), std::string::npos);   // highest
  EXPECT_NE(html.find(">-150.00</text>"), std::string::npos);  // lowest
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

TEST(EquityChart, Drawdown) {
  struct Case {
    const char* what;
    std::vector<double> cum;
    double drawdown;
  } cases[] = {
      {"no trades", {}, 0.0},
      {"only rising", {1, 2, 2, 5}, 0.0},
      {"a loss first: the zero before counts as a peak", {-5, -2, -7}, 7.0},
      {"the largest of two falls", {10, 4, 20, 12, 30}, 8.0},
      {"a later, deeper fall from a higher peak", {10, 0, 50, 5}, 45.0},
  };
  for (const Case& c : cases) {
    std::vector<std::vector<Cell>> rows;
    for (double v : c.cum) rows.push_back({v});
    EXPECT_DOUBLE_EQ(max_drawdown(make_table({"Cum Profit"}, rows)), c.drawdown) << c.what;
  }
  // Without "Cum Profit" the running sum of "Profit" serves, missing as 0.
  auto profits = make_table({"Profit"}, {{10.0}, {kMissing}, {-25.0}, {5.0}});
  EXPECT_DOUBLE_EQ(max_drawdown(profits), 25.0);
  // An empty table: only the zero line, and 0.00.
  std::string empty = build_equity_chart_html(HistoryTable{});
  EXPECT_EQ(empty.find("<polyline"), std::string::npos);
  EXPECT_NE(empty.find("最大ドローダウン： 0.00</div>"), std::string::npos);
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
      close.emplace_back(Timestamp{static_cast<std::int16_t>(2000 + r / 483'840),
                                   static_cast<std::uint8_t>(r / 40'320 % 12 + 1),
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
  EXPECT_LE(count, 4 * kChartColumns + 1);
  EXPECT_GE(count, 2 * kChartColumns);  // a busy curve keeps more than one point per column
  EXPECT_LT(large.size(), 64'000u);
  EXPECT_LT(small.size(), 64'000u);
  // The extremes survive the thinning and are labelled.
  EXPECT_NE(large.find(">" + format_money(high) + "</text>"), std::string::npos);
  EXPECT_NE(large.find(">" + format_money(low) + "</text>"), std::string::npos);
}

}  // namespace
}  // namespace tallyfold::engine
