// The merged-report block: three totals, the per-symbol summary and the
// merged trade table as one HTML fragment. Every fixed text here is part of
// the output that readers and templates rely on; change none lightly.
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/merge_logic.hpp"
#include "engine/value_format.hpp"

namespace tallyfold::engine {
namespace {

constexpr std::string_view kTradeColumns[] = {"Ticket",      "Open Time",   "Close Time", "Type",  "Size",
                                              "Item",        "Open Price",  "Close Price", "Commission",
                                              "Taxes",       "Swap",        "Profit",     "Cum Profit"};

enum class Kind { Plain, Time, Money };

Kind column_kind(std::string_view label) {
  if (label == "Open Time" || label == "Close Time") return Kind::Time;
  if (label == "Ticket" || label == "Type" || label == "Item") return Kind::Plain;
  return Kind::Money;
}

void append_escaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out.push_back(c);
    }
  }
}

// Text of a cell shown "as it is": text unchanged, a number in its shortest
// exact form, a timestamp in the block's timestamp form, missing empty.
std::string plain_text(const Cell& cell) {
  if (const auto* text = std::get_if<std::string>(&cell)) return *text;
  if (const auto* number = std::get_if<double>(&cell)) return format_shortest(*number);
  if (const auto* ts = std::get_if<Timestamp>(&cell)) return format_timestamp_minutes(*ts);
  return {};
}

std::string cell_text(const Cell& cell, Kind kind) {
  if (kind == Kind::Money)
    if (const auto* number = std::get_if<double>(&cell)) return format_money(*number);
  return plain_text(cell);
}

void append_cell(std::string& out, std::string_view tag, std::string_view text) {
  out += "      <";
  out += tag;
  out += '>';
  append_escaped(out, text);
  out += "</";
  out += tag;
  out += ">\n";
}

void open_table(std::string& out, std::string_view css_class, const std::vector<std::string_view>& labels) {
  out += "<table border=\"0\" class=\"";
  out += css_class;
  out += "\">\n  <thead>\n    <tr style=\"text-align: right;\">\n";
  for (std::string_view label : labels) append_cell(out, "th", label);
  out += "    </tr>\n  </thead>\n  <tbody>\n";
}

void close_table(std::string& out) { out += "  </tbody>\n</table>"; }

}  // namespace

std::string dataframe_to_html_table(const HistoryTable& table) {
  if (table.empty()) return "<div class=\"merged-history-empty\">No trades found.</div>";
  std::vector<const Column*> columns;
  std::vector<std::string_view> labels;
  std::vector<Kind> kinds;
  for (std::string_view label : kTradeColumns)
    if (const Column* c = table.find(label)) {
      columns.push_back(c);
      labels.push_back(label);
      kinds.push_back(column_kind(label));
    }
  std::string out;
  out.reserve(64 + table.row_count() * (16 + columns.size() * 32));
  open_table(out, "merged-history-table", labels);
  for (std::size_t r = 0; r < table.row_count(); ++r) {
    out += "    <tr>\n";
    for (std::size_t i = 0; i < columns.size(); ++i) append_cell(out, "td", cell_text(columns[i]->cells[r], kinds[i]));
    out += "    </tr>\n";
  }
  close_table(out);
  return out;
}

std::string build_symbol_summary_html(const HistoryTable& table) {
  const Column* item = table.find("Item");
  const Column* profit = table.find("Profit");
  if (table.empty() || !item || !profit) return {};

  struct Group {
    std::string symbol;
    std::size_t count = 0;
    double sum = 0.0;
  };
  std::vector<Group> groups;  // in order of first appearance
  std::unordered_map<std::string, std::size_t> index;
  for (std::size_t r = 0; r < table.row_count(); ++r) {
    if (is_missing(item->cells[r])) continue;
    std::string symbol = plain_text(item->cells[r]);
    auto [it, added] = index.emplace(symbol, groups.size());
    if (added) groups.push_back({std::move(symbol)});
    Group& g = groups[it->second];
    if (const auto* p = std::get_if<double>(&profit->cells[r])) {
      ++g.count;
      g.sum += *p;
    }
  }
  // Largest total first; equal totals keep first appearance; a NaN total
  // (only from overflowing sums) goes last.
  std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) {
    if (std::isnan(a.sum) || std::isnan(b.sum)) return !std::isnan(a.sum) && std::isnan(b.sum);
    return a.sum > b.sum;
  });

  std::string out = "<h3 class=\"merged-section-sub\">銘柄別サマリー</h3>";
  open_table(out, "symbol-summary-table", {"Item", "件数", "損益合計", "平均損益"});
  for (const Group& g : groups) {
    out += "    <tr>\n";
    append_cell(out, "th", g.symbol);
    append_cell(out, "td", std::to_string(g.count));
    append_cell(out, "td", format_money(g.sum));
    append_cell(out, "td", g.count ? format_money(g.sum / static_cast<double>(g.count)) : "nan");
    out += "    </tr>\n";
  }
  close_table(out);
  return out;
}

std::string build_history_block(const HistoryTable& table) {
  double total = 0.0;
  if (const Column* profit = table.find("Profit"))
    for (const Cell& c : profit->cells)
      if (const auto* p = std::get_if<double>(&c)) total += *p;
  const std::size_t trades = table.row_count();
  double last = 0.0;
  if (const Column* cum = table.find("Cum Profit"); cum && trades > 0) {
    const auto* v = std::get_if<double>(&cum->cells.back());
    last = v ? *v : std::nan("");
  }

  std::string summary;
  summary += "\n";
  summary += "<div class=\"merged-summary\">\n";
  summary += "  <div><strong>総損益:</strong> " + format_money(total) + "</div>\n";
  summary += "  <div><strong>累積損益(最終):</strong> " + format_money(last) + "</div>\n";
  summary += "  <div><strong>取引件数:</strong> " + format_count(trades) + "</div>\n";
  summary += "</div>\n";

  std::string block;
  block += "\n";
  block += "<section id=\"merged-section\" style=\"margin:18px 0\">\n";
  block += "  <h2 class=\"merged-section-title\">合算レポート（自動生成）</h2>\n";
  block += "  " + summary + "\n";
  block += "  " + build_symbol_summary_html(table) + "\n";
  block += "  <h3 class=\"merged-section-sub\">取引履歴（合算テーブル）</h3>\n";
  block += "  " + dataframe_to_html_table(table) + "\n";
  block += "</section>\n";
  return block;
}

}  // namespace tallyfold::engine
