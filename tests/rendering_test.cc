// The merged-report block: the trade table, the per-symbol summary and the
// whole block's fixed texts (their number and time formats are tested in
// value_format_test.cc).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/equity_chart.hpp"
#include "engine/figure_notes.hpp"
#include "engine/rendering.hpp"
#include "engine/report_model.hpp"
#include "engine/text.hpp"
#include "test_support.hpp"

namespace tallyfold::engine {
namespace {

using tallyfold::testing::kMissing;
using tallyfold::testing::make_table;

// Counts matches by searching again one character past each hit, so overlapping ones count too.
// The search is exact text: "<tr>" does not match a row tag that carries a style.
std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// Compares the whole table as one string, so indentation, line ends and the lack of a newline
// after the closing tag are all part of what the test holds fixed.
TEST(Rendering, TradeTableExactMarkup) {
  // The input columns are deliberately out of order. The table puts them in its own order, drops
  // "__source_file" and "S/L", and adds no heading for the labels the input lacks. The time
  // 07:08:09 loses its seconds, -40.5 gains a second decimal and the item's &, < and > are
  // escaped.
  auto t = make_table({"Profit", "__source_file", "Ticket", "S/L", "Close Time", "Item", "Cum Profit"},
                      {{-40.5, std::string("a.htm"), std::string("7"), 1.0, Timestamp{2020, 5, 6, 7, 8, 9},
                        std::string("A&B<C>"), -40.5}});
  EXPECT_EQ(dataframe_to_html_table(t),
            "<table border=\"0\" class=\"merged-history-table\">\n"
            "  <thead>\n"
            "    <tr style=\"text-align: right;\">\n"
            "      <th>Ticket</th>\n"
            "      <th>Close Time</th>\n"
            "      <th>Item</th>\n"
            "      <th>Profit</th>\n"
            "      <th>Cum Profit</th>\n"
            "    </tr>\n"
            "  </thead>\n"
            "  <tbody>\n"
            "    <tr>\n"
            "      <td>7</td>\n"
            "      <td>2020-05-06 07:08</td>\n"
            "      <td>A&amp;B&lt;C&gt;</td>\n"
            "      <td>-40.50</td>\n"
            "      <td>-40.50</td>\n"
            "    </tr>\n"
            "  </tbody>\n"
            "</table>");
}

// One row with all thirteen columns shows how each kind of cell is written, with five of them
// missing.
TEST(Rendering, TradeTableCells) {
  const std::vector<std::string> labels = {"Ticket", "Open Time",  "Close Time",  "Type",       "Size",
                                           "Item",   "Open Price", "Close Price", "Commission", "Taxes",
                                           "Swap",   "Profit",     "Cum Profit"};
  // Money and size take two decimals and thousands separators (1000.0 gives 1,000.00), while
  // prices keep their own digits (1.23456, 150.125). A missing value gives an empty cell, but a
  // real 0.0 gives 0.00.
  auto t = make_table(labels, {{kMissing, Timestamp{2020, 1, 1, 0, 0, 0}, kMissing, kMissing, 1000.0,
                                kMissing, 1.23456, 150.125, kMissing, 0.0, -1.5, 1234567.0, 1234567.0}});
  std::string html = dataframe_to_html_table(t);
  // Every label once, in the fixed order.
  std::size_t at = 0;
  for (const std::string& l : labels) {
    std::size_t p = html.find("<th>" + l + "</th>");
    ASSERT_NE(p, std::string::npos) << l;
    // Each heading must start further on than the one before it, which is what proves the order.
    // Finding them all would not.
    EXPECT_GT(p, at) << l;
    at = p;
  }
  // Cutting at the body keeps the headings out of the text printed when the check fails.
  std::string body = html.substr(html.find("<tbody>"));
  const char* cells[] = {"",
                         "2020-01-01 00:00",
                         "",
                         "",
                         "1,000.00",
                         "",
                         "1.23456",
                         "150.125",
                         "",
                         "0.00",
                         "-1.50",
                         "1,234,567.00",
                         "1,234,567.00"};
  std::string expected;
  for (const char* c : cells) expected += std::string("      <td>") + c + "</td>\n";
  // The cells are searched for as one unbroken run, so an extra, absent or swapped cell between
  // them fails the test.
  EXPECT_NE(body.find(expected), std::string::npos) << body;
}

// A table with no columns and one with columns but no rows both give the notice in place of a
// table.
TEST(Rendering, EmptyTradeTable) {
  const char* empty = "<div class=\"merged-history-empty\">No trades found.</div>";
  EXPECT_EQ(dataframe_to_html_table(HistoryTable{}), empty);
  EXPECT_EQ(dataframe_to_html_table(make_table({"Ticket", "Profit"}, {})), empty);
}

// The block placed into a report page keeps the English headings; the
// built-in page has the Japanese terminal's words, for the trade table, the
// per-symbol summary and an empty table alike.
TEST(Rendering, HeadingsFollowThePage) {
  const std::vector<std::string> labels = {"Ticket", "Open Time",  "Close Time",  "Type",       "Size",
                                           "Item",   "Open Price", "Close Price", "Commission", "Taxes",
                                           "Swap",   "Profit",     "Cum Profit"};
  const std::vector<std::string> japanese = {"チケット", "オープン時間", "クローズ時間", "種類",   "ロット",
                                             "銘柄",     "オープン価格", "クローズ価格", "手数料", "税金",
                                             "スワップ", "損益",         "累積損益"};
  // One row is enough, but there must be one: without rows the trade table becomes the notice and
  // the summary is an empty string. Positions 5 and 11 are "Item" and "Profit" in the labels
  // above, the two columns the summary is built from.
  std::vector<Cell> row(labels.size(), kMissing);
  row[5] = std::string("EURUSD");
  row[11] = 1.0;
  const HistoryTable t = make_table(labels, {row});
  // Each case points to one of the two heading lists above, so those lists must outlive the cases.
  struct Case {
    BlockPage page;
    const std::vector<std::string>* headings;
    std::string symbol, empty;
  } cases[] = {
      {BlockPage::placed, &labels, "Item", "No trades found."},
      {BlockPage::standalone, &japanese, "銘柄", "取引がありません"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.symbol);
    // The expected text runs from the opening of the heading row to its close, so a heading too
    // many fails as well as a wrong one.
    std::string expected = "    <tr style=\"text-align: right;\">\n";
    for (const std::string& h : *c.headings) expected += "      <th>" + h + "</th>\n";
    expected += "    </tr>\n";
    EXPECT_NE(dataframe_to_html_table(t, c.page).find(expected), std::string::npos)
        << dataframe_to_html_table(t, c.page);
    EXPECT_EQ(dataframe_to_html_table(HistoryTable{}, c.page),
              "<div class=\"merged-history-empty\">" + c.empty + "</div>");
    // Only the symbol heading changes with the page here; 件数 stays Japanese on both.
    EXPECT_NE(
        build_symbol_summary_html(t, c.page).find("      <th>" + c.symbol + "</th>\n      <th>件数</th>"),
        std::string::npos);
    // The whole block passes the page on to both tables.
    const std::string block = build_history_block(t, build_report_model(t, {}), c.page);
    EXPECT_NE(block.find(expected), std::string::npos);
    EXPECT_NE(block.find("      <th>" + c.symbol + "</th>\n      <th>件数</th>"), std::string::npos);
    // The ticket heading of the other page must not appear anywhere in the block, which would
    // catch a table that was given the wrong page while another had the right one.
    const std::string other = c.page == BlockPage::placed ? "<th>チケット</th>" : "<th>Ticket</th>";
    EXPECT_EQ(block.find(other), std::string::npos);
  }
}

// Rows are sorted by total, largest first: EURUSD has 100 - 40.5 = 59.50, then USDJPY 3.00, then
// GBPUSD 0.00, though USDJPY comes first in the input. The row without an item is left out, or its
// 1000 would lead. GBPUSD's only profit is missing, so it counts 0 trades and its mean, with
// nothing to divide by, is written nan.
TEST(Rendering, SymbolSummaryOrderAndValues) {
  auto t = make_table({"Item", "Profit"}, {{std::string("USDJPY"), 3.0},
                                           {std::string("EURUSD"), 100.0},
                                           {kMissing, 1000.0},
                                           {std::string("EURUSD"), -40.5},
                                           {std::string("GBPUSD"), kMissing}});
  EXPECT_EQ(build_symbol_summary_html(t),
            "<h3 class=\"merged-section-sub\">銘柄別サマリー</h3>"
            "<table border=\"0\" class=\"symbol-summary-table\">\n"
            "  <thead>\n"
            "    <tr style=\"text-align: right;\">\n"
            "      <th>Item</th>\n"
            "      <th>件数</th>\n"
            "      <th>損益合計</th>\n"
            "      <th>平均損益</th>\n"
            "    </tr>\n"
            "  </thead>\n"
            "  <tbody>\n"
            "    <tr>\n"
            "      <th>EURUSD</th>\n"
            "      <td>2</td>\n"
            "      <td>59.50</td>\n"
            "      <td>29.75</td>\n"
            "    </tr>\n"
            "    <tr>\n"
            "      <th>USDJPY</th>\n"
            "      <td>1</td>\n"
            "      <td>3.00</td>\n"
            "      <td>3.00</td>\n"
            "    </tr>\n"
            "    <tr>\n"
            "      <th>GBPUSD</th>\n"
            "      <td>0</td>\n"
            "      <td>0.00</td>\n"
            "      <td>nan</td>\n"
            "    </tr>\n"
            "  </tbody>\n"
            "</table>");
}

TEST(Rendering, SymbolSummaryEdgeCases) {
  // No Item or Profit column, or no rows: nothing at all.
  EXPECT_EQ(build_symbol_summary_html(HistoryTable{}), "");
  // Both columns are needed, so either one alone gives an empty string, without even the heading.
  EXPECT_EQ(build_symbol_summary_html(make_table({"Item"}, {{std::string("X")}})), "");
  EXPECT_EQ(build_symbol_summary_html(make_table({"Profit"}, {{1.0}})), "");
  EXPECT_EQ(build_symbol_summary_html(make_table({"Item", "Profit"}, {})), "");

  // Every Item missing: heading and a table without body rows.
  std::string none = build_symbol_summary_html(make_table({"Item", "Profit"}, {{kMissing, 1.0}}));
  // Position 0 means that nothing precedes the heading and that the table follows it directly.
  EXPECT_EQ(none.find("<h3 class=\"merged-section-sub\">銘柄別サマリー</h3><table"), 0u);
  EXPECT_NE(none.find("  <tbody>\n  </tbody>\n</table>"), std::string::npos);

  // Equal totals keep the order of first appearance; escaping; 件数 is not
  // grouped.
  std::vector<std::vector<Cell>> rows = {
      {std::string("B<1>"), 2.0}, {std::string("A"), 1.0}, {std::string("A"), 1.0}};
  // Z totals 0 and so comes after B<1> and A, which tie at 2.00 (A as 1 + 1). Its 1200 rows are
  // enough to show a thousands separator if the count had one.
  for (int i = 0; i < 1200; ++i) rows.push_back({std::string("Z"), 0.0});
  std::string html = build_symbol_summary_html(make_table({"Item", "Profit"}, rows));
  // An alphabetical order would put A first, so this passes only if the tie keeps the input's
  // order.
  EXPECT_LT(html.find("<th>B&lt;1&gt;</th>"), html.find("<th>A</th>"));
  EXPECT_LT(html.find("<th>A</th>"), html.find("<th>Z</th>"));
  EXPECT_NE(html.find("<th>Z</th>\n      <td>1200</td>\n      <td>0.00</td>\n      <td>0.00</td>"),
            std::string::npos);
}

// The block is compared whole, so a change to any of its fixed texts has to be made in
// kEmptyHistoryBlock as well.
TEST(Rendering, EmptyBlockExactText) {
  EXPECT_EQ(build_history_block(HistoryTable{}), testing::kEmptyHistoryBlock);
}

TEST(Rendering, BlockTotalsAndParts) {
  // The last row's Cum Profit, not the sum, fills the second total; 取引件数
  // counts rows and is grouped.
  std::vector<std::vector<Cell>> rows;
  for (int i = 0; i < 1233; ++i) rows.push_back({std::string("EURUSD"), 1.0, 5.0});
  // The last row has no profit, so it adds nothing to the total of 1,233.00, yet it is counted
  // among the 1,234 trades. The per-symbol count differs here: it leaves such rows out.
  rows.push_back({std::string("USDJPY"), kMissing, -7.25});
  std::string block = build_history_block(make_table({"Item", "Profit", "Cum Profit"}, rows));
  EXPECT_NE(block.find("  <div><strong>総損益:</strong> 1,233.00</div>\n"), std::string::npos);
  EXPECT_NE(block.find("  <div><strong>累積損益(最終):</strong> -7.25</div>\n"), std::string::npos);
  EXPECT_NE(block.find("  <div><strong>取引件数:</strong> 1,234</div>\n"), std::string::npos);
  EXPECT_NE(block.find("</div>\n\n  <h3 class=\"merged-section-sub\">損益曲線</h3>\n  <svg"),
            std::string::npos);
  // The drawdown runs on each trade's net: 1,233 gains and a trade without
  // a profit never fall, whatever "Cum Profit" says.
  EXPECT_NE(block.find("最大ドローダウン： 0.00</div>\n  <h3 class=\"merged-section-sub\">統計</h3>"),
            std::string::npos);
  // The portfolio's parts, each with its definitions under it, before the
  // per-symbol summary.
  EXPECT_NE(block.find("</table>\n  <h3 class=\"merged-section-sub\">リスク指標</h3>"), std::string::npos);
  EXPECT_NE(block.find("</dl>\n  <h3 class=\"merged-section-sub\">銘柄別サマリー</h3><table"),
            std::string::npos);
  EXPECT_NE(
      block.find("</table>\n  <h3 class=\"merged-section-sub\">取引履歴（合算テーブル）</h3>\n  <table"),
      std::string::npos);
  // The 20 characters are exactly the closing table and section tags with their two newlines.
  EXPECT_EQ(block.substr(block.size() - 20), "</table>\n</section>\n");
  // Counting starts at the trade history's heading to keep the rows of earlier tables out. The
  // heading row's tag carries a style, so only the body rows match.
  const std::string trades_part = block.substr(block.find("取引履歴（合算テーブル）"));
  EXPECT_EQ(count_of(trades_part, "<tr>"), 1234u);

  // Neither Profit nor Cum Profit: both totals 0.00.
  std::string bare = build_history_block(make_table({"Ticket"}, {{std::string("1")}}));
  EXPECT_NE(bare.find("総損益:</strong> 0.00<"), std::string::npos);
  EXPECT_NE(bare.find("累積損益(最終):</strong> 0.00<"), std::string::npos);
  EXPECT_NE(bare.find("取引件数:</strong> 1<"), std::string::npos);
}

// The portfolio's parts of a group of three reports: the matrix coloured
// from blue (-1) through white to red (+1), "–" where too few days are
// shared; every part with the definitions of its figures under it, as the
// one home of those texts words them.
TEST(Rendering, PortfolioPartsWithTheirDefinitions) {
  std::vector<std::vector<Cell>> rows;
  for (int d = 1; d <= 25; ++d) {
    const Timestamp day{2024, 1, static_cast<std::uint8_t>(d), 10, 0, 0};
    // Report b's net is a's with the sign turned on every day, 10 against -10 or -5 against 5, so
    // their correlation is exactly -1 and takes the full blue.
    const double net = d % 2 ? 10.0 : -5.0;
    rows.push_back({std::string("a"), day, day, net});
    rows.push_back({std::string("b"), day, day, -net});
    // Report c shares only ten days with the others, too few for a correlation. Its net changes
    // daily, so the dash comes from the number of days and not from a lack of variation.
    if (d <= 10) rows.push_back({std::string("c"), day, day, d * 1.0});
  }
  // The names match "__source_file" in the rows, and the last figure is each report's number of
  // trades.
  ReportSource a{"a", {}, 25}, b{"b", {}, 25}, c{"c", {}, 10};
  const std::string block = build_history_block(
      make_table({"__source_file", "Open Time", "Close Time", "Profit"}, rows),
      build_report_model(make_table({"__source_file", "Open Time", "Close Time", "Profit"}, rows),
                         {a, b, c}));
  const std::size_t matrix = block.find("<table class=\"report-correlation\">");
  ASSERT_NE(matrix, std::string::npos);
  // The matrix is cut out so that the cells counted below are its own.
  const std::string m = block.substr(matrix, block.find("</table>", matrix) - matrix);
  EXPECT_NE(m.find("<td class=\"num\" style=\"background:#2f6fd6\">-1.00</td>"), std::string::npos) << m;
  EXPECT_NE(m.find("<td class=\"num\" style=\"background:#d64545\">1.00</td>"), std::string::npos);
  EXPECT_EQ(count_of(m, "<td class=\"num none\">–</td>"), 4u);  // c with a and b, both ways
  EXPECT_NE(block.find("<ol class=\"report-key\"><li>a</li><li>b</li><li>c</li></ol>"), std::string::npos);
  for (std::string_view title : {"相関", "リスク指標", "モンテカルロ", "同時保有"}) {
    SCOPED_TRACE(std::string(title));
    const std::size_t part = block.find("<h3 class=\"merged-section-sub\">" + std::string(title) + "</h3>");
    ASSERT_NE(part, std::string::npos);
    const std::size_t notes = block.find("<dl class=\"figure-notes\">", part);
    ASSERT_NE(notes, std::string::npos);
    // The first list of notes after the heading must come before the next heading. Otherwise the
    // part has none and the search has found a later part's list.
    EXPECT_LT(notes, block.find("<h3", part + 1));  // under its own part
    // The expected definitions are read from the notes themselves and escaped as in the page, so
    // rewording one needs no change here. Each title above must name an existing section, as the
    // result is used directly.
    for (const FigureNote& note : figure_note_section(title)->notes) {
      std::string dd = "<dd>";
      append_html_escaped(dd, note.definition);
      EXPECT_NE(block.find(dd + "</dd>", notes), std::string::npos) << note.name;
    }
  }
  // Both Monte Carlo tables side by side, with their runs, skip and seed.
  EXPECT_NE(block.find("<h4>取引単位</h4>"), std::string::npos);
  EXPECT_NE(block.find("<h4>日単位</h4>"), std::string::npos);
  // The model is built without settings, so these are the defaults, and the line must appear once
  // for each of the two tables.
  EXPECT_EQ(count_of(block, "試行回数 1,000・除外確率 0・シード 1"), 2u);
}

}  // namespace
}  // namespace tallyfold::engine
