// Choosing the history table and normalising it.
#include "engine/normalize.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/errors.hpp"
#include "test_support.hpp"

namespace tallyfold::engine {
namespace {

using tallyfold::testing::ts;

// A table of text cells; "~" stands for a missing cell.
HistoryTable make_table(const std::vector<std::string>& labels, const std::vector<std::vector<std::string>>& rows) {
  HistoryTable t;
  // The columns exist before any row is read, so a table made with no rows still has its labels,
  // each over an empty list of cells.
  for (const std::string& l : labels) t.columns.push_back({l, {}});
  // Each row adds one cell to every column, which keeps the columns equally long. A row needs at
  // least as many cells as there are labels, because row[c] is read unchecked; cells beyond the
  // labels are ignored.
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

// Rows given with these labels need 14 cells in this order. The two price columns are told apart
// by their suffixes.
const std::vector<std::string> kStatementLabels = {"Ticket", "Open Time", "Type",     "Size",  "Item",
                                                   "Price.1", "S/L",      "T/P",      "Close Time", "Price.2",
                                                   "Commission", "Taxes", "Swap",     "Profit"};

TEST(ChooseHistoryTable, HighestScoreFirstWins) {
  // The summary stands first, so the trades table can win only by its score. It wins without a
  // single row: its labels are enough.
  HistoryTable summary = make_table({"Deposit/Withdrawal:", "x"}, {{"1", "2"}});
  HistoryTable trades = make_table(kStatementLabels, {});
  HistoryTable chosen = choose_history_table({summary, trades});
  EXPECT_EQ(labels_of(chosen), kStatementLabels);

  // A lone table without recognised labels (score -3) is still chosen.
  EXPECT_EQ(labels_of(choose_history_table({summary})), labels_of(summary));
  // Equal scores: the first.
  HistoryTable a = make_table({"Ticket", "Profit", "a"}, {});
  // The third label isn't a recognised one; it only shows which of the two tables came back.
  HistoryTable b = make_table({"Ticket", "Profit", "b"}, {});
  EXPECT_EQ(labels_of(choose_history_table({a, b})).back(), "a");
  // Lower-cased comparison; labels trimmed in the copy; no profit costs 3.
  HistoryTable upper = make_table({" TICKET ", "PROFIT"}, {});
  HistoryTable no_profit = make_table({"Ticket", "Type", "Size", "Item"}, {});  // 4 - 3 = 1 < 2
  // The expected labels have lost their blanks but kept their capitals: lower-casing serves the
  // comparison alone.
  EXPECT_EQ(labels_of(choose_history_table({no_profit, upper})), (std::vector<std::string>{"TICKET", "PROFIT"}));
  HistoryTable japanese = make_table({"チケット", "損益", "銘柄"}, {});
  // Three recognised labels beat the two of the table before it; a tie would have gone to that
  // one.
  EXPECT_EQ(labels_of(choose_history_table({upper, japanese})).front(), "チケット");
  // None: an empty table without columns.
  EXPECT_TRUE(choose_history_table({}).columns.empty());
}

TEST(NormalizeHistoryColumns, StatementShape) {
  // The first row holds values that can be read, with a comma or a blank grouping the digits. The
  // second is missing throughout, except for a size and a close time that can't be read.
  HistoryTable t = make_table(kStatementLabels, {{"00123", "2017.02.01 15:43:24", "buy", "1,000", "eurusd", "1.1",
                                                  "0", "0", "2017.02.01 16:00:00", "1.2", "0.00", "0", "-1.5",
                                                  "-2 270"},
                                                 {"~", "~", "~", "n/a", "~", "~", "~", "~", "bad", "~", "~", "~", "~",
                                                  "~"}});
  HistoryTable n = _normalize_history_columns(t);
  // The price columns are renamed where they stand, and nothing is appended because every required
  // column is present.
  EXPECT_EQ(labels_of(n), (std::vector<std::string>{"Ticket", "Open Time", "Type", "Size", "Item", "Open Price",
                                                    "S/L", "T/P", "Close Time", "Close Price", "Commission", "Taxes",
                                                    "Swap", "Profit"}));
  // An assertion that stops the test, since the checks below index both rows. The row without a
  // usable value still counts.
  ASSERT_EQ(n.row_count(), 2u);
  // std::get throws if the cell holds another type, so these checks cover the kind of each cell as
  // well as its value.
  EXPECT_EQ(std::get<std::string>(n.find("Ticket")->cells[0]), "00123");  // text as written
  // A missing ticket becomes an empty text, whereas missing or unreadable times and numbers become
  // missing cells.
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
  // Digits alone don't make a number: this column isn't among the converted ones, so "0" stays
  // text.
  EXPECT_EQ(std::get<std::string>(n.find("S/L")->cells[0]), "0");
  EXPECT_TRUE(is_missing(n.find("Type")->cells[1]));
  // The input is untouched.
  EXPECT_EQ(labels_of(t), kStatementLabels);
  EXPECT_EQ(std::get<std::string>(t.find("Size")->cells[0]), "1,000");
}

// Columns already there keep their places; required ones that are absent follow in a fixed order,
// from Open Price and Close Price to Profit. For {"Price", "Profit"}, the first becomes Open
// Price, Profit stays second, and Close Price, Ticket and the rest come after. Price columns are
// matched whatever their case, unlike the other labels.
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
    // One row of "1" in every column; only the number of cells matters here, not what they convert
    // to.
    std::vector<std::string> row(c.in.size(), "1");
    HistoryTable n = _normalize_history_columns(make_table(c.in, {row}));
    EXPECT_EQ(labels_of(n), c.out) << c.name;
    // Appended columns need a cell for the row too, or the columns would differ in length.
    for (const Column& col : n.columns) EXPECT_EQ(col.cells.size(), 1u) << c.name;
  }
}

TEST(NormalizeHistoryColumns, EmptyTableStaysEmpty) {
  EXPECT_TRUE(_normalize_history_columns(HistoryTable{}).columns.empty());
  // Without rows even the existing labels are dropped and no required column is added, so find()
  // has nothing to return for such a table.
  EXPECT_TRUE(_normalize_history_columns(make_table({"Ticket", "Profit"}, {})).columns.empty());
}

}  // namespace
}  // namespace tallyfold::engine
