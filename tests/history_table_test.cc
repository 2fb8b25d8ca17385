// The engine's table (history_table.hpp): one cell per row in every column,
// whenever the column was added, and columns found by their label.
#include "engine/history_table.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tallyfold::engine {
namespace {

TEST(HistoryTable, AColumnAddedLaterHasAMissingCellForEveryRow) {
  HistoryTable table;
  EXPECT_EQ(table.row_count(), 0u);
  EXPECT_TRUE(table.empty());
  Column& ticket = table.add_column("Ticket");
  EXPECT_TRUE(ticket.cells.empty());
  ticket.cells = {Cell{std::string("1")}, Cell{std::string("2")}, Cell{}};
  EXPECT_EQ(table.row_count(), 3u);
  EXPECT_FALSE(table.empty());

  Column& profit = table.add_column("Profit");
  ASSERT_EQ(profit.cells.size(), 3u);
  for (const Cell& cell : profit.cells) EXPECT_TRUE(is_missing(cell));
  EXPECT_EQ(table.columns.size(), 2u);
  EXPECT_EQ(table.columns[0].label, "Ticket");  // the earlier columns stay as they were
  EXPECT_EQ(std::get<std::string>(table.columns[0].cells[1]), "2");
}

TEST(HistoryTable, FindTakesTheLabelAsWritten) {
  HistoryTable table;
  table.add_column("Open Time");
  table.add_column("Profit");
  const HistoryTable& read_only = table;
  ASSERT_NE(table.find("Profit"), nullptr);
  EXPECT_EQ(table.find("Profit"), &table.columns[1]);
  EXPECT_EQ(read_only.find("Open Time"), &table.columns[0]);
  for (const char* other : {"profit", "Profit ", "Open", "", "Open TimeX"}) {
    EXPECT_EQ(table.find(other), nullptr) << other;
    EXPECT_EQ(read_only.find(other), nullptr) << other;
  }
}

}  // namespace
}  // namespace tallyfold::engine
