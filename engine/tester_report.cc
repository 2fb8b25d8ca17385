// Reading a Strategy Tester report's trade list into history rows. One walk
// over the parsed page: each row is judged as it ends, so only the rows of
// the trade list and the orders they build are kept.
#include "engine/tester_report.hpp"

#include <cstdint>
#include <exception>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/html_tree.hpp"
#include "engine/merge_logic.hpp"
#include "engine/table_reader.hpp"
#include "engine/text.hpp"

namespace tallyfold::engine {
namespace {

using html::Tag;

// Columns of the trade list: #, time, type, order, size, price, S/L, T/P,
// profit, balance.
constexpr std::size_t kListColumns = 10;
constexpr std::size_t kTimeCell = 1, kTypeCell = 2, kOrderCell = 3, kSizeCell = 4, kPriceCell = 5,
                      kProfitCell = 8;

bool is_digits(std::string_view s) noexcept {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool is_name_end(char c) noexcept { return c == ' ' || c == '>' || c == '/' || (c >= '\t' && c <= '\r'); }

// Position of the next tag `<name` (ASCII case ignored) at or after `from`,
// or npos.
std::size_t find_tag(std::string_view page, std::size_t from, std::string_view lower_name) noexcept {
  for (std::size_t i = page.find('<', from); i != std::string_view::npos; i = page.find('<', i + 1)) {
    std::size_t end = i + 1 + lower_name.size();
    if (end < page.size() && starts_with_ascii_ci(page, i + 1, lower_name) && is_name_end(page[end])) return i;
  }
  return std::string_view::npos;
}

struct ListCell {
  std::string text;
  std::uint32_t colspan = 1;
};

// One order of the trade list while its lines are read.
struct Order {
  std::string ticket;
  Cell open_time, type, size, open_price;  // from the opening line
  Cell close_time, close_price;            // from the last line with a profit
  double profit = 0.0;
  bool opened = false;
  bool has_profit = false;
};

bool is_opening_type(std::string_view type) noexcept {
  return type == "buy" || type == "sell" || type == "swap open";
}

Cell number_or_missing(std::string_view text) {
  if (std::optional<double> v = parse_number(text)) return *v;
  return Cell{};
}

// A table while it is walked: whether it can still be the trade list, and
// the orders its lines built so far.
struct TableState {
  std::size_t index = 0;  // in document order
  std::size_t rows = 0;
  bool trade_list = false;  // first row had the list's labels, every later row is a trade line
  std::vector<Order> orders;
  std::unordered_map<std::string, std::size_t> order_index;
};

// The nine columns of the history, by name.
struct HistoryColumns {
  std::vector<Cell>&ticket, &open_time, &close_time, &type, &size, &item, &open_price, &close_price, &profit;
};
HistoryColumns columns_of(HistoryTable& t) {
  auto& c = t.columns;
  return {c[0].cells, c[1].cells, c[2].cells, c[3].cells, c[4].cells,
          c[5].cells, c[6].cells, c[7].cells, c[8].cells};
}

class TesterWalk final : public html::TreeVisitor {
 public:
  void enter(Tag tag, std::string_view colspan, std::string_view) override {
    Frame f{tag};
    switch (tag) {
      case Tag::table:
        tables_.emplace_back().index = tables_seen_++;
        break;
      case Tag::tr:
        if (!tables_.empty()) {
          f.row = static_cast<std::int32_t>(rows_.size());
          rows_.push_back({tables_.size() - 1, {}});
        }
        break;
      case Tag::td:
      case Tag::th:
        if (!frames_.empty() && frames_.back().tag == Tag::tr && frames_.back().row >= 0) {
          f.row = frames_.back().row;
          f.text_start = raw_.size();
          f.cell = true;
          ++open_cells_;
          ListCell& c = rows_[static_cast<std::size_t>(f.row)].cells.emplace_back();
          c.colspan = html::span_value(colspan, html::kMaxColspan);
        }
        break;
      default: break;
    }
    frames_.push_back(f);
  }

  void leave(Tag tag) override {
    Frame f = frames_.back();
    frames_.pop_back();
    if (f.cell) {
      // Text of this cell only: a table nested in it took its own text out.
      ListCell& c = rows_[static_cast<std::size_t>(f.row)].cells.back();
      append_cell_text(std::string_view(raw_).substr(f.text_start), c.text);
      raw_.resize(f.text_start);
      --open_cells_;
    } else if (tag == Tag::tr && f.row >= 0) {
      Row row = std::move(rows_.back());
      rows_.pop_back();
      finish_row(tables_[row.table], row.cells);
    } else if (tag == Tag::table) {
      TableState& t = tables_.back();
      if (t.trade_list && !list_) list_ = std::move(t);
      tables_.pop_back();
    }
  }

  void text(std::string_view text) override {
    if (open_cells_ > 0) raw_.append(text);
  }

  /// The history rows, when the page was a tester report.
  std::optional<HistoryTable> result() {
    if (!list_ || !symbol_) return std::nullopt;
    HistoryTable out;
    for (std::string_view label : {"Ticket", "Open Time", "Close Time", "Type", "Size", "Item", "Open Price",
                                   "Close Price", "Profit"})
      out.add_column(std::string(label));
    auto [ticket, open_time, close_time, type, size, item, open_price, close_price, profit] = columns_of(out);
    for (Order& o : list_->orders) {
      if (!o.has_profit) continue;
      ticket.emplace_back(std::move(o.ticket));
      open_time.push_back(o.open_time);
      close_time.push_back(o.close_time);
      type.push_back(std::move(o.type));
      size.push_back(o.size);
      item.emplace_back(*symbol_);
      open_price.push_back(o.open_price);
      close_price.push_back(o.close_price);
      profit.emplace_back(o.profit);
    }
    return out;
  }

 private:
  struct Frame {
    Tag tag;
    std::int32_t row = -1;  // the row a tr opened or a cell belongs to
    std::size_t text_start = 0;
    bool cell = false;
  };
  struct Row {
    std::size_t table;  // index into tables_
    std::vector<ListCell> cells;
  };

  void finish_row(TableState& t, std::vector<ListCell>& cells) {
    const std::size_t n = t.rows++;
    if (t.index == 0 && n == 0) {
      // The summary's first row: the symbol, e.g. "EURJPY (Euro vs Japanese Yen)".
      if (cells.size() == 2 && !cells[1].text.empty()) {
        std::string_view value = cells[1].text;
        symbol_ = std::string(value.substr(0, value.find(' ')));
      }
      return;
    }
    if (n == 0) {
      t.trade_list = cells.size() == kListColumns && !is_digits(cells[0].text);
      for (const ListCell& c : cells) t.trade_list &= c.colspan == 1;
      return;
    }
    if (!t.trade_list) return;
    if (!add_line(t, cells)) {
      t.trade_list = false;
      t.orders = {};
      t.order_index = {};
    }
  }

  // Adds one line of the trade list to its order; false when the row is not
  // a trade line.
  static bool add_line(TableState& t, const std::vector<ListCell>& cells) {
    if (cells.size() < kListColumns - 1 || !is_digits(cells[0].text) || !is_digits(cells[kOrderCell].text) ||
        cells[kTypeCell].text.empty())
      return false;
    Cell time = _parse_dt(Cell{cells[kTimeCell].text});
    if (is_missing(time)) return false;

    const std::string& ticket = cells[kOrderCell].text;
    auto [it, added] = t.order_index.try_emplace(ticket, t.orders.size());
    if (added) t.orders.emplace_back().ticket = ticket;
    Order& o = t.orders[it->second];

    const std::string& type = cells[kTypeCell].text;
    if (!o.opened && is_opening_type(type)) {
      o.opened = true;
      o.open_time = time;
      o.type = type;
      o.size = number_or_missing(cells[kSizeCell].text);
      o.open_price = number_or_missing(cells[kPriceCell].text);
    }
    if (cells.size() > kProfitCell && cells[kProfitCell].colspan == 1) {
      if (std::optional<double> p = parse_number(cells[kProfitCell].text)) {
        o.profit += *p;
        o.has_profit = true;
        o.close_time = time;
        o.close_price = number_or_missing(cells[kPriceCell].text);
      }
    }
    return true;
  }

  std::vector<Frame> frames_;
  std::vector<TableState> tables_;  // open tables, innermost last
  std::vector<Row> rows_;           // open rows, innermost last
  std::string raw_;                 // text of the open cells
  std::size_t open_cells_ = 0;
  std::size_t tables_seen_ = 0;
  std::optional<std::string> symbol_;
  std::optional<TableState> list_;
};

}  // namespace

bool may_be_tester_report(std::string_view page) noexcept {
  std::size_t table = find_tag(page, 0, "table");
  if (table == std::string_view::npos) return false;
  std::size_t row = find_tag(page, table + 1, "tr");
  if (row == std::string_view::npos) return false;
  // The row ends where the next row or table starts or ends.
  std::size_t end = page.size();
  for (std::size_t i = page.find('<', row + 1); i != std::string_view::npos && i < end; i = page.find('<', i + 1)) {
    bool closing = i + 1 < page.size() && page[i + 1] == '/';
    std::size_t name = i + 1 + (closing ? 1 : 0);
    auto is = [&](std::string_view lower) {
      return name + lower.size() < page.size() && starts_with_ascii_ci(page, name, lower) &&
             is_name_end(page[name + lower.size()]);
    };
    if (is("tr") || is("table")) {
      end = i;
      break;
    }
  }
  std::size_t cells = 0;
  for (std::size_t i = row + 1; i < end; ++i) {
    i = page.find('<', i);
    if (i >= end) break;
    if (i + 3 < page.size() && (starts_with_ascii_ci(page, i + 1, "td") || starts_with_ascii_ci(page, i + 1, "th")) &&
        is_name_end(page[i + 3]))
      ++cells;
  }
  return cells == 2;
}

std::optional<HistoryTable> read_tester_history(std::string_view page) {
  try {
    const html::PageShape shape = html::scan_page_shape(page);
    TesterWalk walk;
    if (html::walk_html5(page, shape, walk)) return walk.result();
    TesterWalk lenient;
    if (html::walk_lenient(page, shape, lenient)) return lenient.result();
  } catch (const std::exception&) {  // out of memory: read the page as any other
  }
  return std::nullopt;
}

}  // namespace tallyfold::engine
