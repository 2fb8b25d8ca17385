// Reading MT5 reports: the page's rows, the deal list found by its shape,
// trades built from the deals, and the CSV export's lines.
#include "engine/mt5_report.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <map>
#include <unordered_map>
#include <utility>

#include "engine/errors.hpp"
#include "engine/html_tree.hpp"
#include "engine/page_shape.hpp"
#include "engine/row_extraction.hpp"
#include "engine/simd.hpp"
#include "engine/table_reader.hpp"
#include "engine/text.hpp"
#include "engine/text_codec.hpp"
#include "engine/values.hpp"
#include "engine/xlsx.hpp"

namespace tallyfold::engine {

// ---------------------------------------------------------------------------
// The rows of an HTML page
// ---------------------------------------------------------------------------
namespace {

using html::ascii_lower;
using html::is_ascii_alnum;
using html::is_ascii_alpha;
using html::is_ascii_blank;
using html::is_ascii_digit;

// The end of the tag that opens at `lt` (the position after its ">"),
// quoted attribute values skipped; the page's end when it never closes.
// Kept, not next_attribute()'s: a quote anywhere opens a run (`<td x"y>z">` ends last), rows unchanged.
std::size_t tag_end(std::string_view page, std::size_t lt) noexcept {
  char quote = 0;
  for (std::size_t i = lt + 1; i < page.size(); ++i) {
    char c = page[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i + 1;
    }
  }
  return page.size();
}

// True when the attributes of the tag `tag` (its whole text), from `i`
// (the end of its name) on, give it the class "hidden".
// Kept, not next_attribute(): the vertical tab parts attributes, no name starts with "=", rows unchanged.
bool has_hidden_class(std::string_view tag, std::size_t i) noexcept {
  while (i < tag.size()) {
    while (i < tag.size() && (is_ascii_blank(tag[i]) || tag[i] == '/')) ++i;
    std::size_t name = i;
    while (i < tag.size() && !is_ascii_blank(tag[i]) && tag[i] != '=' && tag[i] != '>' && tag[i] != '/') ++i;
    std::string_view attr = tag.substr(name, i - name);
    if (attr.empty()) break;
    while (i < tag.size() && is_ascii_blank(tag[i])) ++i;
    std::string_view value;
    if (i < tag.size() && tag[i] == '=') {
      ++i;
      while (i < tag.size() && is_ascii_blank(tag[i])) ++i;
      if (i < tag.size() && (tag[i] == '"' || tag[i] == '\'')) {
        char q = tag[i++];
        std::size_t start = i;
        while (i < tag.size() && tag[i] != q) ++i;
        value = tag.substr(start, i - start);
        if (i < tag.size()) ++i;
      } else {
        std::size_t start = i;
        while (i < tag.size() && !is_ascii_blank(tag[i]) && tag[i] != '>') ++i;
        value = tag.substr(start, i - start);
      }
    }
    if (!equals_ascii_ci(attr, "class")) continue;
    for (std::size_t k = 0; k < value.size();) {
      while (k < value.size() && is_ascii_blank(value[k])) ++k;
      std::size_t start = k;
      while (k < value.size() && !is_ascii_blank(value[k])) ++k;
      if (equals_ascii_ci(value.substr(start, k - start), "hidden")) return true;
    }
  }
  return false;
}

// A reference is read when its ';' stands at most ten bytes after its '&'
// (every name read here and the numbers up to "&#1114111;" fit): the bytes
// from '&' on that may hold its ';'.
constexpr std::size_t kLongestReference = 11;

// Appends `text` to `out` with its character references decoded (the named
// ones MT5 and common tools write, and numeric ones); others stay as they
// are.
void append_decoded(std::string_view text, std::string& out) {
  for (std::size_t i = 0; i < text.size();) {
    std::size_t amp = text.find('&', i);
    if (amp == std::string_view::npos) amp = text.size();
    out.append(text.substr(i, amp - i));
    if (amp == text.size()) break;
    // ';' is looked for only as far as a reference can reach: a text of
    // many '&' costs one scan, not a search to its end from each of them.
    std::size_t semi = text.substr(amp, kLongestReference).find(';');
    if (semi != std::string_view::npos) semi += amp;
    if (semi == std::string_view::npos) {
      out.push_back('&');
      i = amp + 1;
      continue;
    }
    std::string_view name = text.substr(amp + 1, semi - amp - 1);
    char32_t c = 0;
    if (name == "nbsp") c = 0xA0;
    else if (name == "amp") c = '&';
    else if (name == "lt") c = '<';
    else if (name == "gt") c = '>';
    else if (name == "quot") c = '"';
    else if (name == "apos") c = '\'';
    else if (name.size() >= 2 && name[0] == '#') {
      bool hex = name[1] == 'x' || name[1] == 'X';
      std::uint32_t v = 0;
      bool ok = name.size() > (hex ? 2u : 1u);
      for (std::size_t k = hex ? 2 : 1; k < name.size() && ok; ++k) {
        char d = name[k];
        int digit = is_ascii_digit(d)                                       ? d - '0'
                    : hex && ascii_lower(d) >= 'a' && ascii_lower(d) <= 'f' ? ascii_lower(d) - 'a' + 10
                                                                            : -1;
        if (digit < 0 || v > 0x10FFFF) ok = false;
        else v = v * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
      }
      if (ok && v > 0 && v <= 0x10FFFF && (v < 0xD800 || v > 0xDFFF)) c = v;
    }
    if (c == 0) {
      out.push_back('&');
      i = amp + 1;
      continue;
    }
    append_utf8(out, c);
    i = semi + 1;
  }
}

// The row scanner: tr, td and th tags open and close rows and cells (a new
// row or cell also ends the one before, as HTML lets them), every other tag
// is dropped from the cell's text; comments, scripts and styles add nothing.
class RowScanner {
 public:
  // MT5's rows have at most 15 visible cells: the text of cells beyond this
  // many is not kept, so that a row of millions of cells costs a scan only.
  static constexpr std::size_t kMaxRowCells = 64;

  explicit RowScanner(std::string_view page) : page_(page) {}

  std::vector<SheetRow> run() {
    std::size_t i = 0;
    while (i < page_.size()) {
      std::size_t lt = page_.find('<', i);
      if (lt == std::string_view::npos) lt = page_.size();
      if (in_cell_ && row_.size() < kMaxRowCells) append_decoded(page_.substr(i, lt - i), raw_);
      if (lt == page_.size()) break;
      if (page_.compare(lt, 4, "<!--") == 0) {
        std::size_t end = page_.find("-->", lt + 4);
        i = end == std::string_view::npos ? page_.size() : end + 3;
        continue;
      }
      char next = lt + 1 < page_.size() ? page_[lt + 1] : '\0';
      if (next == '/' && lt + 2 < page_.size()) next = page_[lt + 2];
      if (next == '!' || next == '?') {  // a doctype or processing instruction
        i = tag_end(page_, lt);
        continue;
      }
      if (!is_ascii_alpha(next)) {  // "<" as text
        if (in_cell_ && row_.size() < kMaxRowCells) raw_.push_back('<');
        i = lt + 1;
        continue;
      }
      std::size_t end = tag_end(page_, lt);
      std::string_view tag = page_.substr(lt, end - lt);
      i = end;
      bool closing = tag.size() > 1 && tag[1] == '/';
      std::size_t n = closing ? 2 : 1;
      // Kept, not tag_name_end(): a letter, then letters and digits ("<td:x>" is a cell), rows unchanged.
      std::size_t name_end = n;
      while (name_end < tag.size() && is_ascii_alnum(tag[name_end])) ++name_end;
      std::string_view name = tag.substr(n, name_end - n);
      if (!closing && (equals_ascii_ci(name, "script") || equals_ascii_ci(name, "style"))) {
        std::string close = "</" + std::string(name);
        std::size_t k = i;
        while (k < page_.size()) {
          k = page_.find("</", k);
          if (k == std::string_view::npos) break;
          if (starts_with_ascii_ci(page_, k, close)) break;
          k += 2;
        }
        i = k == std::string_view::npos ? page_.size() : tag_end(page_, k);
        continue;
      }
      if (equals_ascii_ci(name, "tr")) {
        end_row();
        if (!closing) in_row_ = true;
      } else if (equals_ascii_ci(name, "td") || equals_ascii_ci(name, "th")) {
        end_cell();
        if (!closing && in_row_) {
          in_cell_ = true;
          hidden_ = has_hidden_class(tag, name_end);
        }
      } else if (equals_ascii_ci(name, "table")) {
        end_row();
      }
    }
    end_row();
    return std::move(rows_);
  }

 private:
  void end_cell() {
    if (!in_cell_) return;
    in_cell_ = false;
    if (!hidden_ && row_.size() < kMaxRowCells) {
      std::string& text = row_.emplace_back();
      append_cell_text(raw_, text);
    }
    raw_.clear();
  }
  void end_row() {
    end_cell();
    if (in_row_) rows_.push_back(std::move(row_));
    row_.clear();
    in_row_ = false;
  }

  std::string_view page_;
  std::vector<SheetRow> rows_;
  SheetRow row_;
  std::string raw_;
  bool in_row_ = false, in_cell_ = false, hidden_ = false;
};

}  // namespace

std::vector<SheetRow> html_sheet_rows(std::string_view page) { return RowScanner(page).run(); }

// ---------------------------------------------------------------------------
// Finding the deals
// ---------------------------------------------------------------------------
namespace {

bool is_digits(std::string_view s) noexcept {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool is_timestamp(std::string_view text) { return !is_missing(_parse_dt(Cell{std::string(text)})); }

bool is_direction(std::string_view d) noexcept { return d == "in" || d == "out" || d == "inout" || d == "out by"; }
bool is_closing(std::string_view d) noexcept { return d == "out" || d == "inout" || d == "out by"; }
bool is_side(std::string_view t) noexcept { return t == "buy" || t == "sell"; }

// The rows are an HTML page's (SheetRow) or a workbook's
// (WorkbookSheet::Row): cells by index, a text each.
template <typename Row>
std::string_view at(const Row& row, std::size_t i) {
  return i < row.size() ? std::string_view(row[i]) : std::string_view();
}

// A deal number, a type word, a direction (none for balance lines), then
// volume, price and order: a deal line, whatever its time says.
template <typename Row>
bool has_deal_shape(const Row& row) {
  if (row.size() < 12) return false;
  std::string_view direction = row[4];
  if (!direction.empty() && !(is_direction(direction) && is_side(row[3]))) return false;
  if (direction.empty() && (row[3].empty() || (!row[2].empty() && is_side(row[3])))) return false;
  return is_digits(row[1]);
}

// A deal line with its time first.
template <typename Row>
bool is_deal_row(const Row& row) {
  return has_deal_shape(row) && is_timestamp(row[0]);
}

// A closed position of the history: open time, position, symbol, buy or
// sell, volume, price, S/L, T/P, close time, close price, ...
template <typename Row>
bool is_position_row(const Row& row) {
  return row.size() >= 13 && is_side(row[3]) && is_digits(row[1]) && parse_number(row[4]).has_value() &&
         is_timestamp(row[0]) && is_timestamp(row[8]);
}

// Where the money columns of a deal list stand, from the width of its
// label row: ... Order, [Cost,] Commission, [Fee,] Swap, Profit, Balance,
// Comment.
struct DealLayout {
  std::size_t commission = 8, fee = 0, swap = 9, profit = 10, balance = 11;
  bool has_fee = false;
};
DealLayout layout_for(std::size_t width) {
  DealLayout l;
  if (width < 13) return l;
  l.balance = width - 2;
  l.profit = width - 3;
  l.swap = width - 4;
  if (width >= 14) {
    l.has_fee = true;
    l.fee = width - 5;
    l.commission = width - 6;
  } else {
    l.commission = width - 5;
  }
  return l;
}

// The number of non-empty cells.
template <typename Row>
std::size_t filled(const Row& row) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < row.size(); ++i) n += row[i].empty() ? 0 : 1;
  return n;
}

// An account line "70312345 (EUR, MetaQuotes-Demo, demo, Hedge)": its
// number and currency.
struct AccountLine {
  std::string number;
  std::string currency;
};

// The account line `text` reads as, or nothing (an empty currency).
AccountLine account_line(std::string_view text) {
  if (text.empty() || text[0] < '0' || text[0] > '9') return {};
  std::size_t open = text.find('(');
  if (open == std::string_view::npos) return {};
  std::size_t comma = text.find(',', open);
  if (comma == std::string_view::npos) return {};
  std::string_view code = trim(text.substr(open + 1, comma - open - 1));
  if (code.empty() || code.size() > 10) return {};
  for (char c : code)
    if (!is_ascii_alpha(c)) return {};
  // The rest names the server and the account's kind; it closes the line.
  if (text.find(')', comma) == std::string_view::npos) return {};
  return {std::string(trim(text.substr(0, open))), std::string(code)};
}

bool is_leverage(std::string_view text) noexcept {
  std::size_t colon = text.find(':');
  return colon != std::string_view::npos && is_digits(text.substr(0, colon)) && is_digits(text.substr(colon + 1));
}

// The tester's settings: rows of a label ending in a colon and a value.
// Expert, symbol and period are the first three; currency and initial
// deposit the two before the leverage ("1:100").
template <typename Rows>
void read_tester_settings(const Rows& rows, std::size_t end, ReportInfo& info) {
  std::vector<std::pair<std::string_view, std::string_view>> settings;
  for (std::size_t r = 0; r < end; ++r) {
    const auto& row = rows[r];
    if (row.size() < 2 || filled(row) != 2) continue;
    std::string_view label;
    std::string_view value;
    for (std::size_t i = 0; i < row.size(); ++i) {
      std::string_view cell = row[i];
      if (cell.empty()) continue;
      if (label.empty()) label = cell;
      else value = cell;
    }
    if (!(label.ends_with(":") || label.ends_with("\xEF\xBC\x9A"))) continue;  // ":" or "："
    settings.emplace_back(label, value);
  }
  if (settings.size() >= 3) {
    info.expert = std::string(settings[0].second);
    info.symbol = std::string(settings[1].second);
    info.period = std::string(settings[2].second);
  }
  for (std::size_t i = 2; i < settings.size(); ++i) {
    if (!is_leverage(settings[i].second)) continue;
    std::string_view currency = settings[i - 2].second;
    if (currency.find("pips") != std::string_view::npos) info.currency = "pips";
    else info.currency = std::string(currency);
    if (std::optional<double> deposit = parse_number(settings[i - 1].second)) info.starting_capital = *deposit;
    break;
  }
}

// The tester's Results: rows of three label and value pairs. The row whose
// second and third values are "money (percent%)" gives the maximal balance
// and equity drawdowns, the row after it, "percent% (money)", the relative
// ones; after a blank row come the profit factor's row and then the
// recovery factor's, its first value.
template <typename Rows>
void read_tester_results(const Rows& rows, std::size_t end, OwnFigures& own) {
  // The non-empty texts of a row.
  auto texts = [](const auto& row) {
    std::vector<std::string_view> out;
    for (std::size_t i = 0; i < row.size(); ++i)
      if (std::string_view cell = row[i]; !cell.empty()) out.push_back(trim(cell));
    return out;
  };
  auto pair_in = [](std::string_view text, bool percent_first) -> std::optional<PrintedPair> {
    if (percent_first != (text.find("% (") != std::string_view::npos)) return std::nullopt;
    return parse_printed_pair(text);
  };
  std::size_t r = 0;
  for (; r < end; ++r) {
    std::vector<std::string_view> t = texts(rows[r]);
    if (t.size() != 6) continue;
    std::optional<PrintedPair> balance = pair_in(t[3], false), equity = pair_in(t[5], false);
    if (!balance || !equity) continue;
    own.drawdown_maximal = balance;
    own.equity_drawdown_maximal = equity;
    break;
  }
  if (r >= end) return;
  // The rows after it that hold anything: relative drawdowns, profit
  // factor, recovery factor.
  std::size_t seen = 0;
  for (++r; r < end && seen < 3; ++r) {
    std::vector<std::string_view> t = texts(rows[r]);
    if (t.empty()) continue;
    ++seen;
    if (seen == 1 && t.size() == 6) {
      std::optional<PrintedPair> balance = pair_in(t[3], true), equity = pair_in(t[5], true);
      if (!balance || !equity) return;
      own.drawdown_relative = balance;
      own.equity_drawdown_relative = equity;
    } else if (seen == 1) {
      return;
    } else if (seen == 3 && t.size() >= 2) {
      own.recovery_factor = parse_number(t[1]);
    }
  }
}

// The history's Results, after its lists: the row of three balance
// drawdowns, absolute, maximal ("money (percent%)") and relative
// ("percent% (money)").
template <typename Rows>
void read_history_results(const Rows& rows, std::size_t from, OwnFigures& own) {
  for (std::size_t r = from; r < rows.size(); ++r) {
    std::vector<std::string_view> t;
    const auto& row = rows[r];
    for (std::size_t i = 0; i < row.size(); ++i)
      if (std::string_view cell = row[i]; !cell.empty()) t.push_back(trim(cell));
    if (t.size() != 6 || t[3].find("% (") != std::string_view::npos ||
        t[5].find("% (") == std::string_view::npos)
      continue;
    std::optional<PrintedPair> maximal = parse_printed_pair(t[3]), relative = parse_printed_pair(t[5]);
    if (!maximal || !relative) continue;
    own.drawdown_maximal = maximal;
    own.drawdown_relative = relative;
    return;
  }
}

double number_or_zero(const std::string& text) { return parse_number(text).value_or(0.0); }

// A deal number as a message names it: a ticket has at most 20 digits.
std::string deal_name(std::string_view deal) {
  return deal.size() <= 20 ? std::string(deal) : std::string(deal.substr(0, 20)) + "...";
}

// Refuses a deal no trade can be built from: a number too large for a
// double, or a buy or sell that moves no volume (its costs would be shared
// out by a division by its volume).
void check_deal(const Mt5Deal& d) {
  const std::pair<const char*, const std::string*> numbers[] = {
      {"volume", &d.volume}, {"price", &d.price},   {"commission", &d.commission}, {"fee", &d.fee},
      {"swap", &d.swap},     {"profit", &d.profit}, {"balance", &d.balance}};
  for (const auto& [what, text] : numbers)
    if (number_beyond_range(*text))
      throw ReportValueError("deal " + quoted_for_message(d.deal) + ": its " + what + " " +
                             quoted_for_message(*text) + " is beyond the range of numbers");
  if (d.direction.empty()) return;
  std::optional<double> volume = parse_number(d.volume);
  if (!volume || !(*volume > 0))
    throw ReportValueError("deal " + quoted_for_message(d.deal) + ": its volume " +
                           quoted_for_message(d.volume) + " is not a positive number");
}

// The sizes of the report's amounts added up: while this is finite, no
// total built from them (a trade's costs, a deposit sum) overflows.
void check_amounts(const Mt5Report& report) {
  double sum = 0;
  for (const Mt5Deal& d : report.deals)
    for (const std::string* text : {&d.commission, &d.fee, &d.swap, &d.profit})
      sum += std::fabs(number_or_zero(*text));
  if (!std::isfinite(sum))
    throw ReportValueError(
        "its profits, commissions, fees and swaps, counted by size, add up to more than the largest amount a "
        "total can hold");
}


// Each text of a deal line with the member of Mt5Deal it fills, the money
// columns where `layout` has them.
template <typename Row, typename Field>
void for_each_deal_field(const Row& row, const DealLayout& layout, Field&& field) {
  field(&Mt5Deal::time, row[0]);
  field(&Mt5Deal::deal, row[1]);
  field(&Mt5Deal::symbol, row[2]);
  field(&Mt5Deal::type, row[3]);
  field(&Mt5Deal::direction, row[4]);
  field(&Mt5Deal::volume, at(row, 5));
  field(&Mt5Deal::price, at(row, 6));
  field(&Mt5Deal::order, at(row, 7));
  field(&Mt5Deal::commission, at(row, layout.commission));
  if (layout.has_fee) field(&Mt5Deal::fee, at(row, layout.fee));
  field(&Mt5Deal::swap, at(row, layout.swap));
  field(&Mt5Deal::profit, at(row, layout.profit));
  field(&Mt5Deal::balance, at(row, layout.balance));
}

// Calls on_deal(row, layout) for each deal line in order, with the columns
// that its list's label row (the row right before a run of deals) sets. A
// line of a deal list whose time doesn't read (a trade's, or any line
// among the deals) is refused naming the deal, never left out.
template <typename Rows, typename OnDeal>
void for_each_deal(const Rows& rows, const std::string& path, OnDeal&& on_deal) {
  DealLayout layout;
  bool after_deal = false;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const auto& row = rows[r];
    bool deal = is_deal_row(row);
    if (!deal && has_deal_shape(row) && (!row[4].empty() || after_deal))
      throw FileError("cannot read", path, "the time of deal " + deal_name(row[1]) + " can't be read");
    if (deal && r > 0 && !after_deal) layout = layout_for(rows[r - 1].size());
    after_deal = deal;
    if (deal) on_deal(row, layout);
  }
}

template <typename Rows>
std::optional<Mt5Report> read_rows(const Rows& rows, const std::string& path, std::size_t max_memory) {
  // The deals are counted first, with the memory their texts will take:
  // a text that many cells share is one text in a workbook, but each deal
  // holds its own copy. Too many are refused before any is copied.
  std::size_t deals = 0, memory = 0;
  for_each_deal(rows, path, [&](const auto& row, const DealLayout& layout) {
    ++deals;
    memory += sizeof(Mt5Deal);
    for_each_deal_field(row, layout, [&](auto, std::string_view text) { memory += text.size(); });
    if (memory > max_memory)
      throw FileError(
          "cannot read", path,
          "the workbook's deals take more than " + std::to_string(max_memory) + " bytes of memory");
  });
  if (deals == 0) return std::nullopt;

  Mt5Report report;
  report.deals.reserve(deals);
  std::size_t first_deal = rows.size(), after_deals = rows.size();
  for (std::size_t r = rows.size(); r-- > 0;)
    if (is_deal_row(rows[r])) {
      after_deals = r + 1;
      break;
    }
  for (std::size_t r = 0; r < rows.size(); ++r)
    if (is_deal_row(rows[r])) {
      first_deal = r;
      break;
    } else if (is_position_row(rows[r])) {
      const auto& row = rows[r];
      report.positions.push_back({std::string(row[0]), std::string(row[2]), std::string(row[3]),
                                  std::string(row[5]), std::string(row[8])});
    }
  for_each_deal(rows, path, [&](const auto& row, const DealLayout& layout) {
    Mt5Deal& d = report.deals.emplace_back();
    for_each_deal_field(row, layout,
                        [&](std::string Mt5Deal::*field, std::string_view text) { d.*field = text; });
  });

  // A deal no figure can be built from is refused by name, before any is.
  try {
    for (const Mt5Deal& d : report.deals) check_deal(d);
    check_amounts(report);
  } catch (const ReportValueError& e) {
    throw FileError("cannot read", path, e.what());
  }

  // The history names its account (and currency) before its lists; the
  // tester report has settings instead.
  for (std::size_t r = 0; r < first_deal && report.info.kind != ReportKind::mt5_history; ++r)
    for (std::size_t i = 0; i < rows[r].size(); ++i)
      if (AccountLine account = account_line(rows[r][i]); !account.currency.empty()) {
        report.info.kind = ReportKind::mt5_history;
        report.info.currency = std::move(account.currency);
        report.info.account = std::move(account.number);
        break;
      }
  if (report.info.kind != ReportKind::mt5_history) {
    report.info.kind = ReportKind::mt5_tester;
    report.positions.clear();
    read_tester_settings(rows, first_deal, report.info);
    read_tester_results(rows, first_deal, report.info.own);
  } else {
    read_history_results(rows, after_deals, report.info.own);
  }
  if (!report.info.starting_capital) report.info.starting_capital = mt5_starting_capital(report);
  return report;
}

}  // namespace

std::optional<Mt5Report> read_mt5_rows(const std::vector<SheetRow>& rows, const std::string& path) {
  return read_rows(rows, path, std::numeric_limits<std::size_t>::max());
}

std::optional<Mt5Report> read_mt5_rows(const WorkbookSheet& sheet, const std::string& path,
                                       std::size_t max_memory) {
  return read_rows(sheet, path, max_memory);
}

std::optional<double> mt5_starting_capital(const Mt5Report& report) {
  double deposits = 0;
  bool any = false;
  for (const Mt5Deal& d : report.deals) {
    if (is_closing(d.direction)) {
      if (any) return deposits;
      std::optional<double> balance = parse_number(d.balance);
      if (!balance) return std::nullopt;
      double before = *balance - number_or_zero(d.profit) - number_or_zero(d.commission) -
                      number_or_zero(d.fee) - number_or_zero(d.swap);
      if (!std::isfinite(before)) return std::nullopt;  // no account holds it
      return before;
    }
    if (d.direction.empty()) {
      deposits += number_or_zero(d.profit);
      any = true;
    }
  }
  if (any) return deposits;
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// Trades
// ---------------------------------------------------------------------------
namespace {

constexpr double kVolumeEpsilon = 1e-9;

// What is left of one opening deal.
struct Lot {
  const Mt5Deal* deal = nullptr;
  double price = 0;
  double remaining = 0;             // not yet closed
  double commission = 0, swap = 0;  // not yet handed to a trade
};

struct TradeColumns {
  HistoryTable table;
  std::vector<Cell>*ticket, *open_time, *type, *size, *item, *open_price, *close_time, *close_price, *commission,
      *swap, *profit;

  TradeColumns() {
    for (const char* label : {"Ticket", "Open Time", "Type", "Size", "Item", "Open Price", "Close Time",
                              "Close Price", "Commission", "Swap", "Profit"})
      table.add_column(label);
    auto col = [&](std::size_t i) { return &table.columns[i].cells; };
    ticket = col(0), open_time = col(1), type = col(2), size = col(3), item = col(4), open_price = col(5);
    close_time = col(6), close_price = col(7), commission = col(8), swap = col(9), profit = col(10);
  }
};

void push_number(std::vector<Cell>& cells, const std::string& text) {
  if (std::optional<double> v = parse_number(text)) cells.emplace_back(*v);
  else cells.emplace_back();
}

// The decimals of a price as written: the digits after its point.
int decimals_of(std::string_view price) noexcept {
  std::size_t end = price.size();
  while (end > 0 && is_ascii_blank(price[end - 1])) --end;
  std::size_t point = price.substr(0, end).rfind('.');
  if (point == std::string_view::npos) return 0;
  int digits = 0;
  for (std::size_t i = point + 1; i < end && is_ascii_digit(price[i]); ++i) ++digits;
  return digits;
}

// The digits of each symbol's quotes: the most decimals among its deals'
// prices in the report.
std::map<std::string, int> symbol_digits(const Mt5Report& report) {
  std::map<std::string, int> digits;
  for (const Mt5Deal& d : report.deals) {
    if (d.symbol.empty()) continue;
    int& most = digits[d.symbol];
    most = std::max(most, decimals_of(d.price));
  }
  return digits;
}

// A price averaged over several fills, quoted with `digits` decimals as the
// symbol's own prices are (4666.671875 at two digits is 4666.67).
double quoted(double price, int digits) noexcept {
  const double scale = std::pow(10.0, std::min(digits, 15));
  const double rounded = std::round(price * scale) / scale;
  return std::isfinite(rounded) ? rounded : price;
}

// The history's closed positions by symbol, closing time and direction,
// each key's in the list's order, for the closing deals whose opening lies
// before the history's first day: each position is handed out once.
class PositionIndex {
 public:
  explicit PositionIndex(const std::vector<Mt5Position>& positions) : positions_(positions) {
    for (std::size_t p = 0; p < positions.size(); ++p)
      by_key_[key(positions[p].symbol, positions[p].close_time, positions[p].type)].indices.push_back(p);
  }

  /// The first position of that key not handed out yet, or nullptr.
  const Mt5Position* take(const std::string& symbol, const std::string& close_time, const std::string& type) {
    auto it = by_key_.find(key(symbol, close_time, type));
    if (it == by_key_.end() || it->second.next == it->second.indices.size()) return nullptr;
    return &positions_[it->second.indices[it->second.next++]];
  }

 private:
  struct Queue {
    std::vector<std::size_t> indices;
    std::size_t next = 0;
  };
  // The three texts, each after its length: no two triples give one key,
  // whatever bytes the texts hold.
  static std::string key(const std::string& symbol, const std::string& close_time, const std::string& type) {
    std::string k;
    k.reserve(symbol.size() + close_time.size() + type.size() + 3 * sizeof(std::size_t));
    for (const std::string* text : {&symbol, &close_time, &type}) {
      const std::size_t size = text->size();
      k.append(reinterpret_cast<const char*>(&size), sizeof size).append(*text);
    }
    return k;
  }

  const std::vector<Mt5Position>& positions_;
  std::unordered_map<std::string, Queue> by_key_;
};

}  // namespace

HistoryTable mt5_trades(const Mt5Report& report) {
  TradeColumns out;
  // Open lots per symbol and side ("buy" or "sell").
  std::map<std::pair<std::string, std::string>, std::deque<Lot>> open;
  PositionIndex positions(report.positions);
  const std::map<std::string, int> digits = symbol_digits(report);

  for (const Mt5Deal& d : report.deals) {
    if (d.direction.empty() || !is_side(d.type)) continue;
    double volume = number_or_zero(d.volume);
    double own_commission = number_or_zero(d.commission) + number_or_zero(d.fee);
    double own_swap = number_or_zero(d.swap);
    if (d.direction == "in") {
      open[{d.symbol, d.type}].push_back({&d, number_or_zero(d.price), volume, own_commission, own_swap});
      continue;
    }
    // A closing deal of type sell closes bought volume, and the reverse.
    std::string closed_side = d.type == "buy" ? "sell" : "buy";
    std::deque<Lot>& lots = open[{d.symbol, closed_side}];
    // An inout deal closes what is open and opens the rest the other way.
    // The lots are added up only as far as its volume reaches: those are
    // the lots it takes, so every lot is looked at about once.
    double closing = volume;
    if (d.direction == "inout") {
      double available = 0;
      for (const Lot& lot : lots) {
        available += lot.remaining;
        if (available >= volume) break;
      }
      if (available > kVolumeEpsilon && available < volume) closing = available;
    }
    double share = volume > 0 ? closing / volume : 1.0;

    double commission = own_commission * share, swap = own_swap * share;
    // The open price is the lots' mean weighted by the volume taken. Where
    // price times volume passes the range of numbers, the weights are taken
    // as parts of the volume closed instead, and the mean kept between the
    // lowest and highest price, where it lies.
    double taken = 0, price_sum = 0, weighted = 0;
    double lowest = 0, highest = 0;
    std::size_t lots_used = 0;
    const Lot* first = nullptr;
    Lot first_copy{};
    while (taken + kVolumeEpsilon < closing && !lots.empty()) {
      Lot& lot = lots.front();
      double take = std::min(lot.remaining, closing - taken);
      if (lots_used++ == 0) first_copy = lot, first = &first_copy, lowest = highest = lot.price;
      price_sum += lot.price * take;
      weighted += lot.price * (take / closing);
      lowest = std::min(lowest, lot.price);
      highest = std::max(highest, lot.price);
      taken += take;
      // The lot's costs go with its volume; what is closed last takes the
      // rest, so that nothing is lost to rounding.
      double part = lot.remaining - take <= kVolumeEpsilon ? 1.0 : take / lot.remaining;
      double c = lot.commission * part, s = lot.swap * part;
      commission += c;
      swap += s;
      lot.commission -= c;
      lot.swap -= s;
      lot.remaining -= take;
      if (lot.remaining <= kVolumeEpsilon) lots.pop_front();
    }
    if (d.direction == "inout" && volume - closing > kVolumeEpsilon)
      open[{d.symbol, d.type}].push_back({&d, number_or_zero(d.price), volume - closing,
                                          own_commission - own_commission * share, own_swap - own_swap * share});

    out.ticket->push_back(d.deal);
    out.type->push_back(closed_side);
    out.size->push_back(closing);
    out.item->push_back(d.symbol);
    out.close_time->push_back(d.time);
    push_number(*out.close_price, d.price);
    out.commission->push_back(commission);
    out.swap->push_back(swap);
    push_number(*out.profit, d.profit);
    if (first) {
      out.open_time->push_back(first->deal->time);
      double mean = price_sum / taken;
      if (!std::isfinite(mean)) mean = std::clamp(weighted * (closing / taken), lowest, highest);
      out.open_price->push_back(lots_used == 1 ? first->price : quoted(mean, digits.at(d.symbol)));
      continue;
    }
    // Opened before the history's first day: its Positions line tells.
    if (const Mt5Position* p = positions.take(d.symbol, d.time, closed_side)) {
      out.open_time->push_back(p->open_time);
      push_number(*out.open_price, p->open_price);
    } else {
      out.open_time->emplace_back();
      out.open_price->emplace_back();
    }
  }
  return std::move(out.table);
}

namespace {

// A number as a spreadsheet reads it: MT5 groups digits with blanks
// ("200 000.00"), which makes the cell text; those blanks are left out. Any
// other text stays as written.
std::string spreadsheet_number(const std::string& text) {
  if (text.find(' ') == std::string::npos || !parse_number(text)) return text;
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == ' ' && i > 0 && i + 1 < text.size() && is_ascii_digit(text[i - 1]) &&
          is_ascii_digit(text[i + 1])))
      out.push_back(text[i]);
  return out;
}

}  // namespace

void append_mt5_csv_rows(const Mt5Report& report, TradeRows& out) {
  std::string kind;
  for (const Mt5Deal& d : report.deals) {
    if (d.symbol.empty()) continue;
    kind = d.type;
    if (!d.direction.empty()) kind += ' ' + d.direction;
    out.push_back({d.deal, d.time, kind, d.order, spreadsheet_number(d.volume), spreadsheet_number(d.price),
                   "", "", spreadsheet_number(d.profit), spreadsheet_number(d.balance)});
  }
}

// ---------------------------------------------------------------------------
// Pages
// ---------------------------------------------------------------------------
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// True when the page's last tag closes it: what MT5 writes last. A UTF-16
// page cut in half lacks it.
bool page_ends(std::string_view text) noexcept {
  std::size_t end = text.size();
  while (end > 0 && is_ascii_blank(text[end - 1])) --end;
  return end >= 7 && equals_ascii_ci(text.substr(end - 7, 7), "</html>");
}

// The generator MT5 names in the head of both kinds of report.
bool names_mt5_generator(std::string_view text) noexcept {
  std::size_t head = text.find("<body");
  std::string_view start = text.substr(0, head == std::string_view::npos ? std::min<std::size_t>(text.size(), 4096) : head);
  return start.find("content=\"client terminal\"") != std::string_view::npos ||
         start.find("content=\"strategy tester\"") != std::string_view::npos;
}

[[noreturn]] void cut_short(const std::string& path) {
  throw FileError("cannot read", path, "the MT5 report is cut short");
}

// read_mt5_rows() for the file at `path`: a deal it refuses names the file.
}  // namespace

namespace {

// What only an MT5 page holds: its generator, or a deal's direction cell.
// Each is at least two bytes long.
constexpr std::array<std::string_view, 4> kMt5Marks = {"content=\"client terminal\"", "content=\"strategy tester\"",
                                                       ">in<", ">out<"};
static_assert(std::all_of(kMt5Marks.begin(), kMt5Marks.end(), [](std::string_view m) { return m.size() >= 2; }));

bool has_mt5_mark_at(std::string_view text, std::size_t pos) noexcept {
  std::string_view rest = text.substr(pos);
  return std::any_of(kMt5Marks.begin(), kMt5Marks.end(), [&](std::string_view m) { return rest.starts_with(m); });
}

}  // namespace

bool may_be_mt5_page(std::string_view text) noexcept { return may_be_mt5_page(text, true); }

bool may_be_mt5_page(std::string_view text, bool avx2) noexcept {
  if (text.starts_with(kBom)) return true;
  // Every MT4 page is read through here whole, so the marks are looked for
  // in one pass, sixteen or thirty-two positions at a time where the CPU
  // allows it: a position is looked at closely only when its first two
  // bytes and the last byte of one mark agree, which in markup is rare (a
  // search per mark would stop at every '>').
  const bool wide = avx2 && simd::has_wide();
  std::size_t pos = 0;
  for (;;) {
    simd::MarkBlock block = simd::find_mark_block<kMt5Marks>(text.data(), text.size(), pos, wide);
    for (std::uint32_t mask = block.candidates; mask != 0; mask &= mask - 1)
      if (has_mt5_mark_at(text, block.at + static_cast<std::size_t>(std::countr_zero(mask)))) return true;
    pos = block.end;
    if (block.candidates == 0) break;
  }
  for (; pos < text.size(); ++pos)
    if (has_mt5_mark_at(text, pos)) return true;
  return false;
}

std::optional<ReadReport> read_mt5_page(std::string_view text, const std::string& path) {
  // A UTF-16 page whose bytes don't decode (an odd byte at its end) has
  // been read as another encoding: its mark FF FE (or FE FF) shows as two
  // Latin letters or as CP932's U+F8F3 U+F8F2.
  for (std::string_view mark : {"\xC3\xBF\xC3\xBE", "\xC3\xBE\xC3\xBF", "\xEF\xA3\xB3\xEF\xA3\xB2",
                                "\xEF\xA3\xB2\xEF\xA3\xB3"})
    if (text.starts_with(mark)) throw FileError("cannot read", path, "the UTF-16 text is cut short");
  if (!may_be_mt5_page(text)) return std::nullopt;
  bool utf16_mark = text.starts_with(kBom);
  bool mt5_head = names_mt5_generator(text);
  std::optional<Mt5Report> report = read_mt5_rows(html_sheet_rows(text), path);
  if (!report) {
    if (mt5_head && !page_ends(text)) cut_short(path);
    return std::nullopt;
  }
  if ((utf16_mark || mt5_head) && !page_ends(text)) cut_short(path);
  ReadReport out;
  out.table = mt5_trades(*report);
  out.info = std::move(report->info);
  return out;
}

namespace {

Mt5Report read_mt5_workbook_bytes(std::string_view bytes, const std::string& path) {
  std::optional<Mt5Report> report =
      read_mt5_rows(read_workbook_sheet(bytes, path), path, mt5_workbook_deals_limit(bytes.size()));
  if (!report) throw FileError("cannot read", path, "the workbook is not an MT5 report");
  return std::move(*report);
}

}  // namespace

bool append_mt5_report_rows(std::string_view bytes, const std::string& path, TradeRows& out) {
  if (looks_like_zip(bytes)) {
    append_mt5_csv_rows(read_mt5_workbook_bytes(bytes, path), out);
    return true;
  }
  // Only a page that may be one is decoded here; the MT4 reader decodes
  // the rest in place.
  if (!has_utf16_bom(bytes) && !may_be_mt5_page(bytes)) return false;
  if (has_utf16_bom(bytes) && decode_utf16_bom(bytes, true) == std::nullopt)
    throw FileError("cannot read", path, "the UTF-16 text is cut short");
  std::string text = decode_report_text(bytes);
  bool mt5_head = names_mt5_generator(text);
  std::optional<Mt5Report> report = read_mt5_rows(html_sheet_rows(text), path);
  if (!report) {
    if (mt5_head && !page_ends(text)) cut_short(path);
    return false;
  }
  if ((has_utf16_bom(bytes) || mt5_head) && !page_ends(text)) cut_short(path);
  append_mt5_csv_rows(*report, out);
  return true;
}

ReadReport read_mt5_workbook(std::string_view bytes, const std::string& path) {
  Mt5Report report = read_mt5_workbook_bytes(bytes, path);
  ReadReport out;
  out.table = mt5_trades(report);
  out.info = std::move(report.info);
  return out;
}

}  // namespace tallyfold::engine
