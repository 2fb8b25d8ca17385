// Choosing the trade-history table among a page's tables and bringing it
// into the normalised shape: English labels, the required columns, real
// timestamps and numbers.
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <limits>
#include <new>
#include <string>
#include <string_view>

#include "engine/errors.hpp"
#include "engine/file_io.hpp"
#include "engine/html_tree.hpp"
#include "engine/merge_logic.hpp"
#include "engine/mt5_report.hpp"
#include "engine/statement_report.hpp"
#include "engine/table_reader.hpp"
#include "engine/tester_report.hpp"
#include "engine/text.hpp"
#include "engine/text_codec.hpp"
#include "engine/unicode.hpp"
#include "engine/value_format.hpp"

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

// Reads one Unicode decimal digit at `pos`; -1 (and `pos` unchanged) when
// there is none.
int read_digit(std::string_view text, std::size_t& pos) noexcept {
  if (pos >= text.size()) return -1;
  auto b = static_cast<unsigned char>(text[pos]);
  if (b < 0x80) {
    if (b < '0' || b > '9') return -1;
    ++pos;
    return b - '0';
  }
  std::size_t next = pos;
  int value = unicode::decimal_value(next_code_point(text, next));
  if (value >= 0) pos = next;
  return value;
}

// One or two digits (at least `min`, at most `max`).
bool read_number(std::string_view text, std::size_t& pos, int min_digits, int max_digits, int& value) noexcept {
  value = 0;
  int count = 0;
  while (count < max_digits) {
    int d = read_digit(text, pos);
    if (d < 0) break;
    value = value * 10 + d;
    ++count;
  }
  return count >= min_digits;
}

bool is_leap(int year) noexcept { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int days_in_month(int year, int month) noexcept {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap(year) ? 29 : kDays[month - 1];
}

// The accepted forms, in order: Y.m.d H:M, Y.m.d H:M:S, Y-m-d H:M,
// Y/m/d H:M:S, Y/m/d H:M. They differ only in the date separator and the
// seconds, so one scan decides.
std::optional<Timestamp> scan_timestamp(std::string_view t) noexcept {
  std::size_t pos = 0;
  int year, month, day, hour, minute, second = 0;
  if (!read_number(t, pos, 4, 4, year)) return std::nullopt;
  if (pos >= t.size()) return std::nullopt;
  char sep = t[pos];
  if (sep != '.' && sep != '-' && sep != '/') return std::nullopt;
  ++pos;
  if (!read_number(t, pos, 1, 2, month)) return std::nullopt;
  if (pos >= t.size() || t[pos] != sep) return std::nullopt;
  ++pos;
  if (pos < t.size() && t[pos] == ' ') {  // " 5": a blank and one digit
    ++pos;
    if (!read_number(t, pos, 1, 1, day)) return std::nullopt;
  } else if (!read_number(t, pos, 1, 2, day)) {
    return std::nullopt;
  }
  std::size_t blanks = 0;
  while (pos < t.size()) {
    std::size_t next = pos;
    if (!is_space(next_code_point(t, next))) break;
    pos = next;
    ++blanks;
  }
  if (blanks == 0) return std::nullopt;
  if (!read_number(t, pos, 1, 2, hour)) return std::nullopt;
  if (pos >= t.size() || t[pos] != ':') return std::nullopt;
  ++pos;
  if (!read_number(t, pos, 1, 2, minute)) return std::nullopt;
  if (pos < t.size() && t[pos] == ':' && sep != '-') {
    ++pos;
    if (!read_number(t, pos, 1, 2, second)) return std::nullopt;
  }
  if (pos != t.size()) return std::nullopt;
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 ||
      minute > 59 || second > 59)
    return std::nullopt;
  return Timestamp{static_cast<std::int16_t>(year),  static_cast<std::uint8_t>(month),
                   static_cast<std::uint8_t>(day),   static_cast<std::uint8_t>(hour),
                   static_cast<std::uint8_t>(minute), static_cast<std::uint8_t>(second)};
}

bool is_ascii_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// True when `s` is an ASCII decimal literal: sign, digits with an optional
// point, optional exponent.
bool is_decimal_literal(std::string_view s) noexcept {
  std::size_t i = 0, n = s.size();
  if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < n && is_ascii_digit(s[i])) ++i, ++digits;
  if (i < n && s[i] == '.') {
    ++i;
    while (i < n && is_ascii_digit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < n && is_ascii_digit(s[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == n;
}

// For a literal out of double's range: true when its magnitude is tiny
// (it underflows to zero) rather than huge.
bool underflows(std::string_view s) noexcept {
  std::size_t i = 0;
  if (s[i] == '+' || s[i] == '-') ++i;
  long long position = 0;  // decimal exponent of the first non-zero digit
  bool found = false, in_fraction = false;
  long long int_digits = 0, leading_fraction_zeros = 0;
  for (; i < s.size() && s[i] != 'e' && s[i] != 'E'; ++i) {
    if (s[i] == '.') {
      in_fraction = true;
      continue;
    }
    if (!found && s[i] == '0') {
      if (in_fraction) ++leading_fraction_zeros;
      continue;
    }
    if (!found) found = true;
    if (!in_fraction) ++int_digits;
  }
  if (!found) return true;
  position = int_digits > 0 ? int_digits - 1 : -(leading_fraction_zeros + 1);
  long long exponent = 0;
  if (i < s.size()) {
    ++i;
    bool negative = false;
    if (s[i] == '+' || s[i] == '-') negative = s[i++] == '-';
    for (; i < s.size(); ++i)
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (s[i] - '0');
    if (negative) exponent = -exponent;
  }
  return position + exponent < 0;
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

namespace {

ReadReport read_report_of_kind(const std::string& path) {
  // A page the parsers can't take would read as a page without tables. Its
  // text is at least half its bytes (UTF-16 is the densest encoding read),
  // so a file far over the limit is refused before it is read.
  auto too_large = [&] {
    return FileError("cannot read", path,
                     "larger than the HTML parsers' limit of " + std::to_string(html::kMaxPageBytes) + " bytes");
  };
  if (std::optional<FileStatus> st = file_status(path); st && st->size / 2 > html::kMaxPageBytes) throw too_large();
  std::string bytes = read_file(path);
  // A workbook is known by its bytes, whatever its name.
  if (looks_like_zip(bytes)) return read_mt5_workbook(bytes, path);
  std::string text = decode_text_safely(std::move(bytes));
  if (text.size() > html::kMaxPageBytes) throw too_large();

  // Each kind of report that has a reader of its own, recognised by its
  // structure; any other page is read by its labels.
  if (std::optional<ReadReport> mt5 = read_mt5_page(text, path)) return std::move(*mt5);
  if (may_be_tester_report(text))
    if (std::optional<ReadReport> tester = read_tester_report(text)) return std::move(*tester);

  ReadReport report;
  try {
    report.table = choose_history_table(read_html_tables(text));
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const TableReaderLimit& e) {
    throw FileError("cannot read", path, e.what());
  } catch (const std::exception&) {
    return report;
  }
  report.info = read_statement_info(text, report.table);
  return report;
}

}  // namespace

ReadReport read_report(const std::string& path) {
  try {
    return read_report_of_kind(path);
  } catch (const ReportValueError& e) {
    throw FileError("cannot read", path, e.what());
  }
}

HistoryTable _read_history_table_from_html(const std::string& path) { return std::move(read_report(path).table); }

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

Cell _parse_dt(const Cell& cell) {
  if (const auto* text = std::get_if<std::string>(&cell)) {
    if (std::optional<Timestamp> ts = scan_timestamp(*text)) return *ts;
    return Cell{};
  }
  if (std::holds_alternative<Timestamp>(cell)) return cell;
  return Cell{};
}

namespace {

enum class NumberText { number, not_a_number, beyond_range };

// How `text` reads as a number (parse_number's rule), the value in `value`.
NumberText read_number_text(std::string_view text, double& value) {
  std::string s;
  s.reserve(text.size());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n; ++i) {
    char c = text[i];
    if (c == ',') continue;
    if (c == '\xC2' && i + 1 < n && text[i + 1] == '\xA0') {  // U+00A0
      ++i;
      continue;
    }
    if (c == ' ' && i > 0 && i + 1 < n && is_ascii_digit(text[i - 1]) && is_ascii_digit(text[i + 1])) continue;
    s.push_back(c);
  }
  if (!is_decimal_literal(s)) return NumberText::not_a_number;
  std::string_view digits = s;
  if (digits.front() == '+') digits.remove_prefix(1);
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec == std::errc::result_out_of_range) {
    if (!underflows(s)) return NumberText::beyond_range;  // overflows to infinity
    value = digits.front() == '-' ? -0.0 : 0.0;
    return NumberText::number;
  }
  if (ec != std::errc() || ptr != digits.data() + digits.size()) return NumberText::not_a_number;
  return NumberText::number;
}

}  // namespace

std::optional<double> parse_number(std::string_view text) {
  double value = 0;
  if (read_number_text(text, value) != NumberText::number) return std::nullopt;
  return value;
}

bool number_beyond_range(std::string_view text) {
  // Without an exponent a number needs more than 308 digits to pass the
  // range: the texts of a report's cells are told at a glance.
  if (text.size() <= 308 && text.find_first_of("eE") == std::string_view::npos) return false;
  double value = 0;
  return read_number_text(text, value) == NumberText::beyond_range;
}

}  // namespace tallyfold::engine

namespace tallyfold::engine {

std::optional<PrintedPair> parse_printed_pair(std::string_view text) {
  text = trim(text);
  const std::size_t open = text.find('(');
  if (open == std::string_view::npos || text.empty() || text.back() != ')') return std::nullopt;
  std::string_view outer = trim(text.substr(0, open));
  std::string_view inner = trim(text.substr(open + 1, text.size() - open - 2));
  // Exactly one of the two is a percentage.
  const bool outer_percent = outer.ends_with('%'), inner_percent = inner.ends_with('%');
  if (outer_percent == inner_percent) return std::nullopt;
  if (outer_percent)
    outer = trim(outer.substr(0, outer.size() - 1));
  else
    inner = trim(inner.substr(0, inner.size() - 1));
  std::optional<double> first = parse_number(outer), second = parse_number(inner);
  if (!first || !second) return std::nullopt;
  return PrintedPair{*first, *second};
}

}  // namespace tallyfold::engine
