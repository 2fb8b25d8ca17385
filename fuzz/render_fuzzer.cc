// The merged-report block rendered from a table built out of fuzz data:
// each input byte picks a cell kind, the following bytes its value.
#include <cstring>

#include "engine/merge_logic.hpp"
#include "fuzz/fuzz_support.hpp"

// The first byte fixes how many columns there are and which labels they get; the rest is consumed
// front to back as cells, laid row by row across them. Short columns are then padded, so
// build_history_block() gets a rectangular table. The run traps when the returned block lacks the
// opening of its merged section.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tallyfold;
  static const char* kLabels[] = {"Ticket", "Open Time", "Close Time", "Type", "Size", "Item", "Open Price",
                                  "Close Price", "Commission", "Taxes", "Swap", "Profit", "Cum Profit"};
  constexpr std::size_t kColumns = sizeof kLabels / sizeof kLabels[0];
  engine::HistoryTable table;
  if (size == 0) return 0;
  std::size_t used_columns = 1 + data[0] % kColumns;
  // A first byte of 2 gives three columns, from label indices 2, 9 and 3: Close Time, Taxes, Type.
  for (std::size_t c = 0; c < used_columns; ++c) table.columns.push_back({kLabels[(c * 7 + data[0]) % kColumns], {}});
  // Labels must stay unique: drop repeats.
  for (std::size_t i = 0; i < table.columns.size(); ++i)
    for (std::size_t j = i + 1; j < table.columns.size();)
      if (table.columns[j].label == table.columns[i].label) table.columns.erase(table.columns.begin() + j);
      else ++j;
  std::size_t pos = 1, col = 0;
  while (pos < size) {
    uint8_t kind = data[pos++] % 4;
    engine::Cell cell;
    // With fewer than 8 bytes left, only the kind byte is consumed and the cell stays
    // default-constructed.
    if (kind == 1 && pos + 8 <= size) {
      double d;
      std::memcpy(&d, data + pos, 8);
      pos += 8;
      cell = d;
    } else if (kind == 2 && pos + 6 <= size) {
      engine::Timestamp ts;
      // Bytes E4 07 read as 2020 and give 2021; the range is 1 to 9999.
      ts.year = static_cast<int16_t>(1 + (data[pos] | (data[pos + 1] << 8)) % 9999);
      ts.month = static_cast<uint8_t>(1 + data[pos + 2] % 12);
      ts.day = static_cast<uint8_t>(1 + data[pos + 3] % 28);
      ts.hour = static_cast<uint8_t>(data[pos + 4] % 24);
      ts.minute = static_cast<uint8_t>(data[pos + 5] % 60);
      pos += 6;
      cell = ts;
    } else if (kind == 3 && pos < size) {
      std::size_t want = data[pos++] % 16;
      std::size_t len = std::min<std::size_t>(want, size - pos);
      std::string text(reinterpret_cast<const char*>(data + pos), len);
      pos += len;
      if (engine::is_valid_utf8(text)) cell = std::move(text);
    }
    table.columns[col].cells.push_back(std::move(cell));
    col = (col + 1) % table.columns.size();
  }
  // Input may end mid-row. The first column is filled first, so none is longer: four cells over
  // three columns leave 2, 1, 1, padded to 2 each.
  for (auto& c : table.columns) c.cells.resize(table.columns.front().cells.size());
  std::string block = engine::build_history_block(table);
  if (block.find("<section id=\"merged-section\"") == std::string::npos) __builtin_trap();
  return 0;
}
