// Reading a statement's currency, account and starting capital from its
// markup. The
// balance lines are found with the CSV export's row scanner (one linear
// pass over the markup), since the table reader leaves them out.
#include "engine/statement_report.hpp"

#include <array>
#include <cmath>
#include <string>

#include "engine/page_shape.hpp"
#include "engine/row_extraction.hpp"
#include "engine/text.hpp"
#include "engine/values.hpp"

namespace tallyfold::engine {
namespace {

using html::is_ascii_alpha;

// The code after the label at `pos` (its colon already passed).
std::string code_after(std::string_view page, std::size_t pos) {
  while (pos < page.size() && (page[pos] == ' ' || page[pos] == '\t')) ++pos;
  std::size_t end = pos;
  while (end < page.size() && end - pos <= 5 && is_ascii_alpha(page[end])) ++end;
  if (end - pos < 2 || end - pos > 5) return {};
  return std::string(page.substr(pos, end - pos));
}

// The content of the last cell of a row's markup: after the last "<td"
// tag's ">" up to its "</td" (or the row's end).
std::string_view last_cell(std::string_view row) {
  std::size_t open = std::string_view::npos;
  for (std::size_t at = row.size(); at-- > 0;) {
    if (row[at] == '<' && at + 3 < row.size() && (row[at + 1] | 0x20) == 't' && (row[at + 2] | 0x20) == 'd' &&
        (row[at + 3] == '>' || row[at + 3] == ' ' || row[at + 3] == '\t' || row[at + 3] == '\n')) {
      open = at;
      break;
    }
  }
  if (open == std::string_view::npos) return {};
  std::size_t from = row.find('>', open);
  if (from == std::string_view::npos) return {};
  ++from;
  std::size_t to = from;
  while (to < row.size() && !(row[to] == '<' && to + 3 < row.size() && row[to + 1] == '/' &&
                              (row[to + 2] | 0x20) == 't' && (row[to + 3] | 0x20) == 'd'))
    ++to;
  return row.substr(from, to - from);
}

}  // namespace

std::string statement_currency(std::string_view page) {
  for (std::string_view label : {std::string_view("Currency:"), std::string_view("通貨:")}) {
    std::size_t at = page.find(label);
    if (at == std::string_view::npos) continue;
    std::string code = code_after(page, at + label.size());
    if (!code.empty()) return code;
  }
  return {};
}

std::string statement_account(std::string_view page) {
  for (std::string_view label : {std::string_view("Account:"), std::string_view("口座番号:"),
                                 std::string_view("口座:"), std::string_view("ログインID:")}) {
    std::size_t at = page.find(label);
    if (at == std::string_view::npos) continue;
    std::size_t from = skip_space(page, at + label.size());
    std::size_t to = from;
    while (to < page.size() && to - from < kMaxAccountBytes && page[to] != '<' && page[to] != '\n' &&
           page[to] != '\r')
      ++to;
    std::string_view number = trim(page.substr(from, to - from));
    if (!number.empty()) return std::string(number);
  }
  return {};
}

std::optional<double> capital_before(std::string_view page, const Cell& first_close) {
  const auto* limit = std::get_if<Timestamp>(&first_close);
  std::array<std::string_view, 10> cells;
  std::size_t count = 0;
  std::uint32_t tagged = 0;
  std::string scratch;
  std::optional<double> sum;
  const char* p = page.data();
  const char* end = p + page.size();
  for (const char* row_from = p; (p = rows::next_row(p, end, cells, count, tagged)) != nullptr;
       row_from = p) {
    if (count < 4) continue;
    std::string type(rows::cell_text(cells[2], scratch));
    if (type != "balance" && type != "credit") continue;
    Cell time = _parse_dt(Cell{std::string(rows::cell_text(cells[1], scratch))});
    const auto* ts = std::get_if<Timestamp>(&time);
    if (ts == nullptr || (limit != nullptr && !(*ts < *limit))) continue;
    // The amount is the row's last cell, past the comment that spans the
    // columns between (its position may lie beyond the ten the scanner keeps).
    std::optional<double> amount = parse_number(rows::cell_text(last_cell(std::string_view(row_from, p - row_from)), scratch));
    if (!amount) continue;
    sum = sum.value_or(0.0) + *amount;
  }
  if (sum && !std::isfinite(*sum)) return std::nullopt;  // deposits no account can hold: no capital known
  return sum;
}

ReportInfo read_statement_info(std::string_view page, const HistoryTable& table) {
  ReportInfo info;
  info.currency = statement_currency(page);
  if (info.currency.empty()) return info;
  info.kind = ReportKind::statement;
  info.account = statement_account(page);
  Cell first_close;
  for (const Column& c : table.columns) {
    std::string_view label = trim(c.label);
    if (label != "Close Time" && label != "クローズ時間") continue;
    for (const Cell& cell : c.cells) {
      Cell t = _parse_dt(cell);
      const auto* ts = std::get_if<Timestamp>(&t);
      if (ts == nullptr) continue;
      const auto* best = std::get_if<Timestamp>(&first_close);
      if (best == nullptr || *ts < *best) first_close = t;
    }
    break;
  }
  info.starting_capital = capital_before(page, first_close);
  return info;
}

}  // namespace tallyfold::engine
