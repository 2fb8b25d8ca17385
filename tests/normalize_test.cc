// Choosing the history table, normalising it, timestamps and numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "engine/errors.hpp"
#include "engine/merge_logic.hpp"
#include "test_support.hpp"

namespace tallyfold::engine {
namespace {

using tallyfold::testing::TempDir;
using tallyfold::testing::write_bytes;

// A table of text cells; "~" stands for a missing cell.
HistoryTable make_table(const std::vector<std::string>& labels, const std::vector<std::vector<std::string>>& rows) {
  HistoryTable t;
  for (const std::string& l : labels) t.columns.push_back({l, {}});
  for (const auto& row : rows)
    for (std::size_t c = 0; c < labels.size(); ++c)
      t.columns[c].cells.push_back(row[c] == "~" ? Cell{} : Cell{row[c]});
  return t;
}

std::vector<std::string> labels_of(const HistoryTable& t) {
  std::vector<std::string> out;
  for (const Column& c : t.columns) out.push_back(c.label);
  return out;
}

using tallyfold::testing::ts;

TEST(ParseDt, AcceptedFormsAndRejections) {
  struct Case {
    std::string_view text;
    std::optional<Timestamp> expected;
  } cases[] = {
      {"2017.02.01 15:43", ts(2017, 2, 1, 15, 43, 0)},
      {"2017.02.01 15:43:24", ts(2017, 2, 1, 15, 43, 24)},  // statements write seconds
      {"2017.2.1 5:04", ts(2017, 2, 1, 5, 4, 0)},
      {"2017-02-01 15:43", ts(2017, 2, 1, 15, 43, 0)},
      {"2017/02/01 15:43:24", ts(2017, 2, 1, 15, 43, 24)},
      {"2017/02/01 15:43", ts(2017, 2, 1, 15, 43, 0)},
      {"2017.02. 1 15:43", ts(2017, 2, 1, 15, 43, 0)},                 // " 5" day form
      {"2017.02.01\t\u3000 15:43", ts(2017, 2, 1, 15, 43, 0)},        // a run of white space
      {"\uff12\uff10\uff11\uff17.\u0660\u0662.01 15:43", ts(2017, 2, 1, 15, 43, 0)},  // any decimal digits
      {"2016.02.29 23:59:59", ts(2016, 2, 29, 23, 59, 59)},
      {"2000.02.29 00:00", ts(2000, 2, 29, 0, 0, 0)},
      {"0001.01.01 00:00", ts(1, 1, 1, 0, 0, 0)},
      {"2017-02-01 15:43:24", std::nullopt},  // the dashed form has no seconds
      {"2017.02.01", std::nullopt},
      {"2017.02.01 15", std::nullopt},
      {" 2017.02.01 15:43", std::nullopt},  // nothing before
      {"2017.02.01 15:43 ", std::nullopt},  // nothing after
      {"2017.02.0115:43", std::nullopt},
      {"2017.02/01 15:43", std::nullopt},
      {"17.02.01 15:43", std::nullopt},
      {"02017.02.01 15:43", std::nullopt},
      {"2017.002.01 15:43", std::nullopt},
      {"2017.13.01 15:43", std::nullopt},
      {"2017.02.30 15:43", std::nullopt},
      {"2017.02.29 15:43", std::nullopt},
      {"1900.02.29 15:43", std::nullopt},
      {"2017.02.01 24:00", std::nullopt},
      {"2017.02.01 23:60", std::nullopt},
      {"2017.02.01 23:59:60", std::nullopt},
      {"0000.01.01 00:00", std::nullopt},
      {"2017.00.01 00:00", std::nullopt},
      {"2017.01.00 00:00", std::nullopt},
      {"2017.01.\u00a05 00:00", std::nullopt},  // the day's blank is U+0020 only
      {"2017.01.  5 00:00", std::nullopt},
      {"\u00b2017.01.01 00:00", std::nullopt},  // superscript two is no decimal digit
      {"", std::nullopt},
      {"n/a", std::nullopt},
  };
  for (const auto& c : cases) {
    Cell got = _parse_dt(Cell{std::string(c.text)});
    if (c.expected) {
      ASSERT_TRUE(std::holds_alternative<Timestamp>(got)) << c.text;
      EXPECT_EQ(std::get<Timestamp>(got), *c.expected) << c.text;
    } else {
      EXPECT_TRUE(is_missing(got)) << c.text;
    }
  }
  EXPECT_TRUE(is_missing(_parse_dt(Cell{})));
  EXPECT_TRUE(is_missing(_parse_dt(Cell{2017.0})));
}

TEST(ParseNumber, DecimalLiteralsAfterRemovals) {
  constexpr double kMissing = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::string_view text;
    double expected;  // NaN: missing
  } cases[] = {
      {"1,234.5", 1234.5},
      {"-2 270", -2270},
      {"200 000", 200000},
      {"1 434.86", 1434.86},
      {"1\u00a0434", 1434},
      {"1,2,3", 123},
      {"+5", 5},
      {"5.", 5},
      {".5", 0.5},
      {"-0.00", -0.0},
      {"1e3", 1000},
      {"1E-2", 0.01},
      {"1e-400", 0.0},  // underflows to zero
      {"1e-310", 1e-310},
      {"1e400", kMissing},  // overflows
      {"n/a", kMissing},
      {"", kMissing},
      {"12 a", kMissing},
      {"1 .5", kMissing},
      {" 5", kMissing},
      {"5 ", kMissing},
      {"1  234", kMissing},
      // A blank goes only between two digits.
      {"- 5", kMissing},
      {"1e 5", kMissing},
      {"1 e5", kMissing},
      {"1\t234", kMissing},
      {"inf", kMissing},
      {"nan", kMissing},
      {"0x10", kMissing},
      {"\uff15", kMissing},  // full-width digit
      {".", kMissing},
      {"-", kMissing},
      {"1e", kMissing},
      {"1e+", kMissing},
      {"--1", kMissing},
  };
  for (const auto& c : cases) {
    std::optional<double> got = parse_number(c.text);
    if (std::isnan(c.expected)) {
      EXPECT_FALSE(got.has_value()) << c.text;
    } else {
      ASSERT_TRUE(got.has_value()) << c.text;
      EXPECT_EQ(*got, c.expected) << c.text;
      EXPECT_EQ(std::signbit(*got), std::signbit(c.expected)) << c.text;
    }
  }
}

// The terminals' figures of two numbers, one of them a percentage.
TEST(ParsePrintedPair, MoneyAndPercentEitherWayRound) {
  struct Case {
    const char* text;
    std::optional<PrintedPair> expected;
  } cases[] = {
      {"433228.00 (19.82%)", PrintedPair{433228, 19.82}},
      {"19.82% (433228.00)", PrintedPair{19.82, 433228}},
      {" 1 435.65 ( 2.17% ) ", PrintedPair{1435.65, 2.17}},  // MT5's blanks between digit groups
      {"-0.00 (0.00%)", PrintedPair{-0.0, 0}},
      {"1021 (1236132.00)", std::nullopt},  // no percentage: a count and money
      {"1% (2%)", std::nullopt},
      {"19.82%", std::nullopt},
      {"433228.00 (19.82%", std::nullopt},
      {"(19.82%)", std::nullopt},
      {"n/a (1%)", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<PrintedPair> got = parse_printed_pair(c.text);
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.text;
    if (!got) continue;
    EXPECT_DOUBLE_EQ(got->first, c.expected->first) << c.text;
    EXPECT_DOUBLE_EQ(got->second, c.expected->second) << c.text;
  }
}

const std::vector<std::string> kStatementLabels = {"Ticket", "Open Time", "Type",     "Size",  "Item",
                                                   "Price.1", "S/L",      "T/P",      "Close Time", "Price.2",
                                                   "Commission", "Taxes", "Swap",     "Profit"};

TEST(ChooseHistoryTable, HighestScoreFirstWins) {
  HistoryTable summary = make_table({"Deposit/Withdrawal:", "x"}, {{"1", "2"}});
  HistoryTable trades = make_table(kStatementLabels, {});
  HistoryTable chosen = choose_history_table({summary, trades});
  EXPECT_EQ(labels_of(chosen), kStatementLabels);

  // A lone table without recognised labels (score -3) is still chosen.
  EXPECT_EQ(labels_of(choose_history_table({summary})), labels_of(summary));
  // Equal scores: the first.
  HistoryTable a = make_table({"Ticket", "Profit", "a"}, {});
  HistoryTable b = make_table({"Ticket", "Profit", "b"}, {});
  EXPECT_EQ(labels_of(choose_history_table({a, b})).back(), "a");
  // Lower-cased comparison; labels trimmed in the copy; no profit costs 3.
  HistoryTable upper = make_table({" TICKET ", "PROFIT"}, {});
  HistoryTable no_profit = make_table({"Ticket", "Type", "Size", "Item"}, {});  // 4 - 3 = 1 < 2
  EXPECT_EQ(labels_of(choose_history_table({no_profit, upper})), (std::vector<std::string>{"TICKET", "PROFIT"}));
  HistoryTable japanese = make_table({"チケット", "損益", "銘柄"}, {});
  EXPECT_EQ(labels_of(choose_history_table({upper, japanese})).front(), "チケット");
  // None: an empty table without columns.
  EXPECT_TRUE(choose_history_table({}).columns.empty());
}

TEST(NormalizeHistoryColumns, StatementShape) {
  HistoryTable t = make_table(kStatementLabels, {{"00123", "2017.02.01 15:43:24", "buy", "1,000", "eurusd", "1.1",
                                                  "0", "0", "2017.02.01 16:00:00", "1.2", "0.00", "0", "-1.5",
                                                  "-2 270"},
                                                 {"~", "~", "~", "n/a", "~", "~", "~", "~", "bad", "~", "~", "~", "~",
                                                  "~"}});
  HistoryTable n = _normalize_history_columns(t);
  EXPECT_EQ(labels_of(n), (std::vector<std::string>{"Ticket", "Open Time", "Type", "Size", "Item", "Open Price",
                                                    "S/L", "T/P", "Close Time", "Close Price", "Commission", "Taxes",
                                                    "Swap", "Profit"}));
  ASSERT_EQ(n.row_count(), 2u);
  EXPECT_EQ(std::get<std::string>(n.find("Ticket")->cells[0]), "00123");  // text as written
  EXPECT_EQ(std::get<std::string>(n.find("Ticket")->cells[1]), "");       // missing ticket
  EXPECT_EQ(std::get<Timestamp>(n.find("Open Time")->cells[0]), ts(2017, 2, 1, 15, 43, 24));
  EXPECT_TRUE(is_missing(n.find("Close Time")->cells[1]));
  EXPECT_EQ(std::get<double>(n.find("Size")->cells[0]), 1000.0);
  EXPECT_TRUE(is_missing(n.find("Size")->cells[1]));
  EXPECT_EQ(std::get<double>(n.find("Open Price")->cells[0]), 1.1);
  EXPECT_EQ(std::get<double>(n.find("Close Price")->cells[0]), 1.2);
  EXPECT_EQ(std::get<double>(n.find("Profit")->cells[0]), -2270.0);
  EXPECT_EQ(std::get<double>(n.find("Swap")->cells[0]), -1.5);
  EXPECT_EQ(std::get<std::string>(n.find("Type")->cells[0]), "buy");  // other columns as read
  EXPECT_EQ(std::get<std::string>(n.find("S/L")->cells[0]), "0");
  EXPECT_TRUE(is_missing(n.find("Type")->cells[1]));
  // The input is untouched.
  EXPECT_EQ(labels_of(t), kStatementLabels);
  EXPECT_EQ(std::get<std::string>(t.find("Size")->cells[0]), "1,000");
}

TEST(NormalizeHistoryColumns, RenamingAndAddedColumns) {
  struct Case {
    const char* name;
    std::vector<std::string> in, out;
  } cases[] = {
      {"Japanese labels", {"チケット", "銘柄", "損益", "オープン時間"},
       {"Ticket", "Item", "Profit", "Open Time", "Open Price", "Close Price", "Close Time", "Type", "Size"}},
      {"renaming is case-sensitive", {"PROFIT", "x"},
       {"PROFIT", "x", "Open Price", "Close Price", "Ticket", "Open Time", "Close Time", "Type", "Size", "Item",
        "Profit"}},
      {"no recognised label", {"0", "1"},
       {"0", "1", "Open Price", "Close Price", "Ticket", "Open Time", "Close Time", "Type", "Size", "Item",
        "Profit"}},
      {"one Price", {"Price", "Profit"},
       {"Open Price", "Profit", "Close Price", "Ticket", "Open Time", "Close Time", "Type", "Size", "Item"}},
      {"two price columns", {"price a", "Profit", "PRICE b", "Price c"},
       {"Open Price", "Profit", "Close Price", "Price c", "Ticket", "Open Time", "Close Time", "Type", "Size",
        "Item"}},
      {"rename to a taken label is skipped", {"チケット", "Ticket", "Profit", "Price", "Open Price"},
       {"チケット", "Ticket", "Profit", "Price", "Open Price", "Close Price", "Open Time", "Close Time", "Type",
        "Size", "Item"}},
      {"price rename to a taken label is skipped", {"Price.1", "Price.2", "Close Price", "Profit"},
       {"Open Price", "Price.2", "Close Price", "Profit", "Ticket", "Open Time", "Close Time", "Type", "Size",
        "Item"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> row(c.in.size(), "1");
    HistoryTable n = _normalize_history_columns(make_table(c.in, {row}));
    EXPECT_EQ(labels_of(n), c.out) << c.name;
    for (const Column& col : n.columns) EXPECT_EQ(col.cells.size(), 1u) << c.name;
  }
}

TEST(NormalizeHistoryColumns, EmptyTableStaysEmpty) {
  EXPECT_TRUE(_normalize_history_columns(HistoryTable{}).columns.empty());
  EXPECT_TRUE(_normalize_history_columns(make_table({"Ticket", "Profit"}, {})).columns.empty());
}

TEST(ReadHistoryTableFromHtml, ReadsChoosesAndFails) {
  TempDir dir;
  std::string page = dir.file("page.htm");
  write_bytes(page,
              "<table><tr><td>Summary</td><td>1</td></tr></table>"
              "<table><tr><td>\x83\x60\x83\x50\x83\x62\x83\x67</td><td> \x91\xb9\x89\x76 </td><td>\x8e\xed\x97\xde</td></tr>"
              "<tr><td>7</td><td>-1 000</td><td>buy</td></tr></table>");  // CP932
  HistoryTable t = _read_history_table_from_html(page);
  EXPECT_EQ(labels_of(t), (std::vector<std::string>{"チケット", "損益", "種類"}));
  ASSERT_EQ(t.row_count(), 1u);
  EXPECT_EQ(std::get<std::string>(t.columns[1].cells[0]), "-1 000");

  write_bytes(page, "<p>no table</p>");
  t = _read_history_table_from_html(page);
  EXPECT_TRUE(t.columns.empty());
  EXPECT_TRUE(_normalize_history_columns(t).columns.empty());

  std::string binary;
  for (int i = 0; i < 100000; ++i) binary.push_back(static_cast<char>((i * 2654435761u) >> 13));
  write_bytes(page, binary);
  (void)_normalize_history_columns(_read_history_table_from_html(page));  // any result, no failure

  EXPECT_THROW(_read_history_table_from_html(dir.file("missing.htm")), FileError);
}

}  // namespace
}  // namespace tallyfold::engine
