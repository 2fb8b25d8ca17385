// Reading reports for the export (merge_append_connect_balance,
// read_export_rows): the reports in their order, values by column name, a
// report that can't be read, the real reports, and the reports named for
// their wide lines.
#include "engine/export_road.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "engine/errors.hpp"
#include "engine/row_extraction.hpp"
#include "engine/trade_rows.hpp"
#include "fixture_catalogue.hpp"
#include "test_support.hpp"

namespace tallyfold::engine {
namespace {

using testing::csv_rows;
using testing::row_html;
using testing::TempDir;
using testing::write_bytes;

// Rows come back grouped by file, in the order the paths are given, and within a file in document
// order. Nothing is sorted by number: b before a gives 3, 1, 2.
TEST(MergeAppendConnectBalance, ReportsInOrderEachInDocumentOrder) {
  TempDir dir;
  std::string a = dir.file("a.htm"), b = dir.file("b.htm");
  // One file wraps its rows in a table with CR LF after the tag, the other holds what row_html
  // gives with no table around it; rows must be found in both.
  write_bytes(a, "<table>\r\n" + row_html("1") + row_html("2") + "</table>");
  write_bytes(b, row_html("3"));
  auto firsts = [](const TradeRows& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.emplace_back(r["#"]);
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(firsts(merge_append_connect_balance({a, b})), (V{"1", "2", "3"}));
  EXPECT_EQ(firsts(merge_append_connect_balance({b, a})), (V{"3", "1", "2"}));
  // A path given twice is read twice; its rows are not dropped as duplicates. An empty list is
  // valid too and gives no rows instead of an error.
  EXPECT_EQ(firsts(merge_append_connect_balance({a, a})), (V{"1", "2", "1", "2"}));
  EXPECT_TRUE(merge_append_connect_balance({}).empty());
}

TEST(MergeAppendConnectBalance, ValuesByColumnName) {
  TempDir dir;
  std::string path = dir.file("r.htm");
  // BOM, invalid bytes, CR LF inside a cell, a CP932 word (read as UTF-8).
  write_bytes(path,
              "\xEF\xBB\xBF<tr><td>7</td><td>2020.01.02\xFF 17:22</td><td>close\x82\xA0</td><td>2</td><td>0.04</td>"
              "<td>108.450</td><td>0.000</td><td>a\r\nb\rc</td><td>1124.00</td><td>2001124.00</td></tr>");
  auto rows = merge_append_connect_balance({path});
  ASSERT_EQ(rows.size(), 1u);
  const TradeRow& r = rows[0];
  EXPECT_EQ(r["#"], "7");
  // The byte FF can't occur in UTF-8 and is dropped, leaving the space after it. In the next cell
  // both CP932 bytes, 82 and A0, are dropped the same way, so only the word close remains.
  EXPECT_EQ(r["時間"], "2020.01.02 17:22");
  EXPECT_EQ(r["取引種別"], "close");
  EXPECT_EQ(r["注文番号"], "2");
  EXPECT_EQ(r["数量"], "0.04");
  EXPECT_EQ(r["価格"], "108.450");
  EXPECT_EQ(r["決済逆指値(S/L)"], "0.000");
  // CR LF and a lone CR each become a single LF, so the cell keeps its three lines.
  EXPECT_EQ(r["決済指値(T/P)"], "a\nb\nc");
  EXPECT_EQ(r["損益"], "1124.00");
  EXPECT_EQ(r["残高"], "2001124.00");
  // A name that is no column reads as empty, as does position 10, one past the last of the ten
  // columns (0 to 9). Neither is an error.
  EXPECT_EQ(r["balance"], "");
  EXPECT_EQ(r.value(10), "");
}

// The readable report comes first in one case and last in the other, so neither rows already read
// nor rows still to come turn the failure into a partial result.
TEST(MergeAppendConnectBalance, UnreadableReportFailsTheWholeCall) {
  TempDir dir;
  std::string good = dir.file("good.htm");
  write_bytes(good, row_html("1"));
  struct Case {
    std::vector<std::string> paths;
    std::string path, reason;
  } cases[] = {
      {{good, dir.file("missing.htm")}, dir.file("missing.htm"), testing::reason_no_file()},
      {{dir.text(), good}, dir.text(), testing::reason_is_folder()},
  };
  for (const auto& c : cases) {
    try {
      merge_append_connect_balance(c.paths);
      ADD_FAILURE() << "no error for " << c.path;
    } catch (const FileError& e) {
      EXPECT_EQ(e.path(), c.path);
      EXPECT_EQ(e.reason(), c.reason);
    }
  }
}

// The real reports: every line of a tester report's trade list, opening
// lines included (their profit and balance empty), and every line of a
// statement as read, its balance and credit rows included; the statements,
// and only they, are named. Counts from the fixture catalogue; first and
// last lines read off the markup.
TEST(MergeAppendConnectBalance, RealReports) {
  TALLYFOLD_REQUIRE_FIXTURES();
  struct Case {
    std::string_view file;
    bool statement;
    // Expected values by position. An array left as {} has an empty first value, which the check
    // below takes as nothing to compare.
    std::array<std::string_view, 10> first, last;
  } cases[] = {
      {"tester_en_eurusd_15trades_b1340_xm.htm",
       false,
       {"1", "2020.02.07 00:00", "buy", "1", "0.01", "1.09813", "0.00000", "0.00000", "", ""},
       {"30", "2021.08.18 23:59", "close at stop", "15", "0.01", "1.17063", "0.00000", "0.00000", "-3.38",
        "868.56"}},
      {"tester_en_eurjpy_m5_2840trades_b950.htm", false, {}, {}},
      {"tester_en_xauusd_h1_1967trades_b1380_noparams.htm", false, {}, {}},
      {"tester_en_xauusd_21trades_1672modify_b1473.htm", false, {}, {}},
      {"tester_ja_cp932_usdjpy_h1_1046trades_b1296_rakuten.htm",
       false,
       {"1", "2020.01.02 00:00", "buy", "1", "0.20", "108.736", "0.000", "0.000", "", ""},
       {"2092", "2020.11.20 23:53", "close at stop", "586", "0.04", "103.834", "0.000", "0.000", "-24464.00",
        "2924540.00"}},
      {"tester_ja_cp932_usdjpy_m5_667trades_b1367_landfx_lf.htm", false, {}, {}},
      {"tester_ja_cp932_usdjpy_m5_36trades_b1367_titanfx_lf.htm", false, {}, {}},
      {"tester_ja_cp932_usdjpy_m5_36trades_b1367_titanfx_BROWSER_RESAVED.html",
       false,
       {"1", "2019.08.05 07:00", "buy", "1", "1.00", "106.567", "0.000", "0.000", "", ""},
       {}},
      {"tester_ja_cp932_usdjpy_m5_0trades_b1441_rakuten_lf.htm", false, {}, {}},
      {"tester_ru_cp1251_gbpusd_d1_pending_orders_b1090.htm",
       false,
       {"1", "2018.01.02 00:01", "buy stop", "1", "0.10", "1.3546", "1.3538", "1.3693", "", ""},
       {}},
      {"tester_fr_cp1252_14trades_b1090.htm",
       false,
       {"1", "2018.01.03 18:00", "buy", "1", "2.00", "151.971", "0.000", "152.041", "", ""},
       {}},
      {"tester_es_cp1252_7870rows_b1380_lf.htm",
       false,
       {"1", "2023.03.16 06:27", "buy", "1", "0.60", "12305.9", "12297.7", "0.0", "", ""},
       {"7870", "2023.06.12 23:58", "close at stop", "2950", "0.20", "14809.4", "14268.5", "0.0", "98.24",
        "47430.03"}},
      {"statement_ja_cp932_fxtf_detailed_5trades.htm", true, {}, {}},
      {"statement_en_detailed_small_16closed_cancelled.htm",
       true,
       {"27787245", "2024.03.12 05:14:04", "balance", "IT From 8000000 20000000", "", "", "", "", "", ""},
       {}},
      {"statement_en_detailed_rakuten_jpy_6967rows_3mb.htm", true, {}, {}},
      {"statement_en_detailed_jpy_jp225_partial_cancelled_lf.htm",
       true,
       {"10847461", "2019.04.04 04:10:11", "balance", "Deposit: 10352 JPY", "", "", "", "", "", ""},
       {"11969357", "2020.05.15 16:48:22", "buy limit", "0.01", "xauusd.", "1738.75", "0.00", "0.00",
        "&nbsp;", "1743.34"}},
      {"statement_en_plain_jpy_cancelled_lf.htm", true, {}, {}},
      {"statement_en_detailed_gbk_comments_startrader.htm", true, {}, {}},
      {"statement_en_plain_gbk_comments_startrader.htm", true, {}, {}},
      {"statement_en_detailed_gaitamefinest_1762trades_stopout.htm", true, {}, {}},
      {"statement_en_detailed_vtmarkets_credit_rows.htm",
       true,
       {},
       {"6598409", "2024.12.31 00:17:09", "balance", "Withdraw-Crypto-USDT", "", "", "", "", "", ""}},
  };
  std::vector<std::string> all, statements;
  std::size_t total = 0;
  for (const auto& c : cases) {
    std::string path = testing::fixture(c.file);
    all.push_back(path);
    if (c.statement) statements.push_back(path);
    const std::size_t want_rows = csv_rows(c.file);
    total += want_rows;
    ExportRows read = read_export_rows({path});
    const TradeRows& rows = read.rows;
    ASSERT_EQ(rows.size(), want_rows) << c.file;
    EXPECT_EQ(read.statements, c.statement ? std::vector<std::string>{path} : std::vector<std::string>{}) << c.file;
    // A header line taken for a trade line would fail here when its first cell is a word and not a
    // number.
    for (const TradeRow& row : rows) ASSERT_TRUE(rows::detail::all_digits(row["#"])) << c.file;
    auto check = [&](const TradeRow& row, const std::array<std::string_view, 10>& want, const char* which) {
      // Only the first value marks an unset array; an empty string at a later position is
      // compared, which is how the blank profit and balance of an opening line are checked.
      if (want[0].empty()) return;
      for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(row.value(i), want[i]) << c.file << " " << which << " " << i;
    };
    // front and back need at least one row, and a report may have none.
    if (!rows.empty()) {
      check(rows.front(), c.first, "first");
      check(rows.back(), c.last, "last");
    }
  }
  // Reading all files in one call must give the sum of the single reads and the statements in the
  // order given, so no report affects how the next is counted or named.
  ExportRows read = read_export_rows(all);
  EXPECT_EQ(read.rows.size(), total);
  EXPECT_EQ(read.statements, statements);
  EXPECT_EQ(merge_append_connect_balance(all).size(), total);
}

// Which reports are named: those with a trade line wider than ten
// positions, once per time they are given, in the given order.
TEST(ReadExportRows, NamesReportsWithLinesWiderThanTen) {
  TempDir dir;
  const std::string tester = dir.file("tester.htm"), statement = dir.file("statement.htm"),
                    wide_header = dir.file("header.htm"), empty = dir.file("empty.htm"), eleven = dir.file("11.htm");
  std::string cells;
  // Seven cells, 2 to 8, so a line that starts with one more cell has eight positions before its
  // tail.
  for (int i = 2; i <= 8; ++i) cells += "<td>" + std::to_string(i) + "</td>";
  // 8 positions plus a colspan of 2 make exactly ten, which is not wider than ten, so this report
  // stays unnamed.
  write_bytes(tester, "<tr><td>1</td>" + cells + "<td colspan=2></td></tr>" + row_html("2"));
  // 3 cells, a colspan of 10 and one more cell make 14 positions. One such line is enough, though
  // the line before it is narrow.
  write_bytes(statement, row_html("1") + "<tr><td>7</td><td>t</td><td>balance</td><td colspan=10>Deposit</td>"
                                         "<td>100.00</td></tr>");
  // The header also spans 14 positions, but its first cell is not a number, so it is no trade line
  // and does not count.
  write_bytes(wide_header, "<tr><td>Ticket</td><td colspan=13>x</td></tr>" + row_html("3"));
  write_bytes(empty, "<html></html>");
  // 8 + 1 + 2 = 11 positions, the narrowest width that gets a report named.
  write_bytes(eleven, "<tr><td>1</td>" + cells + "<td>9</td><td colspan=2>10</td></tr>");
  ExportRows read = read_export_rows({tester, statement, wide_header, empty, eleven, statement});
  EXPECT_EQ(read.rows.size(), 2u + 2u + 1u + 0u + 1u + 2u);
  EXPECT_EQ(read.statements, (std::vector<std::string>{statement, eleven, statement}));
}

}  // namespace
}  // namespace tallyfold::engine
