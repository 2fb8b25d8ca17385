// Reading a Strategy Tester report's trade list into history rows. One walk
// over the parsed page: each row is judged as it ends, so only the rows of
// the trade list and the orders they build are kept.
#include "engine/tester_report.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/errors.hpp"
#include "engine/html_tree.hpp"
#include "engine/plain_html.hpp"
#include "engine/table_reader.hpp"
#include "engine/text.hpp"
#include "engine/values.hpp"

namespace tallyfold::engine {
namespace {

using html::Tag;

// Columns of the trade list: #, time, type, order, size, price, S/L, T/P,
// profit, balance.
constexpr std::size_t kListColumns = 10;
constexpr std::size_t kTimeCell = 1, kTypeCell = 2, kOrderCell = 3, kSizeCell = 4, kPriceCell = 5,
                      kProfitCell = 8, kBalanceCell = 9;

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
  double balance_change = 0.0;  // the balance's change at its lines with a profit
  std::size_t close_line = 0;  // the trade list's line number of its last line with a profit
  std::string direction;       // "buy" or "sell": the position it holds
  bool opened = false;
  bool has_profit = false;
};

bool is_opening_type(std::string_view type) noexcept {
  return type == "buy" || type == "sell" || type == "swap open";
}

// A number of the trade list's line of order `ticket`; a text that is no
// number is missing, one too large for a double refuses the report.
std::optional<double> line_number(std::string_view text, std::string_view what, const std::string& ticket) {
  std::optional<double> v = parse_number(text);
  if (!v && number_beyond_range(text))
    throw ReportValueError("the " + std::string(what) + " " + quoted_for_message(text) + " of order " +
                           ticket + " is beyond the range of numbers");
  return v;
}

Cell number_or_missing(std::string_view text, std::string_view what, const std::string& ticket) {
  if (std::optional<double> v = line_number(text, what, ticket)) return *v;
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
  // The balance after the last line with a profit (the initial deposit
  // before the first); balances_read turns false at a line with a profit
  // whose balance doesn't read, or without a deposit to start from.
  std::optional<double> balance;
  bool balances_read = true;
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

  /// The history rows and what the summary states, when the page was a
  /// tester report.
  std::optional<ReadReport> result() {
    if (!list_ || !symbol_) return std::nullopt;
    ReadReport report;
    report.info.kind = ReportKind::mt4_tester;
    report.info.symbol = *symbol_;
    report.info.period = period_;
    report.info.starting_capital = deposit_;
    report.info.own = own_;
    // Rows in the order the orders were closed, so that trades closing in
    // the same minute keep the terminal's sequence.
    std::stable_sort(list_->orders.begin(), list_->orders.end(),
                     [](const Order& a, const Order& b) { return a.close_line < b.close_line; });
    HistoryTable& out = report.table;
    for (std::string_view label : {"Ticket", "Open Time", "Close Time", "Type", "Size", "Item", "Open Price",
                                   "Close Price", "Profit"})
      out.add_column(std::string(label));
    auto [ticket, open_time, close_time, type, size, item, open_price, close_price, profit] = columns_of(out);
    const bool exact = list_->balances_read;
    for (Order& o : list_->orders) {
      if (!o.has_profit) continue;
      if (exact) report.info.balance_nets.push_back(o.balance_change);
      if (o.type == Cell{std::string("swap open")} && !o.direction.empty())
        report.info.swap_open_directions.emplace_back(o.ticket, o.direction);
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
    return report;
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
    if (t.index == 0) {
      read_summary_row(n, cells);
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

  // The summary rows the history needs, by their place (their labels are in
  // the terminal's language): the symbol, e.g. "EURJPY (Euro vs Japanese
  // Yen)", first; the period, e.g. "Daily (D1)  2020.01.29 00:00 - ...",
  // second; the initial deposit first in the row after the blank row that
  // spans the table. Before the next blank row, the row of three figures
  // whose second and third are pairs: absolute, maximal ("433228.00
  // (19.82%)") and relative ("19.82% (433228.00)") drawdown.
  void read_summary_row(std::size_t n, const std::vector<ListCell>& cells) {
    if (n == 0) {
      if (cells.size() == 2 && !cells[1].text.empty()) {
        std::string_view value = cells[1].text;
        symbol_ = std::string(value.substr(0, value.find(' ')));
      }
      return;
    }
    if (n == 1 && cells.size() == 2) {
      period_ = period_code(cells[1].text);
      return;
    }
    if (cells.size() == 1 && cells[0].colspan >= 3 && cells[0].text.empty()) {
      if (!spacer_seen_) deposit_row_next_ = true;
      else
        results_block_ = false;
      spacer_seen_ = true;
      return;
    }
    if (results_block_ && cells.size() == 6) {
      std::optional<PrintedPair> maximal = parse_printed_pair(cells[3].text);
      std::optional<PrintedPair> relative = parse_printed_pair(cells[5].text);
      if (maximal && relative) {
        own_.drawdown_maximal = maximal;
        own_.drawdown_relative = relative;
      }
    }
    if (deposit_row_next_) {
      deposit_row_next_ = false;
      results_block_ = true;
      if (cells.size() >= 2) {
        std::optional<double> v = parse_number(cells[1].text);
        if (v) deposit_ = *v;
      }
    }
  }

  // The timeframe of a period cell: the code in its first parentheses
  // ("Daily (D1) 2020.01.29 00:00 - ..." gives "D1", "1時間足(H1) ..." gives
  // "H1"); else the text before the first digit of the dates.
  static std::string period_code(std::string_view value) {
    std::size_t open = value.find('('), close = value.find(')');
    if (open != std::string_view::npos && close != std::string_view::npos && close > open + 1)
      return std::string(trim(value.substr(open + 1, close - open - 1)));
    return std::string(trim(value.substr(0, value.find_first_of("0123456789"))));
  }

  // Adds one line of the trade list to its order; false when the row is not
  // a trade line.
  bool add_line(TableState& t, const std::vector<ListCell>& cells) {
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
      o.size = number_or_missing(cells[kSizeCell].text, "size", ticket);
      o.open_price = number_or_missing(cells[kPriceCell].text, "price", ticket);
      // A swap open continues the position that the swap close line right
      // before it closed.
      o.direction = type == "swap open" ? last_swap_close_direction_ : type;
    }
    if (type == "swap close") last_swap_close_direction_ = o.direction;
    if (cells.size() > kProfitCell && cells[kProfitCell].colspan == 1) {
      if (std::optional<double> p = line_number(cells[kProfitCell].text, "profit", ticket)) {
        o.profit += *p;
        if (!std::isfinite(o.profit))
          throw ReportValueError("the profits of order " + ticket + " add up beyond the range of numbers");
        o.has_profit = true;
        o.close_time = time;
        o.close_price = number_or_missing(cells[kPriceCell].text, "price", ticket);
        o.close_line = ++lines_with_profit_;
        add_balance(t, o, cells);
      }
    }
    return true;
  }

  // The balance's change at a line with a profit of order `o`.
  void add_balance(TableState& t, Order& o, const std::vector<ListCell>& cells) {
    if (!t.balances_read) return;
    if (!t.balance) t.balance = deposit_;
    std::optional<double> after;
    if (cells.size() > kBalanceCell && cells[kBalanceCell].colspan == 1)
      after = parse_number(cells[kBalanceCell].text);
    if (!after || !t.balance) {
      t.balances_read = false;
      return;
    }
    o.balance_change += *after - *t.balance;
    t.balance = after;
  }

  std::vector<Frame> frames_;
  std::vector<TableState> tables_;  // open tables, innermost last
  std::vector<Row> rows_;           // open rows, innermost last
  std::string raw_;                 // text of the open cells
  std::size_t open_cells_ = 0;
  std::size_t tables_seen_ = 0;
  std::optional<std::string> symbol_;
  std::string period_;
  std::optional<double> deposit_;
  bool spacer_seen_ = false, deposit_row_next_ = false, results_block_ = false;
  OwnFigures own_;
  std::optional<TableState> list_;
  std::string last_swap_close_direction_;
  std::size_t lines_with_profit_ = 0;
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

std::optional<ReadReport> read_tester_report(std::string_view page) {
  std::optional<ReadReport> report;
  try {
    const html::PageShape shape = html::scan_page_shape(page);
    TesterWalk walk;
    if (html::walk_html5(page, shape, walk)) {
      report = walk.result();
    } else {
      TesterWalk lenient;
      if (html::walk_lenient(page, shape, lenient)) report = lenient.result();
    }
  } catch (const ReportValueError&) {  // a value no figure can be built from
    throw;
  } catch (const std::exception&) {  // out of memory: read the page as any other
    return std::nullopt;
  }
  if (report) {
    report->info.expert = tester_expert_name(page);
    if (states_profit_in_pips(page)) report->info.currency = "pips";
  }
  return report;
}

std::optional<HistoryTable> read_tester_history(std::string_view page) {
  if (std::optional<ReadReport> report = read_tester_report(page)) return std::move(report->table);
  return std::nullopt;
}

std::string tester_expert_name(std::string_view page) {
  std::size_t title = find_tag(page, 0, "title");
  if (title == std::string_view::npos) return {};
  std::size_t start = page.find('>', title);
  if (start == std::string_view::npos) return {};
  ++start;
  std::size_t end = page.find('<', start);
  if (end == std::string_view::npos) return {};
  std::string_view text = trim(page.substr(start, end - start));
  constexpr std::string_view kPrefix = "Strategy Tester:";
  if (text.substr(0, kPrefix.size()) != kPrefix) return {};
  return std::string(trim(text.substr(kPrefix.size())));
}

bool states_profit_in_pips(std::string_view page) noexcept {
  constexpr std::string_view kWords = "profit in pips";
  for (std::size_t i = page.find_first_of("pP"); i != std::string_view::npos && i + kWords.size() <= page.size();
       i = page.find_first_of("pP", i + 1))
    if (starts_with_ascii_ci(page, i, kWords)) return true;
  return false;
}

}  // namespace tallyfold::engine
