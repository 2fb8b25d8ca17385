// Strategy Tester reports: recognised by the layout of their two tables in
// every language MT4 writes, and read order by order into history rows.
#include "engine/tester_report.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "engine/errors.hpp"
#include "engine/merging.hpp"
#include "engine/normalize.hpp"
#include "engine/report_road.hpp"
#include "engine/table_reader.hpp"
#include "engine/text.hpp"
#include "engine/text_codec.hpp"
#include "engine/values.hpp"
#include "fixture_catalogue.hpp"
#include "test_support.hpp"

namespace tallyfold::engine {
namespace {

using tallyfold::testing::fixture;
using tallyfold::testing::kTesterFixtures;
using tallyfold::testing::TesterFixture;

// Adds up the Profit column in row order. The table must have that column and a number in each of
// its cells: std::get throws on a cell that holds anything else. That is why the caller turns
// aside a report without trades before it gets here.
double profit_sum(const HistoryTable& t) {
  double sum = 0;
  for (const Cell& c : t.find("Profit")->cells) sum += std::get<double>(c);
  return sum;
}

// The figure beside `label` in the report's summary table (its first table),
// read with the ordinary table reader.
double summary_figure(const std::string& page, std::string_view label) {
  // at(0) throws when the page has no table at all, so the calling test fails there rather than on
  // a made-up figure.
  std::vector<HistoryTable> tables = read_html_tables(page);
  const HistoryTable& summary = tables.at(0);
  // Rows are searched top to bottom and cells left to right, so the first match with a figure
  // beside it wins. The last column is left out because a label there has nothing to its right;
  // writing the bound as c + 1 also keeps the unsigned arithmetic right for a table without
  // columns.
  for (std::size_t r = 0; r < summary.row_count(); ++r)
    for (std::size_t c = 0; c + 1 < summary.columns.size(); ++c) {
      // A cell that holds no text gives a null pointer and is passed over. The label has to be the
      // whole text of the cell, not a part of it.
      const auto* text = std::get_if<std::string>(&summary.columns[c].cells[r]);
      if (text == nullptr || *text != label) continue;
      // Walks right past cells that hold no text or don't parse as a number. If the row ends
      // without a figure, the search goes on with the next cell that could hold the label.
      for (std::size_t v = c + 1; v < summary.columns.size(); ++v)
        if (const auto* value = std::get_if<std::string>(&summary.columns[v].cells[r])) {
          // Cuts the text at its first space: "8 (50.00%)" becomes "8". Without a space find()
          // gives npos, and substr() then keeps the whole text.
          std::optional<double> n = parse_number(value->substr(0, value->find(' ')));  // "8 (50.00%)"
          if (n) return *n;
        }
    }
  // ADD_FAILURE records the failure and carries on; FAIL() returns without a value and so can't be
  // used in a function that returns a double.
  ADD_FAILURE() << "no figure for " << label;
  return -1;
}

// A Cyrillic label as the page reader decodes a Windows-1251 page: its
// bytes taken as ISO-8859-1 (the reader's last encoding), as this one is.
std::string as_read_from_cp1251(std::u32string_view label) {
  std::string out;
  // U+0410 to U+044F lie in Windows-1251 at bytes 0xC0 to 0xFF in the same order, so a fixed shift
  // maps them: U+0412 gives 0x412 - 0x410 + 0xC0 = 0xC2. Characters outside that range, such as
  // the space between two words, go through unchanged.
  for (char32_t c : label) append_utf8(out, c >= 0x410 && c <= 0x44F ? c - 0x410 + 0xC0 : c);
  return out;
}

// Each report gives one row per closed order, and the profits add up to the
// report's own total net profit.
TEST(RealTesterReports, OneRowPerClosedOrderAddingUpToTheNetProfit) {
  TALLYFOLD_REQUIRE_FIXTURES();
  for (const TesterFixture& f : kTesterFixtures) {
    SCOPED_TRACE(f.file);
    std::string page = _read_text_safely(fixture(f.file));
    ASSERT_TRUE(may_be_tester_report(page));
    std::optional<HistoryTable> read = read_tester_history(page);
    ASSERT_TRUE(read.has_value());
    HistoryTable t = _normalize_history_columns(_read_history_table_from_html(fixture(f.file)));
    const bool cp1251 = std::string_view(f.file).find("cp1251") != std::string_view::npos;
    const double trades = summary_figure(page, cp1251 ? as_read_from_cp1251(U"Всего сделок") : f.trades_label);
    const double net = summary_figure(page, cp1251 ? as_read_from_cp1251(U"Чистая прибыль") : f.net_profit_label);
    ASSERT_EQ(read->row_count(), static_cast<std::size_t>(trades));
    if (trades == 0) {
      EXPECT_TRUE(t.columns.empty());
      EXPECT_EQ(net, 0.0);
      continue;
    }
    ASSERT_EQ(t.row_count(), read->row_count());
    // The report adds the unrounded amounts: within a cent.
    EXPECT_LE(std::abs(profit_sum(t) - net), 0.01 + 1e-9);
    EXPECT_EQ(t.find("Swap"), nullptr);
    EXPECT_EQ(t.find("Commission"), nullptr);
    std::vector<std::string> tickets;
    for (std::size_t r = 0; r < t.row_count(); ++r) {
      ASSERT_EQ(std::get<std::string>(t.find("Item")->cells[r]), f.symbol) << r;
      const std::string& type = std::get<std::string>(t.find("Type")->cells[r]);
      ASSERT_TRUE(type == "buy" || type == "sell" || type == "swap open") << type << " " << r;
      const auto& open = std::get<Timestamp>(t.find("Open Time")->cells[r]);
      const auto& close = std::get<Timestamp>(t.find("Close Time")->cells[r]);
      ASSERT_LE(open, close) << r;
      for (const char* label : {"Size", "Open Price", "Close Price"})
        ASSERT_GT(std::get<double>(t.find(label)->cells[r]), 0.0) << label << " " << r;
      tickets.push_back(std::get<std::string>(t.find("Ticket")->cells[r]));
    }
    std::sort(tickets.begin(), tickets.end());
    EXPECT_EQ(std::adjacent_find(tickets.begin(), tickets.end()), tickets.end()) << "an order twice";
  }
}

// The report as MT4 wrote it and as a browser saved it again (quoted
// attributes, tbody, the broken summary row repaired) read the same.
TEST(RealTesterReports, BrowserResavedCopyReadsTheSame) {
  TALLYFOLD_REQUIRE_FIXTURES();
  HistoryTable original = _read_history_table_from_html(fixture("tester_ja_cp932_usdjpy_m5_36trades_b1367_titanfx_lf.htm"));
  HistoryTable resaved =
      _read_history_table_from_html(fixture("tester_ja_cp932_usdjpy_m5_36trades_b1367_titanfx_BROWSER_RESAVED.html"));
  // Must stop the test on a mismatch, as the loop below uses one index for the columns of both
  // tables.
  ASSERT_EQ(original.columns.size(), resaved.columns.size());
  for (std::size_t c = 0; c < original.columns.size(); ++c)
    EXPECT_TRUE(original.columns[c].cells == resaved.columns[c].cells) << original.columns[c].label;
}

// A small trade list with every kind of line: a pending order filled and
// closed, one deleted unfilled, one expired, a position carried over a
// rollover (swap close, then swap open under a new number), a partial
// close booked twice on one order.
constexpr std::string_view kSmallReport = R"(<html><body>
<table>
<tr><td colspan=2>Symbol</td><td colspan=4>EURUSD (Euro vs US Dollar)</td></tr>
<tr><td colspan=2>Period</td><td colspan=4>Daily (D1)</td></tr>
<tr><td>Total net profit</td><td>38.53</td></tr>
</table>
<table>
<tr><td>#</td><td>Time</td><td>Type</td><td>Order</td><td>Size</td><td>Price</td><td>S / L</td><td>T / P</td><td>Profit</td><td>Balance</td></tr>
<tr><td>1</td><td>2020.01.02 10:00</td><td>buy stop</td><td>1</td><td>0.10</td><td>1.12000</td><td>1.11000</td><td>0.00000</td><td colspan=2></td></tr>
<tr><td>2</td><td>2020.01.02 10:00</td><td>sell limit</td><td>2</td><td>0.10</td><td>1.13000</td><td>0.00000</td><td>0.00000</td><td colspan=2></td></tr>
<tr><td>3</td><td>2020.01.02 11:00</td><td>modify</td><td>1</td><td>0.10</td><td>1.12000</td><td>1.11500</td><td>0.00000</td><td colspan=2></td></tr>
<tr><td>4</td><td>2020.01.02 12:30</td><td>buy</td><td>1</td><td>0.10</td><td>1.12000</td><td>1.11500</td><td>0.00000</td><td colspan=2></td></tr>
<tr><td>5</td><td>2020.01.03 00:00</td><td>delete</td><td>2</td><td>0.10</td><td>1.13000</td><td>0.00000</td><td>0.00000</td><td colspan=2></td></tr>
<tr><td>6</td><td>2020.01.03 00:00</td><td>swap close</td><td>1</td><td>0.10</td><td>1.12250</td><td>1.11500</td><td>0.00000</td><td>25.00</td><td>10025.00</td></tr>
<tr><td>7</td><td>2020.01.03 00:00</td><td>swap open</td><td>3</td><td>0.10</td><td>1.122512</td><td>1.11500</td><td>0.00000</td><td colspan=2></td></tr>
<tr><td>8</td><td>2020.01.03 08:00</td><td>s/l</td><td>3</td><td>0.10</td><td>1.11500</td><td>1.11500</td><td>0.00000</td><td>-75.12</td><td>9949.88</td></tr>
<tr><td>9</td><td>2020.01.04 09:00</td><td>sell</td><td>4</td><td>1.00</td><td>146.689</td><td>0.000</td><td>0.000</td><td colspan=2></td></tr>
<tr><td>10</td><td>2020.01.04 10:00</td><td>close</td><td>4</td><td>0.50</td><td>146.500</td><td>0.000</td><td>0.000</td><td>44.65</td><td>9994.53</td></tr>
<tr><td>11</td><td>2020.01.04 11:00</td><td>close at stop</td><td>4</td><td>0.50</td><td>146.600</td><td>0.000</td><td>0.000</td><td>44.00</td><td>10038.53</td></tr>
<tr><td>12</td><td>2020.01.05 00:00</td><td>buy limit</td><td>5</td><td>0.10</td><td>1.10000</td><td>0.00000</td><td>0.00000</td><td colspan=2></td></tr>
<tr><td>13</td><td>2020.01.06 00:00</td><td>expiration</td><td>5</td><td>0.10</td><td>1.10000</td><td>0.00000</td><td>0.00000</td><td colspan=2></td></tr>
</table></body></html>)";

// Returns a Cell, not a bare Timestamp, so that the result compares directly with a table's cells.
// The seconds are zero because the list's times have none.
Cell ts(int y, int mo, int d, int h, int mi) {
  return Timestamp{static_cast<std::int16_t>(y), static_cast<std::uint8_t>(mo), static_cast<std::uint8_t>(d),
                   static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(mi), 0};
}

// A number of the trade list beyond the range of numbers refused the
// report's figures silently (a profit of 1e309 made its line no close); it
// is refused by name instead: the value, its order and, read from a file,
// the file.
TEST(TesterHistory, NumbersBeyondTheRangeAreRefusedNamingTheOrder) {
  struct Case {
    std::string_view from, to, reason;
  } cases[] = {
      {"<td>-75.12</td>", "<td>1e309</td>", "the profit \"1e309\" of order 3 is beyond the range of numbers"},
      {"<td>1.00</td><td>146.689</td>", "<td>2e400</td><td>146.689</td>",
       "the size \"2e400\" of order 4 is beyond the range of numbers"},
      {"<td>146.500</td>", "<td>-1e999</td>",
       "the price \"-1e999\" of order 4 is beyond the range of numbers"},
  };
  tallyfold::testing::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    std::string page(kSmallReport);
    ASSERT_NE(page.find(c.from), std::string::npos);
    page.replace(page.find(c.from), c.from.size(), c.to);
    try {
      (void)read_tester_history(page);
      ADD_FAILURE() << "read";
    } catch (const ReportValueError& e) {
      EXPECT_EQ(std::string(e.what()), c.reason);
    }
    const std::string path = dir.file("tester.htm");
    tallyfold::testing::write_bytes(path, page);
    try {
      (void)read_report(path);
      ADD_FAILURE() << "read";
    } catch (const FileError& e) {
      EXPECT_EQ(e.path(), path);
      EXPECT_EQ(e.reason(), c.reason);
    }
  }
  // Order 4 closes in two parts: each a number, their sum none.
  std::string halves(kSmallReport);
  for (std::string_view part : {"<td>44.65</td>", "<td>44.00</td>"})
    halves.replace(halves.find(part), part.size(), "<td>1.7e308</td>");
  try {
    (void)read_tester_history(halves);
    ADD_FAILURE() << "read";
  } catch (const ReportValueError& e) {
    EXPECT_EQ(std::string(e.what()), "the profits of order 4 add up beyond the range of numbers");
  }
  // A tiny number is a number: zero.
  std::string page(kSmallReport);
  page.replace(page.find("<td>-75.12</td>"), 15, "<td>1e-400</td>");
  std::optional<HistoryTable> t = read_tester_history(page);
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->find("Profit")->cells[1], Cell{0.0});
}

// Order 1 is placed at 10:00 and filled at 12:30, and its row opens at the fill. Its swap close
// ends that row, and order 3 carries on as a row of its own. Orders 2 and 5 were never filled and
// give no row, so five order numbers leave three rows.
TEST(TesterHistory, EveryKindOfLineFindsItsOrder) {
  ASSERT_TRUE(may_be_tester_report(kSmallReport));
  std::optional<HistoryTable> t = read_tester_history(kSmallReport);
  ASSERT_TRUE(t.has_value());
  std::vector<std::string> labels;
  for (const Column& c : t->columns) labels.push_back(c.label);
  // Comparing whole vectors checks the order of the columns as well as their names.
  EXPECT_EQ(labels, (std::vector<std::string>{"Ticket", "Open Time", "Close Time", "Type", "Size", "Item",
                                              "Open Price", "Close Price", "Profit"}));
  // Order 4 shows how partial closes fold into one row: the size is the 1.00 it opened with, the
  // close time and price are those of the last close (11:00, 146.600), and the profit is 44.65 +
  // 44.00 = 88.65. The three profits, 25.00 - 75.12 + 88.65, give the summary's 38.53.
  struct Expected {
    const char* ticket;
    Cell open, close;
    const char* type;
    double size, open_price, close_price, profit;
  } expected[] = {
      {"1", ts(2020, 1, 2, 12, 30), ts(2020, 1, 3, 0, 0), "buy", 0.10, 1.12, 1.1225, 25.00},
      {"3", ts(2020, 1, 3, 0, 0), ts(2020, 1, 3, 8, 0), "swap open", 0.10, 1.122512, 1.115, -75.12},
      {"4", ts(2020, 1, 4, 9, 0), ts(2020, 1, 4, 11, 0), "sell", 1.00, 146.689, 146.6, 88.65},
  };
  // The loop below indexes the table by the expected rows, so a different count has to stop the
  // test.
  ASSERT_EQ(t->row_count(), std::size(expected));
  for (std::size_t r = 0; r < std::size(expected); ++r) {
    SCOPED_TRACE(r);
    const Expected& e = expected[r];
    // Comparing whole cells checks the kind of value too: a ticket read as a number would not
    // equal the text "1".
    EXPECT_EQ(t->find("Ticket")->cells[r], Cell{std::string(e.ticket)});
    EXPECT_EQ(t->find("Open Time")->cells[r], e.open);
    EXPECT_EQ(t->find("Close Time")->cells[r], e.close);
    EXPECT_EQ(t->find("Type")->cells[r], Cell{std::string(e.type)});
    EXPECT_EQ(t->find("Item")->cells[r], Cell{std::string("EURUSD")});
    EXPECT_EQ(t->find("Size")->cells[r], Cell{e.size});
    EXPECT_EQ(t->find("Open Price")->cells[r], Cell{e.open_price});
    EXPECT_EQ(t->find("Close Price")->cells[r], Cell{e.close_price});
    // Profit may be a sum of several closes, whose last binary digits can differ from the
    // literal's, so it gets a tolerance where the other numbers are compared exactly.
    EXPECT_NEAR(std::get<double>(t->find("Profit")->cells[r]), e.profit, 1e-9);
  }
  // Normalising keeps the table as it is.
  HistoryTable n = _normalize_history_columns(*t);
  ASSERT_EQ(n.columns.size(), t->columns.size());
  for (std::size_t c = 0; c < n.columns.size(); ++c) EXPECT_TRUE(n.columns[c].cells == t->columns[c].cells);
}

// The summary's blank rows that span the table: the deposit is the first
// figure of the row after the first one, the drawdowns come before the
// next one. A blank row spans at least three columns.
TEST(TesterHistory, BlankRowsOfTheSummary) {
  struct Case {
    const char* what;
    std::string blank;
    std::optional<double> deposit;
  } cases[] = {
      {"across the table, as the terminal writes it", "<tr><td colspan=6></td></tr>", 10000.0},
      {"across three columns", "<tr><td colspan=3></td></tr>", 10000.0},
      {"across two columns: no blank row", "<tr><td colspan=2></td></tr>", std::nullopt},
      {"with a text: no blank row", "<tr><td colspan=6>x</td></tr>", std::nullopt},
  };
  const std::string report(kSmallReport);
  const std::string period = "<tr><td colspan=2>Period</td><td colspan=4>Daily (D1)</td></tr>\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string summary =
        c.blank + "<tr><td>Initial deposit</td><td>10000.00</td></tr>" +
        "<tr><td>Absolute drawdown</td><td>1.00</td><td>Maximal drawdown</td>"
        "<td>80.00 (0.80%)</td><td>Relative drawdown</td><td>0.80% (80.00)</td></tr>" +
        c.blank;
    const std::string page = std::string(report).insert(report.find(period) + period.size(), summary);
    std::optional<ReadReport> read = read_tester_report(page);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->info.starting_capital, c.deposit);
    EXPECT_EQ(read->info.own.drawdown_maximal.has_value(), c.deposit.has_value());
    EXPECT_EQ(read->info.own.drawdown_relative.has_value(), c.deposit.has_value());
  }
}

// Pages that are not tester reports keep the ordinary reading.
TEST(TesterHistory, OtherPagesAreNotTesterReports) {
  // The first three cases each make one change to a copy of this report, so a rejection can be put
  // down to that change. The lengths given to replace() are those of the text taken out: 10 for
  // "<td>#</td>" and 25 for the Symbol cell. The fourth case is a page of its own.
  std::string report(kSmallReport);
  struct Case {
    const char* what;
    std::string page;
  } cases[] = {
      // a line that is no trade line (a statement's closed-P/L row) in the list
      {"foreign row", std::string(report).insert(report.find("</table></body>"),
                                                 "<tr><td colspan=9>Closed P/L:</td><td>38.53</td></tr>")},
      // the list's labels span columns
      {"spanning label", std::string(report).replace(report.find("<td>#</td>"), 10, "<td colspan=2>#</td>")},
      // the first table starts with a wider row, as a statement does
      {"wide first row", std::string(report).replace(report.find("<td colspan=2>Symbol</td>"), 25,
                                                      "<td>Account</td><td>Name</td>")},
      // a statement's trade row: size where the order number stands
      {"statement row", "<table><tr><td>A</td><td>B</td></tr></table><table><tr><td>Ticket</td><td>Open Time</td>"
                        "<td>Type</td><td>Size</td><td>Item</td><td>Price</td><td>S/L</td><td>T/P</td><td>Close "
                        "Time</td><td>Price</td></tr><tr><td>7</td><td>2020.01.02 10:00</td><td>buy</td><td>1.00</td>"
                        "<td>eurusd</td><td>1.1</td><td>0</td><td>0</td><td>2020.01.02 11:00</td><td>1.2</td></tr>"
                        "</table>"},
  };
  for (const Case& c : cases) EXPECT_FALSE(read_tester_history(c.page).has_value()) << c.what;
  // Index 2 is the "wide first row" case, which the first check must already turn down; reordering
  // the cases would change what this line tests.
  EXPECT_FALSE(may_be_tester_report(cases[2].page));
  EXPECT_FALSE(may_be_tester_report("<p>no table</p>"));
}

// Tester reports and statements merge into one history; the command line's
// table prints what the merge reads.
TEST(RealTesterReports, MergeWithStatementsAndPrintAsTable) {
  TALLYFOLD_REQUIRE_FIXTURES();
  const std::string tester = fixture("tester_en_eurusd_15trades_b1340_xm.htm");
  const std::string ru = fixture("tester_ru_cp1251_gbpusd_d1_pending_orders_b1090.htm");
  const std::string statement = fixture("statement_en_detailed_small_16closed_cancelled.htm");
  // The first report is passed twice on purpose. It must be merged once, which leaves three counts
  // in the order the files were first given.
  auto [merged, counts] = merge_reports({tester, statement, ru, tester});
  ASSERT_EQ(counts.size(), 3u);
  EXPECT_EQ(counts[0].second, 15u);
  EXPECT_EQ(counts[1].second, 10u);
  EXPECT_EQ(counts[2].second, 87u);
  ASSERT_EQ(merged.row_count(), 15u + 10u + 87u);
  std::size_t eurusd = 0, gbpusd = 0, statement_rows = 0;
  for (std::size_t r = 0; r < merged.row_count(); ++r) {
    const Cell& item = merged.find("Item")->cells[r];
    // Each comparison gives a bool, which adds 1 or 0 to its counter.
    eurusd += item == Cell{std::string("EURUSD")};
    gbpusd += item == Cell{std::string("GBPUSD")};
    // Only the statement's rows carry a number under Swap. The tester reports have no such column,
    // so their rows must not show a number there, not even a zero.
    statement_rows += std::holds_alternative<double>(merged.find("Swap")->cells[r]);
  }
  EXPECT_EQ(eurusd, 15u);
  EXPECT_EQ(gbpusd, 87u);
  EXPECT_EQ(statement_rows, 10u);
  // The running total in the last row covers all three reports: -51.44 + 755.67 + 44.46 = 748.69.
  EXPECT_NEAR(std::get<double>(merged.find("Cum Profit")->cells.back()), -51.44 + 755.67 + 44.46, 0.01);

  using tallyfold::testing::shell_quote;
  // The folder goes away with its files at the end of the test, so the outputs are read back
  // before then.
  tallyfold::testing::TempDir dir;
  std::string out = dir.file("out.csv"), err = dir.file("err.txt");
  // The redirection signs stay outside the quoted arguments; inside them the shell would pass them
  // to the program as text.
  ASSERT_EQ(tallyfold::testing::run_command(shell_quote(tallyfold::testing::cli_path()) + " table " +
                                            shell_quote(ru) + " >" + shell_quote(out)),
            0);
  std::string csv = tallyfold::testing::read_bytes(out);
  // The inner find() gives the end of the header line, + 2 steps over its CR LF, and the outer
  // find() stops at the end of the second line. The header and the first trade are thus compared
  // without their final line end.
  EXPECT_EQ(csv.substr(0, csv.find("\r\n", csv.find("\r\n") + 2)),
            "Ticket,Open Time,Close Time,Type,Size,Item,Open Price,Close Price,Profit\r\n"
            "1,2018-01-02 09:00:00,2018-01-03 00:00:00,buy,0.1,GBPUSD,1.3546,1.3588,42");
  // One header and 87 trades, each ended by a line feed, the last one too.
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 88);

  // A report without trades is not an error: the exit status is 0, standard output stays empty and
  // the message goes to standard error. The shell empties out.csv when it opens it again, so the
  // table written before can't be left in it.
  std::string empty = fixture("tester_ja_cp932_usdjpy_m5_0trades_b1441_rakuten_lf.htm");
  ASSERT_EQ(tallyfold::testing::run_command(shell_quote(tallyfold::testing::cli_path()) + " table " +
                                            shell_quote(empty) + " >" + shell_quote(out) + " 2>" + shell_quote(err)),
            0);
  EXPECT_EQ(tallyfold::testing::read_bytes(out), "");
  EXPECT_NE(tallyfold::testing::read_bytes(err).find("no trades found"), std::string::npos);
}

}  // namespace
}  // namespace tallyfold::engine
