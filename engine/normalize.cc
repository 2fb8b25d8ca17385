// Choosing the trade-history table among a page's tables and bringing it
// into the normalised shape: English labels, the required columns, real
// timestamps and numbers.
#include "engine/normalize.hpp"

#include <array>
#include <bit>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/errors.hpp"
#include "engine/table_reader.hpp"
#include "engine/text.hpp"
#include "engine/value_format.hpp"
#include "engine/values.hpp"

namespace tallyfold::engine {

namespace {

// Index of the best-scoring table, or -1 when there is none.
std::ptrdiff_t choose_history_index(const std::vector<HistoryTable>& tables) {
  long best_score = -1'000'000'000;
  std::ptrdiff_t best = -1;
  for (std::size_t t = 0; t < tables.size(); ++t) {
    std::uint32_t seen = 0;
    bool has_profit = false;
    for (const Column& c : tables[t].columns) {
      std::string lowered = lower_label(trim(c.label));
      int idx = history_label_index(lowered);
      if (idx >= 0) seen |= std::uint32_t{1} << idx;
      has_profit |= lowered == "profit" || lowered == "損益";
    }
    long score = std::popcount(seen) - (has_profit ? 0 : 3);
    if (score > best_score) {
      best_score = score;
      best = static_cast<std::ptrdiff_t>(t);
    }
  }
  return best;
}

void trim_labels(HistoryTable& table) {
  for (Column& c : table.columns) {
    std::string_view t = trim(c.label);
    if (t.size() != c.label.size()) c.label = std::string(t);
  }
}

// Renames column `index` to `target` unless another column already has it.
void rename_unless_taken(HistoryTable& table, std::size_t index, std::string_view target) {
  for (std::size_t i = 0; i < table.columns.size(); ++i)
    if (i != index && table.columns[i].label == target) return;
  table.columns[index].label = std::string(target);
}

// The English label a recognised label is renamed to, or nothing.
std::string_view renamed_label(std::string_view trimmed) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kRenames = {{
      {"チケット", "Ticket"},
      {"オープン時間", "Open Time"},
      {"種類", "Type"},
      {"ロット", "Size"},
      {"銘柄", "Item"},
      {"クローズ時間", "Close Time"},
      {"手数料", "Commission"},
      {"税金", "Taxes"},
      {"スワップ", "Swap"},
      {"損益", "Profit"},
      {"Price", "Open Price"},
  }};
  for (const auto& [from, to] : kRenames)
    if (from == trimmed) return to;
  return {};
}

std::string ticket_text(Cell& cell) {
  if (auto* text = std::get_if<std::string>(&cell)) return std::move(*text);
  if (const auto* number = std::get_if<double>(&cell)) return format_shortest(*number);
  if (const auto* ts = std::get_if<Timestamp>(&cell)) return format_timestamp_seconds(*ts);
  return std::string();  // a missing ticket
}

Cell number_cell(const Cell& cell) {
  if (const auto* text = std::get_if<std::string>(&cell)) {
    if (std::optional<double> v = parse_number(*text)) return *v;
    return Cell{};
  }
  if (std::holds_alternative<double>(cell)) return cell;
  return Cell{};
}

// Why a table is refused for a number too large for a double: the column,
// the text and the line (its ticket, else its place among the rows).
std::string beyond_range_reason(std::string_view label, const std::string& text, const Cell& ticket,
                                std::size_t row) {
  const auto* number = std::get_if<std::string>(&ticket);
  std::string line = number && !number->empty() ? "ticket " + *number : "row " + std::to_string(row + 1);
  return "the " + std::string(label) + " " + quoted_for_message(text) + " of " + line +
         " is beyond the range of numbers";
}

void normalize_in_place(HistoryTable& t) {
  // Renaming; a rename is skipped when another column has the target label.
  for (std::size_t i = 0; i < t.columns.size(); ++i) {
    std::string_view target = renamed_label(trim(t.columns[i].label));
    if (!target.empty()) rename_unless_taken(t, i, target);
  }

  // Price columns: the first two labelled "price..." become the open and
  // close prices.
  std::vector<std::size_t> prices;
  for (std::size_t i = 0; i < t.columns.size() && prices.size() < 2; ++i)
    if (lower_label(t.columns[i].label).rfind("price", 0) == 0) prices.push_back(i);
  if (prices.size() >= 2) {
    rename_unless_taken(t, prices[0], "Open Price");
    rename_unless_taken(t, prices[1], "Close Price");
  } else {
    if (!t.find("Open Price")) t.add_column("Open Price");
    if (!t.find("Close Price")) t.add_column("Close Price");
  }
  for (std::string_view label : {"Ticket", "Open Time", "Close Time", "Type", "Size", "Item", "Profit"})
    if (!t.find(label)) t.add_column(std::string(label));

  for (Cell& c : t.find("Ticket")->cells) c = ticket_text(c);
  for (std::string_view label : {"Open Time", "Close Time"})
    for (Cell& c : t.find(label)->cells) c = _parse_dt(c);
  const std::vector<Cell>& tickets = t.find("Ticket")->cells;
  for (std::string_view label : {"Size", "Commission", "Taxes", "Swap", "Profit", "Open Price", "Close Price"})
    if (Column* col = t.find(label))
      for (std::size_t r = 0; r < col->cells.size(); ++r) {
        Cell& c = col->cells[r];
        if (const auto* text = std::get_if<std::string>(&c); text && number_beyond_range(*text))
          throw ReportValueError(beyond_range_reason(label, *text, tickets[r], r));
        c = number_cell(c);
      }
}

}  // namespace

HistoryTable choose_history_table(std::vector<HistoryTable> tables) {
  std::ptrdiff_t best = choose_history_index(tables);
  if (best < 0) return HistoryTable{};
  HistoryTable out = std::move(tables[static_cast<std::size_t>(best)]);
  trim_labels(out);
  return out;
}

HistoryTable _normalize_history_columns(HistoryTable table) {
  if (table.empty()) return HistoryTable{};
  normalize_in_place(table);
  return table;
}

HistoryTable _normalize_history_columns(HistoryTable table, const std::string& path) {
  try {
    return _normalize_history_columns(std::move(table));
  } catch (const ReportValueError& e) {
    throw FileError("cannot read", path, e.what());
  }
}

}  // namespace tallyfold::engine
