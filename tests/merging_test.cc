// Merging report tables: duplicates, closing order, running total, per-file
// counts and the union of columns, on tables built here; then the real
// statements that overlap.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/errors.hpp"
#include "engine/merging.hpp"
#include "engine/paths.hpp"
#include "fixture_catalogue.hpp"
#include "test_support.hpp"

namespace tallyfold::engine {
namespace {

using tallyfold::testing::fixture;
using tallyfold::testing::kMissing;
using tallyfold::testing::make_table;
using tallyfold::testing::statement_fixture;
using tallyfold::testing::StatementFixture;
using tallyfold::testing::TempDir;
using tallyfold::testing::ts;
using tallyfold::testing::write_bytes;

// The normalised shape's key columns plus Type.
HistoryTable trades(const std::vector<std::vector<Cell>>& rows) {
  // Each row gives its cells in this label order, so a test's third cell is Close Time and its
  // fifth is Profit. A cell out of place would land in another column and change the key under
  // test.
  return make_table({"Ticket", "Open Time", "Close Time", "Item", "Profit", "Type"}, rows);
}

// Copies the cells, so the result outlives a temporary table, as where a merge's .first is passed
// in directly. A label the table doesn't have gives an empty vector: comparing it with expected
// cells then fails as a plain mismatch, but indexing it needs the column to be there.
std::vector<Cell> column(const HistoryTable& t, std::string_view label) {
  const Column* c = t.find(label);
  return c ? c->cells : std::vector<Cell>{};
}

// std::get throws on a cell that isn't text, so this suits tables whose tickets are all present.
// KeyEqualityCases, which has a missing ticket, counts rows instead.
std::vector<std::string> tickets(const HistoryTable& t) {
  std::vector<std::string> out;
  for (const Cell& c : column(t, "Ticket")) out.push_back(std::get<std::string>(c));
  return out;
}

TEST(Merging, DuplicateKeepsFirstReportAndDifferentProfitsBothStay) {
  auto a = trades({{std::string("101"), ts(2020, 1, 1, 10, 0), ts(2020, 1, 1, 11, 0), std::string("EURUSD"),
                    5.0, std::string("buy")}});
  auto b = trades({{std::string("101"), ts(2020, 1, 1, 10, 0), ts(2020, 1, 1, 11, 0), std::string("EURUSD"),
                    5.0, std::string("sell")},  // Type is not part of the key
                   {std::string("102"), ts(2020, 1, 1, 10, 0), ts(2020, 1, 1, 11, 0), std::string("EURUSD"),
                    5.0, std::string("buy")}});
  // Ticket, both times, item and profit of 101 agree in a and b, so b's copy is dropped. a is
  // listed first, so its row stays, with its own Type and source file. Row 102 is new and stays
  // too.
  auto [merged, counts] = merge_report_tables({{"a.htm", a}, {"b.htm", b}});
  ASSERT_EQ(merged.row_count(), 2u);
  EXPECT_EQ(tickets(merged), (std::vector<std::string>{"101", "102"}));
  EXPECT_EQ(column(merged, "__source_file")[0], Cell{std::string("a.htm")});
  EXPECT_EQ(column(merged, "Type")[0], Cell{std::string("buy")});
  // Counts are taken before duplicates go: b gave two rows, though just its 102 is in the merged
  // table.
  EXPECT_EQ(counts, (PerFileCounts{{"a.htm", 1}, {"b.htm", 2}}));

  // The profit alone differs from a's 101, 6.0 against 5.0. That is enough for another key, so
  // both rows stay.
  auto c = trades({{std::string("101"), ts(2020, 1, 1, 10, 0), ts(2020, 1, 1, 11, 0), std::string("EURUSD"),
                    6.0, std::string("buy")}});
  EXPECT_EQ(merge_report_tables({{"a.htm", a}, {"c.htm", c}}).first.row_count(), 2u);
}

TEST(Merging, KeyEqualityCases) {
  // Each case: two one-row reports; are they one trade?
  struct Case {
    const char* name;
    // Open time is missing and the item is X on both sides, so ticket, profit and close alone
    // decide whether the keys match.
    Cell ticket1, ticket2, profit1, profit2, close1, close2;
    bool same;
  };
  // Keys compare by kind as well as by value: a missing cell equals another missing cell, but not
  // 0.0 or an empty text. Tickets compare as text, so 7 and 07 are two trades. 0.0 and -0.0 are
  // equal as numbers though their bits differ, so a hash over the raw bits would part them.
  const Case cases[] = {
      {"equal", std::string("7"), std::string("7"), 1.5, 1.5, ts(2020, 1, 2, 0, 0), ts(2020, 1, 2, 0, 0),
       true},
      {"missing profit equals missing", std::string("7"), std::string("7"), kMissing, kMissing,
       ts(2020, 1, 2, 0, 0), ts(2020, 1, 2, 0, 0), true},
      {"missing close equals missing", std::string("7"), std::string("7"), 1.5, 1.5, kMissing, kMissing,
       true},
      {"missing vs zero profit", std::string("7"), std::string("7"), kMissing, 0.0, kMissing, kMissing,
       false},
      {"zero vs negative zero", std::string("7"), std::string("7"), 0.0, -0.0, kMissing, kMissing, true},
      {"close differs by a second", std::string("7"), std::string("7"), 1.5, 1.5, ts(2020, 1, 2, 0, 0),
       ts(2020, 1, 2, 0, 0, 1), false},
      {"ticket text differs", std::string("7"), std::string("07"), 1.5, 1.5, kMissing, kMissing, false},
      {"empty ticket vs missing ticket", std::string(""), kMissing, 1.5, 1.5, kMissing, kMissing, false},
  };
  for (const Case& k : cases) {
    auto a = trades({{k.ticket1, kMissing, k.close1, std::string("X"), k.profit1, kMissing}});
    auto b = trades({{k.ticket2, kMissing, k.close2, std::string("X"), k.profit2, kMissing}});
    // Two one-row reports merge to one row when their keys are equal and to two when they aren't.
    // A mismatch prints the case's name and the loop goes on with the next case.
    EXPECT_EQ(merge_report_tables({{"a", a}, {"b", b}}).first.row_count(), k.same ? 1u : 2u) << k.name;
  }
}

TEST(Merging, OrderByCloseThenOpenMissingLastStable) {
  auto t = trades({
      {std::string("no-close-no-open"), kMissing, kMissing, std::string("X"), 1.0, kMissing},
      {std::string("no-close-late-open"), ts(2020, 3, 1, 0, 0), kMissing, std::string("X"), 1.0, kMissing},
      {std::string("late"), ts(2020, 1, 1, 0, 0), ts(2020, 2, 1, 0, 0), std::string("X"), 1.0, kMissing},
      {std::string("no-close-early-open"), ts(2020, 1, 1, 0, 0), kMissing, std::string("X"), 1.0, kMissing},
      {std::string("early-b"), ts(2020, 1, 1, 9, 0), ts(2020, 1, 5, 0, 0), std::string("X"), 1.0, kMissing},
      {std::string("early-a"), ts(2020, 1, 1, 8, 0), ts(2020, 1, 5, 0, 0), std::string("X"), 1.0, kMissing},
      {std::string("tie-1"), kMissing, ts(2020, 1, 9, 0, 0), std::string("X"), 1.0, kMissing},
      {std::string("tie-2"), kMissing, ts(2020, 1, 9, 0, 0), std::string("Y"), 1.0, kMissing},
      {std::string("year-before"), ts(2019, 12, 31, 0, 0), ts(2019, 12, 31, 23, 59, 59), std::string("X"),
       1.0, kMissing},
  });
  auto [merged, counts] = merge_report_tables({{"r", t}});
  // year-before closes first. early-a and early-b close together, so the opening at 8:00 goes
  // ahead of the one at 9:00. tie-1 and tie-2 share a close and have no opening, so they keep
  // their input order. Rows without a close come last, by opening among themselves, and the row
  // with neither time ends the table.
  EXPECT_EQ(tickets(merged),
            (std::vector<std::string>{"year-before", "early-a", "early-b", "tie-1", "tie-2", "late",
                                      "no-close-early-open", "no-close-late-open", "no-close-no-open"}));
}

TEST(Merging, CumProfitRunsInFinalOrderMissingCountsZero) {
  auto t = trades({
      {std::string("3"), kMissing, ts(2020, 1, 3, 0, 0), std::string("X"), -4.0, kMissing},
      {std::string("1"), kMissing, ts(2020, 1, 1, 0, 0), std::string("X"), 10.0, kMissing},
      {std::string("2"), kMissing, ts(2020, 1, 2, 0, 0), std::string("X"), kMissing, kMissing},
  });
  auto [merged, counts] = merge_report_tables({{"r", t}});
  // The input order is 3, 1, 2; by closing time it is 1, 2, 3. The totals are 10.0, then 10.0
  // again because the missing profit adds nothing, then 10.0 - 4.0 = 6.0. Summing before sorting
  // would leave ticket 3 with -4.0.
  EXPECT_EQ(column(merged, "Cum Profit"), (std::vector<Cell>{10.0, 10.0, 6.0}));
  // In table order from 0.0: 0.1 + 0.2 is not 0.3 in binary, and the sum
  // must be exactly that, not a compensated one.
  auto u = trades({{std::string("a"), kMissing, ts(2020, 1, 1, 0, 0), std::string("X"), 0.1, kMissing},
                   {std::string("b"), kMissing, ts(2020, 1, 2, 0, 0), std::string("X"), 0.2, kMissing}});
  EXPECT_EQ(std::get<double>(column(merge_report_tables({{"r", u}}).first, "Cum Profit")[1]), 0.1 + 0.2);
}

TEST(Merging, PathListedTwiceCountsOnceUnderNormalisedKey) {
  auto t = trades({{std::string("1"), kMissing, ts(2020, 1, 1, 0, 0), std::string("X"), 1.0, kMissing},
                   {std::string("2"), kMissing, ts(2020, 1, 2, 0, 0), std::string("X"), 2.0, kMissing}});
  // Three spellings of one path come with the same two-row table. They come down to one key, so
  // the count is 2 and not 6, and the entry stands where the path was first listed, ahead of
  // b.htm. The empty report keeps an entry of its own with 0.
  auto [merged, counts] = merge_report_tables(
      {{"dir//a.htm", t}, {"b.htm", HistoryTable{}}, {"dir/./a.htm", t}, {"dir/a.htm/", t}});
  const std::string key = normalize_path("dir/a.htm");
  EXPECT_EQ(counts, (PerFileCounts{{key, 2}, {"b.htm", 0}}));
  EXPECT_EQ(merged.row_count(), 2u);
  // Rows carry the normalised path as well, so a row can be matched with its entry in counts.
  EXPECT_EQ(column(merged, "__source_file")[1], Cell{key});
}

TEST(Merging, UnionOfColumnsAndRowsWithoutKeysCollapse) {
  auto with_commission = make_table({"Ticket", "Close Time", "Profit", "Commission"},
                                    {{std::string("1"), ts(2020, 1, 1, 0, 0), 1.0, -0.5}});
  auto without = make_table({"Ticket", "Close Time", "Profit", "Note"},
                            {{std::string("2"), ts(2020, 1, 2, 0, 0), 2.0, std::string("n")}});
  auto [merged, counts] = merge_report_tables({{"a", with_commission}, {"b", without}});
  ASSERT_EQ(merged.row_count(), 2u);
  // A row whose report has no such column gets a missing cell there, not 0.0 or an empty text, so
  // each column stays as long as the table.
  EXPECT_EQ(column(merged, "Commission"), (std::vector<Cell>{-0.5, kMissing}));
  EXPECT_EQ(column(merged, "Note"), (std::vector<Cell>{kMissing, std::string("n")}));

  // A table without any of the key columns: every row has the same key.
  auto keyless = make_table({"0", "1"}, {{std::string("a"), std::string("b")}, {std::string("c"), kMissing}});
  // Absent key columns count as missing cells, which equal each other, so the second row is a
  // repeat of the first although its own cells differ. The count still says 2, and Cum Profit is
  // added even without a Profit column.
  auto [collapsed, c2] = merge_report_tables({{"k", keyless}});
  EXPECT_EQ(collapsed.row_count(), 1u);
  EXPECT_EQ(c2, (PerFileCounts{{"k", 2}}));
  EXPECT_EQ(column(collapsed, "Cum Profit"), (std::vector<Cell>{0.0}));
}

TEST(Merging, NothingKeptGivesTableWithoutColumns) {
  // b has labels but no rows. Labels alone don't carry over: when no row is kept the result has no
  // columns, so code using it can't expect even Ticket or Cum Profit. Both reports keep their zero
  // counts.
  auto [merged, counts] = merge_report_tables({{"a", HistoryTable{}}, {"b", trades({})}});
  EXPECT_TRUE(merged.columns.empty());
  EXPECT_EQ(counts, (PerFileCounts{{"a", 0}, {"b", 0}}));
  auto [none, no_counts] = merge_report_tables({});
  EXPECT_TRUE(none.columns.empty());
  EXPECT_TRUE(no_counts.empty());
}

TEST(Merging, LargeInputStaysFast) {
  // 200,000 rows, half of them repeated across two reports: hashing and one
  // sort, not pairwise comparison.
  std::vector<std::vector<Cell>> rows;
  // to_string(i) makes each ticket different, so no two rows of the table share a key. The day, 1
  // + i % 28, is at most 28 and so exists in every month.
  for (int i = 0; i < 100000; ++i)
    rows.push_back({std::to_string(i), ts(2020, 1 + i % 12, 1 + i % 28, i % 24, i % 60),
                    ts(2021, 1 + i % 12, 1 + i % 28, 0, i % 60), std::string("EURUSD"),
                    static_cast<double>(i % 100), kMissing});
  auto t = trades(rows);
  auto start = std::chrono::steady_clock::now();
  // The second report repeats each key of the first, so it costs 100,000 more lookups and adds no
  // row.
  auto [merged, counts] = merge_report_tables({{"a", t}, {"b", t}});
  auto seconds = testing::seconds_since(start);
  EXPECT_EQ(merged.row_count(), 100000u);
  EXPECT_LT(seconds, 5.0 * testing::kSlowdown);
}

// Reading through the files: real statements of one account.
std::set<std::string> ticket_set(const HistoryTable& t) {
  // A set drops repeats, so a set as large as the table's row count shows that no ticket stands in
  // it twice.
  auto v = tickets(t);
  return {v.begin(), v.end()};
}

void expect_closing_order(const HistoryTable& t) {
  const auto close = column(t, "Close Time");
  const auto open = column(t, "Open Time");
  // Starts at the second row and looks back. A missing close here fails the assertion; one in row
  // 0 makes std::get throw. Equal closes fall back on the opening times, which must then be
  // present. A failed ASSERT leaves just this helper, not the calling test.
  for (std::size_t i = 1; i < close.size(); ++i) {
    ASSERT_TRUE(std::holds_alternative<Timestamp>(close[i])) << i;
    auto a = std::get<Timestamp>(close[i - 1]), b = std::get<Timestamp>(close[i]);
    ASSERT_LE(a, b) << "row " << i;
    if (a == b) {
      ASSERT_LE(std::get<Timestamp>(open[i - 1]), std::get<Timestamp>(open[i])) << "row " << i;
    }
  }
}

double profit_sum(const HistoryTable& t) {
  // Adds in table order from 0.0 and skips missing cells, the same steps as the running total, so
  // the last Cum Profit can be compared with it exactly.
  double sum = 0.0;
  for (const Cell& c : column(t, "Profit"))
    if (const auto* v = std::get_if<double>(&c)) sum += *v;
  return sum;
}

// The sum over the rows of Profit, Commission, Taxes and Swap: what a
// statement's summary calls "Closed Trade P/L".
double closed_trade_pl(const HistoryTable& t) {
  // A column the statement doesn't have adds nothing, because column() gives an empty vector for
  // it. The addition goes column by column, so its rounding can differ from a row-by-row sum; the
  // callers allow 0.005.
  double sum = 0.0;
  for (std::string_view label : {"Profit", "Commission", "Taxes", "Swap"})
    for (const Cell& c : column(t, label))
      if (const auto* v = std::get_if<double>(&c)) sum += *v;
  return sum;
}

// The expected figures are the statements' own (the plain one holds the
// same trades as the detailed one and states the same P/L).
TEST(MergingReports, PlainAndDetailedStatementOfOneAccountGiveEachTradeOnce) {
  TALLYFOLD_REQUIRE_FIXTURES();
  const StatementFixture& plain_facts = statement_fixture("statement_en_plain_gbk_comments_startrader.htm");
  const StatementFixture& facts = statement_fixture("statement_en_detailed_gbk_comments_startrader.htm");
  // Both must hold the same number of trades, or the merged count expected below, one statement's
  // trades and not the sum of both, wouldn't follow.
  ASSERT_EQ(plain_facts.trades, facts.trades);
  const std::string plain = fixture(plain_facts.file);
  const std::string detailed = fixture(facts.file);
  auto [merged, counts] = merge_reports({plain, detailed});
  EXPECT_EQ(counts,
            (PerFileCounts{{normalize_path(plain), facts.trades}, {normalize_path(detailed), facts.trades}}));
  EXPECT_EQ(merged.row_count(), facts.trades);
  EXPECT_EQ(ticket_set(merged).size(), facts.trades);
  EXPECT_NEAR(closed_trade_pl(merged), facts.closed_trade_pl, 0.005);
  expect_closing_order(merged);
}

// The detailed statement (to 2020) holds every trade of the plain one (to
// 2019.09) and more. Figures from the reports.
TEST(MergingReports, OverlappingStatementsGiveTheUnionInClosingOrder) {
  TALLYFOLD_REQUIRE_FIXTURES();
  const StatementFixture& plain_facts = statement_fixture("statement_en_plain_jpy_cancelled_lf.htm");
  const StatementFixture& facts =
      statement_fixture("statement_en_detailed_jpy_jp225_partial_cancelled_lf.htm");
  const std::string plain = fixture(plain_facts.file);
  const std::string detailed = fixture(facts.file);
  auto [merged, counts] = merge_reports({plain, detailed});
  EXPECT_EQ(counts, (PerFileCounts{{normalize_path(plain), plain_facts.trades},
                                   {normalize_path(detailed), facts.trades}}));
  // The shorter statement adds nothing new, so the union is as large as the detailed one, while
  // each count keeps the rows its own file gave.
  EXPECT_EQ(merged.row_count(), facts.trades);
  EXPECT_EQ(ticket_set(merged).size(), facts.trades);
  EXPECT_NEAR(closed_trade_pl(merged), facts.closed_trade_pl, 0.005);
  expect_closing_order(merged);
  // The running total ends at the sum of the profits.
  const auto cum = column(merged, "Cum Profit");
  EXPECT_EQ(std::get<double>(cum.back()), profit_sum(merged));
}

TEST(MergingReports, UnreadableReportFailsTheWholeMerge) {
  TempDir dir;
  write_bytes(dir.file("a.htm"),
              "<table><tr><th>Ticket</th><th>Profit</th><th>Item</th></tr><tr><td>1</td><td>2</td><td>X</"
              "td></tr></table>");
  // a.htm exists and comes first, yet its row isn't returned without the other report: the
  // exception ends the whole call.
  EXPECT_THROW(merge_reports({dir.file("a.htm"), dir.file("missing.htm")}), FileError);
}

// A report's settings act on it as read: a multiplier on its money and
// sizes (not its prices or its starting capital), a zone on its times (into
// the display zone), another report untouched; the currency it is given.
TEST(MergingReports, SettingsApplyToTheirReportAsRead) {
  TALLYFOLD_REQUIRE_FIXTURES();
  const std::string statement = fixture("statement_en_detailed_small_16closed_cancelled.htm");
  const std::string tester = fixture("tester_en_eurusd_15trades_b1340_xm.htm");
  // The same pair merged without settings is the baseline for the checks below.
  const MergedReports plain = merge_reports_with_info({statement, tester});
  MergeSettings settings;
  // Offsets are in minutes: 9 * 60 for the display and 2 * 60 for the statement's own times, which
  // moves those times 7 hours forward.
  settings.display_zone = ZoneSetting{ZoneSetting::Kind::fixed, 9 * 60};
  // s refers into the vector, so it must be filled in before another entry is added, which could
  // move the elements.
  ReportSetting& s = settings.reports.emplace_back();
  s.path = statement;
  s.scale = 2.5;
  s.zone = ZoneSetting{ZoneSetting::Kind::fixed, 2 * 60};
  s.currency = "EUR";
  const MergedReports set = merge_reports_with_info({statement, tester}, settings);
  ASSERT_EQ(set.table.row_count(), plain.table.row_count());
  EXPECT_EQ(set.reports[0].info.currency, "EUR");
  EXPECT_EQ(set.reports[0].info.starting_capital, plain.reports[0].info.starting_capital);
  EXPECT_EQ(set.reports[1].info.balance_nets, plain.reports[1].info.balance_nets);

  // Rows by report and place, in each table.
  auto rows_of = [](const MergedReports& m) {
    // Moving one report by 7 hours can change how the two interleave by closing time, so equal row
    // numbers needn't mean equal trades. The source file and the row's place in it identify a
    // trade in both tables.
    std::map<std::pair<std::string, double>, std::size_t> rows;
    for (std::size_t r = 0; r < m.table.row_count(); ++r)
      rows[{std::get<std::string>(m.table.find("__source_file")->cells[r]),
            std::get<double>(m.table.find("__source_row")->cells[r])}] = r;
    return rows;
  };
  const auto before = rows_of(plain), after = rows_of(set);
  std::size_t money_cells = 0;
  for (const auto& [key, r] : before) {
    // at throws when the key is absent, so a trade lost by applying the settings can't pass
    // unnoticed.
    const std::size_t k = after.at(key);
    const bool scaled = key.first == normalize_path(statement);
    for (const char* label : {"Size", "Profit", "Commission", "Swap", "Taxes", "Open Price", "Close Price"}) {
      const Column* was = plain.table.find(label);
      if (was == nullptr) continue;
      const auto* v = std::get_if<double>(&was->cells[r]);
      if (v == nullptr) continue;
      const bool price = std::string_view(label).find("Price") != std::string_view::npos;
      // A profit of 10 in the statement is expected as 25, while its prices and the tester
      // report's cells stay as they were.
      const double expected = scaled && !price ? *v * 2.5 : *v;
      EXPECT_DOUBLE_EQ(std::get<double>(set.table.find(label)->cells[k]), expected) << label;
      // Counts just the cells where scaling shows, as 0 times 2.5 is still 0. Without the check on
      // this count after the loop, a table of missing or zero cells would pass.
      if (scaled && !price && *v != 0) ++money_cells;
    }
    for (const char* label : {"Open Time", "Close Time"}) {
      const auto& was = std::get<Timestamp>(plain.table.find(label)->cells[r]);
      const auto& now = std::get<Timestamp>(set.table.find(label)->cells[k]);
      // The statement's times move by 25,200 seconds. The tester report has no zone setting, so
      // its times stay put even though a display zone is set.
      EXPECT_EQ(seconds_of(now) - seconds_of(was), scaled ? 7 * 3600 : 0) << label;
    }
  }
  EXPECT_GT(money_cells, 20u);
}

}  // namespace
}  // namespace tallyfold::engine
