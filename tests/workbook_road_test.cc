// The workbook road: the rows of 「取引」, 「明細」 and 「統計」 laid out from
// the model, the table and the CSV lines; the whole road on real reports
// (every trade and every CSV line once, the safe write, stopping, the
// refusals) and Tallyfold's own readers refusing what it writes.
#include "engine/workbook_road.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/errors.hpp"
#include "engine/export_road.hpp"
#include "engine/job_steps.hpp"
#include "engine/merging.hpp"
#include "engine/xlsx.hpp"
#include "test_support.hpp"

namespace tallyfold::engine {
namespace {

using tallyfold::testing::fixture;
using tallyfold::testing::kMissing;
using tallyfold::testing::make_table;
using tallyfold::testing::mt5_fixture_path;
using tallyfold::testing::names_in;
using tallyfold::testing::read_bytes;
using tallyfold::testing::TempDir;
using tallyfold::testing::ts;
using tallyfold::testing::write_bytes;
using Kind = XlsxCell::Kind;
using Style = XlsxCell::Style;

TEST(WorkbookLines, NumbersAndTimesWhereTheTextReadsAsOne) {
  struct Case {
    std::array<std::string_view, 10> texts;
    std::vector<std::pair<std::size_t, Kind>> kinds;  // column of the row (レポート is 0) and its kind
  };
  const Case cases[] = {
      // A tester line: all typed; an opening line's empty 損益 and 残高 are empty cells.
      {{"1", "2020.01.02 00:00", "buy", "1", "0.20", "1.12345", "0.00000", "1.13000", "", ""},
       {{1, Kind::text},
        {2, Kind::time},
        {4, Kind::text},
        {5, Kind::number},
        {6, Kind::number},
        {8, Kind::number},
        {9, Kind::empty},
        {10, Kind::empty}}},
      // A statement's line as read: a symbol under 数量, a time under 損益.
      {{"27984055", "2020.08.17 18:55:04", "buy", "0.10", "audjpy", "76.399", "76.416", "76.566",
        "2020.08.17 20:00:32", "76.416"},
       {{2, Kind::time}, {5, Kind::text}, {6, Kind::number}, {9, Kind::text}, {10, Kind::number}}},
      // Blanks between digit groups read as the engine reads them; texts
      // that start like formulas stay texts.
      {{"2", "not a time", "=1+1", "@x", "1 434.86", "-2 270", "+", "-", "=A1", "200 000.00"},
       {{2, Kind::text},
        {3, Kind::text},
        {5, Kind::number},
        {6, Kind::number},
        {7, Kind::text},
        {8, Kind::text},
        {9, Kind::text},
        {10, Kind::number}}},
  };
  std::vector<XlsxCell> row;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.texts[0]));
    line_row("r.htm", c.texts, row);
    ASSERT_EQ(row.size(), 11u);
    EXPECT_EQ(row[0].text, "r.htm");
    for (auto [column, kind] : c.kinds) EXPECT_EQ(row[column].kind, kind) << "column " << column;
  }
  line_row("r.htm", cases[2].texts, row);
  EXPECT_DOUBLE_EQ(row[5].number, 1434.86);
  EXPECT_EQ(row[5].style, Style::size);
  EXPECT_DOUBLE_EQ(row[10].number, 200000.0);
  EXPECT_EQ(row[10].style, Style::money);
  line_row("r.htm", cases[0].texts, row);
  EXPECT_EQ(row[6].style, Style::price);
  EXPECT_EQ(row[6].digits, 5);  // the decimals its text has
  EXPECT_EQ(row[2].time, ts(2020, 1, 2, 0, 0));
}

// Two reports of different currencies; the second's first trade closes
// between the first's.
struct TwoReports {
  HistoryTable table = make_table(
      {"Ticket", "Open Time", "Type", "Size", "Item", "Open Price", "Close Time", "Close Price", "Commission",
       "Swap", "Profit", "__source_file", "__source_row"},
      {{std::string("1"), ts(2024, 1, 1, 0, 0), std::string("buy"), 0.1, std::string("EURUSD"), 1.1,
        ts(2024, 1, 2, 0, 0), 1.12345, -1.0, 0.5, 10.0, std::string("/a/usd.htm"), 0.0},
       {std::string("7"), ts(2024, 1, 1, 0, 0), std::string("sell"), 1.0, std::string("USDJPY"), 146.7,
        ts(2024, 1, 3, 0, 0), 146.689, kMissing, kMissing, -300.0, std::string("/b/jpy.htm"), 0.0},
       {std::string("2"), ts(2024, 1, 3, 0, 0), std::string("sell"), 0.2, std::string("EURUSD"), 1.2,
        ts(2024, 2, 4, 0, 0), 1.19, kMissing, kMissing, -4.0, std::string("/a/usd.htm"), 1.0},
       {std::string("x"), kMissing, std::string("=cmd"), kMissing, kMissing, kMissing, kMissing, kMissing,
        kMissing, kMissing, std::string("n/a"), std::string("/c/other.htm"), 0.0}});
  std::vector<ReportSource> sources() const {
    ReportSource usd, jpy;
    usd.path = "/a/usd.htm";
    usd.info.currency = "USD";
    usd.rows_read = 2;
    jpy.path = "/b/jpy.htm";
    jpy.info.currency = "JPY";
    jpy.rows_read = 1;
    return {usd, jpy};
  }
};

TEST(WorkbookTrades, EachTradeTypedWithItsReportCurrencyNetAndRunningNet) {
  TwoReports r;
  const ReportModel model = build_report_model(r.table, r.sources());
  ASSERT_EQ(model.sequence.size(), 4u);
  std::vector<XlsxCell> row;
  std::vector<std::vector<XlsxCell>> rows;
  for (const SequencedTrade& t : model.sequence) {
    trade_row(r.table, model, t, row);
    ASSERT_EQ(row.size(), kTradeHeadings.size());
    rows.push_back(row);
  }
  // Closing sequence: usd 1, jpy 7, usd 2, then the row without a close time.
  EXPECT_EQ(rows[0][0].text, "usd.htm");
  EXPECT_EQ(rows[1][0].text, "jpy.htm");
  EXPECT_EQ(rows[2][2].text, "2");
  EXPECT_EQ(rows[3][0].text, "other.htm");  // a row of no listed report: its file's name
  EXPECT_EQ(rows[0][1].text, "USD");
  EXPECT_EQ(rows[1][1].text, "JPY");
  EXPECT_EQ(rows[3][1].text, "通貨不明");
  // 純損益 and 累積純損益 are the model's, running within the currency.
  EXPECT_DOUBLE_EQ(rows[0][14].number, 9.5);
  EXPECT_DOUBLE_EQ(rows[0][15].number, 9.5);
  EXPECT_DOUBLE_EQ(rows[1][15].number, -300.0);
  EXPECT_DOUBLE_EQ(rows[2][14].number, -4.0);
  EXPECT_DOUBLE_EQ(rows[2][15].number, 5.5);
  // Prices with the digits of the symbol's quotes; times, sizes, money typed.
  EXPECT_EQ(rows[0][7].digits, 5);
  EXPECT_EQ(rows[2][7].digits, 5);
  EXPECT_EQ(rows[1][9].digits, 3);
  EXPECT_EQ(rows[0][6].kind, Kind::time);
  EXPECT_EQ(rows[0][4].style, Style::size);
  EXPECT_EQ(rows[0][10].style, Style::money);
  EXPECT_EQ(rows[1][10].kind, Kind::empty);  // no commission
  EXPECT_EQ(rows[0][11].kind, Kind::empty);  // no Taxes column
  // A text stays the text it is, in any column.
  EXPECT_EQ(rows[3][3].kind, Kind::text);
  EXPECT_EQ(rows[3][3].text, "=cmd");
  EXPECT_EQ(rows[3][13].text, "n/a");
  EXPECT_EQ(rows[3][6].kind, Kind::empty);
}

TEST(WorkbookStatistics, ThePagesFiguresPerCurrencyThenPerReportAndMonth) {
  TwoReports r;
  const ReportModel model = build_report_model(r.table, r.sources());
  StatisticsRows s = statistics_rows(model);
  std::vector<std::string> labels_of_usd;
  const CurrencyGroup* usd = nullptr;
  for (const CurrencyGroup& g : model.groups)
    if (g.currency == "USD") usd = &g;
  ASSERT_NE(usd, nullptr);
  std::size_t i = 0;
  for (; i < s.rows.size() && !s.rows[i].empty(); ++i) {
    ASSERT_EQ(s.rows[i].size(), 4u);
    if (s.rows[i][0].text != "USD") continue;
    labels_of_usd.emplace_back(s.rows[i][1].text);
    if (s.rows[i][1].text == "総取引数") {
      EXPECT_DOUBLE_EQ(s.rows[i][2].number, usd->stats.trades);
    }
    if (s.rows[i][1].text == "純益") {
      EXPECT_DOUBLE_EQ(s.rows[i][2].number, usd->stats.net_profit);
    }
    if (s.rows[i][1].text == "勝率(%)") {
      EXPECT_DOUBLE_EQ(s.rows[i][3].number, usd->stats.profit_percent / 100);
    }
    if (s.rows[i][1].text == "初期証拠金") {
      EXPECT_EQ(s.rows[i][2].kind, Kind::empty);  // none stated
    }
  }
  EXPECT_EQ(labels_of_usd.size(), 23u);
  EXPECT_EQ(labels_of_usd.front(), "初期証拠金");
  // Then 「レポート別」: a title, its headings, one row per report.
  ASSERT_LT(i + 2, s.rows.size());
  EXPECT_EQ(s.rows[i + 1][0].text, "レポート別");
  EXPECT_EQ(s.rows[i + 2][6].text, "純損益");
  std::size_t reports = 0;
  for (std::size_t k = i + 3; k < s.rows.size() && !s.rows[k].empty(); ++k) ++reports;
  EXPECT_EQ(reports, 2u);
  // Then each group's 「月別損益」: USD closed in January and February 2024.
  bool found = false;
  for (std::size_t k = 0; k + 3 < s.rows.size(); ++k)
    if (s.rows[k].size() == 2 && s.rows[k][0].text == "月別損益" && s.rows[k][1].text == "USD") {
      const std::vector<XlsxCell>& year = s.rows[k + 2];
      ASSERT_EQ(year.size(), 14u);
      EXPECT_DOUBLE_EQ(year[0].number, 2024);
      EXPECT_DOUBLE_EQ(year[1].number, 9.5);
      EXPECT_DOUBLE_EQ(year[2].number, -4.0);
      EXPECT_EQ(year[3].kind, Kind::empty);
      EXPECT_DOUBLE_EQ(year[13].number, 5.5);
      found = true;
    }
  EXPECT_TRUE(found);
}

TEST(WorkbookRoad, EveryTradeAndEveryLineOnceAndTheReadersRefuseTheWorkbook) {
  TALLYFOLD_REQUIRE_FIXTURES();
  TempDir dir;
  const std::vector<std::string> reports = {fixture("statement_en_detailed_small_16closed_cancelled.htm"),
                                            fixture("tester_en_eurusd_15trades_b1340_xm.htm"),
                                            mt5_fixture_path("mt5_history_en_hfmarkets_demo_hedge.xlsx")};
  const std::string out = dir.file("book.xlsx");
  WorkbookResult result = run_workbook(reports, out);
  const ExportRows lines = read_export_rows(reports);
  ASSERT_EQ(result.sheets.sheets.size(), 3u);
  EXPECT_EQ(result.sheets.sheets[0],
            (std::pair<std::string, std::size_t>{"取引", result.model.sequence.size()}));
  EXPECT_EQ(result.sheets.sheets[1], (std::pair<std::string, std::size_t>{"明細", lines.rows.size()}));
  std::size_t trades = 0;
  for (const CurrencyGroup& g : result.model.groups) trades += g.stats.trades;
  EXPECT_EQ(result.model.sequence.size(), trades);
  EXPECT_TRUE(result.sheets.continued.empty());
  // Only the workbook is left in the folder: no temporary file.
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"book.xlsx"});

  // Tallyfold's readers refuse it by name, on the merge's road and the CSV's.
  for (auto read : {+[](const std::string& p) { (void)merge_reports_with_info({p}); },
                    +[](const std::string& p) { (void)read_export_rows({p}); }}) {
    try {
      read(out);
      ADD_FAILURE() << "the workbook was read";
    } catch (const FileError& e) {
      EXPECT_NE(std::string(e.what()).find("not an MT5 report"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(out), std::string::npos) << e.what();
    }
  }
}

TEST(WorkbookRoad, StoppedOrRefusedTheOldFileStaysAndNoTemporaryIsLeft) {
  TALLYFOLD_REQUIRE_FIXTURES();
  TempDir dir;
  const std::string report = fixture("tester_en_eurusd_15trades_b1340_xm.htm");
  const std::string out = dir.file("book.xlsx");
  write_bytes(out, "old");
  // Stopped while 「明細」 reads its report (the second step of report 0).
  int steps = 0;
  const JobStep stop = [&](std::size_t, std::size_t) {
    if (++steps == 2) throw JobStopped();
  };
  {
    JobSteps in_this_job(stop);
    EXPECT_THROW(run_workbook({report}, out), JobStopped);
  }
  EXPECT_EQ(steps, 2);
  EXPECT_EQ(read_bytes(out), "old");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"book.xlsx"});
  // The output may not be one of the reports, nor a folder; no report at all is refused.
  const std::string copy = dir.file("r.htm");
  write_bytes(copy, read_bytes(report));
  EXPECT_THROW(run_workbook({copy}, copy), FileError);
  EXPECT_EQ(read_bytes(copy), read_bytes(report));
  EXPECT_THROW(run_workbook({report}, dir.text()), FileError);
  EXPECT_THROW(run_workbook({"", ""}, out), std::invalid_argument);
}

}  // namespace
}  // namespace tallyfold::engine
