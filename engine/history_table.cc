// The table's column look-up and the adding of a column (history_table.hpp).
#include "engine/history_table.hpp"

namespace tallyfold::engine {

const Column* HistoryTable::find(std::string_view label) const noexcept {
  for (const Column& c : columns)
    if (c.label == label) return &c;
  return nullptr;
}

Column* HistoryTable::find(std::string_view label) noexcept {
  for (Column& c : columns)
    if (c.label == label) return &c;
  return nullptr;
}

Column& HistoryTable::add_column(std::string label) {
  std::size_t rows = row_count();
  Column& c = columns.emplace_back();
  c.label = std::move(label);
  c.cells.resize(rows);
  return c;
}

}  // namespace tallyfold::engine
