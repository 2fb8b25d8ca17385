// The table reader: every table of a page as a labelled HistoryTable.
//
// One walk of the parse tree collects each table's rows and cells (cell
// text is gathered in one shared buffer, so nested cells cost no extra
// copies); when a table closes, its cells are laid out on a grid as
// browsers do, the header row is found and the table is built column by
// column. Work and memory are bounded by a budget so that hostile spans or
// nesting can't exhaust the machine: a page over budget fails the attempt.
#include "engine/table_reader.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "engine/html_tree.hpp"
#include "engine/plain_html.hpp"
#include "engine/text.hpp"
#include "engine/unicode.hpp"

namespace tallyfold::engine {

const std::string_view kHistoryLabels[20] = {
    "ticket",     "チケット",     "open time", "オープン時間", "type", "種類",   "size",  "ロット",
    "item",       "銘柄",         "close time", "クローズ時間", "commission", "手数料", "taxes", "税金",
    "swap",       "スワップ",     "profit",    "損益"};

std::string lower_label(std::string_view label) { return unicode::to_lower(label); }

int history_label_index(std::string_view lowered) noexcept {
  for (int i = 0; i < 20; ++i)
    if (kHistoryLabels[i] == lowered) return i;
  return -1;
}

namespace {

using html::Tag;

// Grid positions laid out and cells built, over all tables of one page. Real
// statements need about 10^5; this allows tables far beyond any report. The
// cells of the page's markup count against it before any parse (their
// start tags and column spans as written, html::PageShape), so that a page
// over budget costs one scan, not a parse tree.
constexpr std::size_t kMaxSlots = std::size_t{1} << 24;

// The reader's limits, as a failure names them.
std::string cells_limit_text() {
  return "more table cells than the table reader's limit of " + std::to_string(kMaxSlots) + " grid positions";
}

struct OverBudget : TableReaderLimit {
  using TableReaderLimit::TableReaderLimit;
};

bool ascii_space(unsigned char b) noexcept {
  return (b >= 0x09 && b <= 0x0D) || (b >= 0x1C && b <= 0x20);
}

struct RawCell {
  std::string text;
  bool missing = true;
  bool th = false;
  std::uint32_t colspan = 1;
  std::uint32_t rowspan = 1;
  std::size_t pos = 0;  // grid position, set by the layout
};

struct RawRow {
  std::size_t first = 0;  // index of its first cell in TableBuild::cells
  std::size_t count = 0;
  bool in_thead = false;
};

struct TableBuild {
  std::size_t slot = 0;  // document-order index among all table elements
  std::vector<RawRow> rows;
  std::vector<RawCell> cells;
  unsigned thead_depth = 0;
};

struct Span {  // positions [start, end) covered from above until row `until`
  std::size_t start, end, until;
};

void number_repeated_labels(std::vector<std::string>& labels) {
  std::unordered_map<std::string_view, std::size_t> occurrences;
  occurrences.reserve(labels.size() * 2);
  bool repeated = false;
  for (const std::string& l : labels) repeated |= ++occurrences[l] > 1;
  if (!repeated) return;
  std::vector<std::string> out(labels.size());
  std::unordered_set<std::string> given;
  std::unordered_map<std::string_view, std::size_t> next_number;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const std::string& base = labels[i];
    if (occurrences[base] == 1) continue;
    std::size_t& n = next_number.try_emplace(base, 1).first->second;
    std::string candidate;
    for (;;) {
      candidate = base + "." + std::to_string(n++);
      auto it = occurrences.find(candidate);
      if (it != occurrences.end() && it->second == 1) continue;
      if (given.count(candidate) != 0) continue;
      break;
    }
    given.insert(candidate);
    out[i] = std::move(candidate);
  }
  for (std::size_t i = 0; i < labels.size(); ++i)
    if (!out[i].empty()) labels[i] = std::move(out[i]);
}

class Reader final : public html::TreeVisitor {
 public:
  // Nested cells repeat their inner text, so text work can exceed the page;
  // the budget allows dozens of levels of page-wide layout tables.
  explicit Reader(std::size_t page_size)
      : text_budget_(std::max(16 * page_size, std::size_t{256} << 20)) {}

  void enter(Tag tag, std::string_view colspan, std::string_view rowspan) override {
    Frame f{tag};
    switch (tag) {
      case Tag::table:
        open_tables_.emplace_back().slot = results_.size();
        results_.emplace_back();
        break;
      case Tag::thead:
        if (!open_tables_.empty()) {
          ++open_tables_.back().thead_depth;
          f.counted_thead = true;
        }
        break;
      case Tag::tr:
        if (!open_tables_.empty()) {
          TableBuild& tb = open_tables_.back();
          if (pending_count_ == pending_.size()) pending_.emplace_back();
          PendingRow& p = pending_[pending_count_];
          p.row = tb.rows.size();
          p.cells.clear();
          tb.rows.push_back({0, 0, tb.thead_depth > 0});
          f.row_level = static_cast<std::int32_t>(pending_count_++);
        }
        break;
      case Tag::td:
      case Tag::th:
        if (!frames_.empty() && frames_.back().tag == Tag::tr && frames_.back().row_level >= 0) {
          auto level = static_cast<std::size_t>(frames_.back().row_level);
          std::vector<RawCell>& cells = pending_[level].cells;
          RawCell& c = cells.emplace_back();
          c.th = tag == Tag::th;
          c.colspan = html::span_value(colspan, html::kMaxColspan);
          c.rowspan = html::span_value(rowspan, html::kMaxRowspan);
          open_cells_.push_back({level, cells.size() - 1, text_.size()});
          f.cell = true;
        }
        break;
      default: break;
    }
    frames_.push_back(f);
  }

  void leave(Tag) override {
    Frame f = frames_.back();
    frames_.pop_back();
    if (f.cell) {
      OpenCell oc = open_cells_.back();
      open_cells_.pop_back();
      std::string_view raw(text_.data() + oc.text_start, text_.size() - oc.text_start);
      text_work_ += raw.size();
      if (text_work_ > text_budget_)
        throw OverBudget("more cell text than the table reader's limit of " + std::to_string(text_budget_) +
                         " bytes for this page");
      RawCell& c = pending_[oc.level].cells[oc.index];
      append_cell_text(raw, c.text);
      c.missing = c.text.empty();
      if (open_cells_.empty()) text_.clear();
    } else if (f.row_level >= 0) {
      PendingRow& p = pending_[static_cast<std::size_t>(f.row_level)];
      TableBuild& tb = open_tables_.back();
      RawRow& row = tb.rows[p.row];
      row.first = tb.cells.size();
      row.count = p.cells.size();
      for (RawCell& c : p.cells) tb.cells.push_back(std::move(c));
      p.cells.clear();
      --pending_count_;
    } else if (f.counted_thead) {
      --open_tables_.back().thead_depth;
    } else if (f.tag == Tag::table) {
      TableBuild tb = std::move(open_tables_.back());
      open_tables_.pop_back();
      if (!tb.rows.empty()) results_[tb.slot] = finish(tb);
    }
  }

  void text(std::string_view t) override {
    if (!open_cells_.empty()) text_.append(t);
  }

  std::vector<HistoryTable> take() {
    std::vector<HistoryTable> out;
    std::size_t n = 0;
    for (const auto& r : results_) n += r.has_value();
    out.reserve(n);
    for (auto& r : results_)
      if (r) out.push_back(std::move(*r));
    return out;
  }

 private:
  struct Frame {
    Tag tag;
    std::int32_t row_level = -1;  // tr of a table: its level in pending_
    bool cell = false;            // td or th of such a row
    bool counted_thead = false;
  };
  struct PendingRow {  // a tr still open; cells move to its table when it closes
    std::size_t row = 0;
    std::vector<RawCell> cells;
  };
  struct OpenCell {
    std::size_t level, index, text_start;
  };

  void charge(std::size_t slots) {
    if (slots > kMaxSlots - slots_) throw OverBudget(cells_limit_text());
    slots_ += slots;
  }

  // Grid positions of every cell, and each row's number of positions.
  std::vector<std::size_t> lay_out(TableBuild& tb) {
    std::vector<std::size_t> extent(tb.rows.size());
    std::vector<Span> active, carried, fresh;
    for (std::size_t r = 0; r < tb.rows.size(); ++r) {
      const RawRow& row = tb.rows[r];
      carried.clear();
      fresh.clear();
      std::size_t ai = 0, pos = 0, ext = 0;
      for (std::size_t k = row.first; k < row.first + row.count; ++k) {
        RawCell& c = tb.cells[k];
        // Skip positions covered by rowspans from above.
        while (ai < active.size()) {
          const Span& s = active[ai];
          if (s.until <= r) {
            ++ai;
            continue;
          }
          if (s.start > pos) break;
          pos = std::max(pos, s.end);
          ext = std::max(ext, s.end);
          carried.push_back(s);
          ++ai;
        }
        c.pos = pos;
        pos += c.colspan;
        if (pos > kMaxSlots) throw OverBudget(cells_limit_text());
        if (c.rowspan > 1) fresh.push_back({c.pos, pos, r + c.rowspan});
      }
      for (; ai < active.size(); ++ai) {
        if (active[ai].until <= r) continue;
        ext = std::max(ext, active[ai].end);
        carried.push_back(active[ai]);
      }
      ext = std::max(ext, pos);
      extent[r] = ext;
      charge(ext);
      active.clear();
      std::merge(carried.begin(), carried.end(), fresh.begin(), fresh.end(), std::back_inserter(active),
                 [](const Span& a, const Span& b) { return a.start < b.start; });
    }
    return extent;
  }

  // The first row naming at least three different history labels, or -1.
  static std::ptrdiff_t find_label_row(const TableBuild& tb) {
    for (std::size_t r = 0; r < tb.rows.size(); ++r) {
      const RawRow& row = tb.rows[r];
      if (row.count < 3) continue;
      std::uint32_t seen = 0;
      for (std::size_t k = row.first; k < row.first + row.count; ++k) {
        const RawCell& c = tb.cells[k];
        // Lower-casing shrinks a text at most threefold; longer texts can't match.
        if (c.missing || c.text.size() > 60) continue;
        int idx = history_label_index(lower_label(c.text));
        if (idx >= 0) seen |= std::uint32_t{1} << idx;
      }
      if (std::popcount(seen) >= 3) return static_cast<std::ptrdiff_t>(r);
    }
    return -1;
  }

  HistoryTable finish(TableBuild& tb) {
    std::vector<std::size_t> extent = lay_out(tb);
    const std::vector<RawRow>& rows = tb.rows;

    std::ptrdiff_t label_row = -1;
    std::vector<std::size_t> body;
    body.reserve(rows.size());
    bool any_thead = std::any_of(rows.begin(), rows.end(), [](const RawRow& r) { return r.in_thead; });
    auto has_text = [&](const RawRow& row) {
      for (std::size_t k = row.first; k < row.first + row.count; ++k)
        if (!tb.cells[k].missing) return true;
      return false;
    };
    if (any_thead) {
      for (std::size_t r = 0; r < rows.size(); ++r) {
        if (!rows[r].in_thead)
          body.push_back(r);
        else if (has_text(rows[r]))
          label_row = static_cast<std::ptrdiff_t>(r);
      }
    } else {
      std::size_t leading_th = 0;
      while (leading_th < rows.size()) {
        const RawRow& row = rows[leading_th];
        bool all_th = row.count > 0;
        for (std::size_t k = row.first; all_th && k < row.first + row.count; ++k) all_th = tb.cells[k].th;
        if (!all_th) break;
        ++leading_th;
      }
      if (leading_th > 0) {
        label_row = static_cast<std::ptrdiff_t>(leading_th - 1);
        for (std::size_t r = leading_th; r < rows.size(); ++r) body.push_back(r);
      } else if ((label_row = find_label_row(tb)) >= 0) {
        // The section under the labels ends at the next single-cell row;
        // rows with a cell spanning columns are totals, balance lines,
        // cancelled orders or comments, not trades.
        for (std::size_t r = static_cast<std::size_t>(label_row) + 1; r < rows.size(); ++r) {
          const RawRow& row = rows[r];
          if (row.count == 1) break;
          bool spanning = false;
          for (std::size_t k = row.first; !spanning && k < row.first + row.count; ++k)
            spanning = tb.cells[k].colspan >= 2;
          if (!spanning) body.push_back(r);
        }
      } else {
        for (std::size_t r = 0; r < rows.size(); ++r) body.push_back(r);
      }
    }

    // Under a header, a row without a cell of its own (an empty tr, or one
    // only covered by rowspans from above) is no record: in a trade list it
    // would count as a trade. A table without a header keeps every row.
    if (label_row >= 0)
      body.erase(std::remove_if(body.begin(), body.end(), [&](std::size_t r) { return rows[r].count == 0; }),
                 body.end());

    std::size_t width = label_row >= 0 ? extent[static_cast<std::size_t>(label_row)] : 0;
    for (std::size_t r : body) width = std::max(width, extent[r]);
    if (!body.empty() && width > kMaxSlots / body.size()) throw OverBudget(cells_limit_text());
    charge(width * body.size());

    std::vector<std::string> labels(width);
    if (label_row >= 0) {
      const RawRow& row = rows[static_cast<std::size_t>(label_row)];
      for (std::size_t k = row.first; k < row.first + row.count; ++k) {
        RawCell& c = tb.cells[k];
        if (!c.missing) labels[c.pos] = std::move(c.text);
      }
    }
    for (std::size_t i = 0; i < width; ++i)
      if (labels[i].empty()) labels[i] = std::to_string(i);
    number_repeated_labels(labels);

    HistoryTable table;
    table.columns.resize(width);
    for (std::size_t i = 0; i < width; ++i) {
      table.columns[i].label = std::move(labels[i]);
      table.columns[i].cells.resize(body.size());
    }
    for (std::size_t b = 0; b < body.size(); ++b) {
      const RawRow& row = rows[body[b]];
      for (std::size_t k = row.first; k < row.first + row.count; ++k) {
        RawCell& c = tb.cells[k];
        if (!c.missing) table.columns[c.pos].cells[b] = std::move(c.text);
      }
    }
    return table;
  }

  std::vector<Frame> frames_;
  std::vector<TableBuild> open_tables_;             // innermost last
  std::vector<std::optional<HistoryTable>> results_;  // by slot; empty: no rows
  std::vector<PendingRow> pending_;                 // open rows, reused
  std::size_t pending_count_ = 0;
  std::vector<OpenCell> open_cells_;
  std::string text_;  // text of the open cells, outermost first
  std::size_t text_work_ = 0;
  std::size_t text_budget_;
  std::size_t slots_ = 0;
};

}  // namespace

void append_cell_text(std::string_view raw, std::string& out) {
  const std::size_t n = raw.size();
  std::size_t i = 0;
  bool started = false;
  while (i < n) {
    // Copy a run of non-space characters at once.
    std::size_t start = i;
    for (;;) {
      if (i >= n) break;
      auto b = static_cast<unsigned char>(raw[i]);
      if (b < 0x80) {
        if (ascii_space(b)) break;
        ++i;
      } else {
        std::size_t next = i;
        if (is_space(next_code_point(raw, next))) break;
        i = next;
      }
    }
    if (i > start) {
      out.append(raw.data() + start, i - start);
      started = true;
    }
    if (i >= n) break;
    // A run of white space.
    std::size_t run_start = i, count = 0;
    bool line_break = false;
    while (i < n) {
      std::size_t next = i;
      auto b = static_cast<unsigned char>(raw[i]);
      char32_t c = b < 0x80 ? (++next, b) : next_code_point(raw, next);
      if (!is_space(c)) break;
      line_break |= c == '\n' || c == '\r';
      ++count;
      i = next;
    }
    if (!started || i >= n) continue;  // trimmed
    if (count >= 2 || line_break)
      out.push_back(' ');
    else
      out.append(raw.data() + run_start, i - run_start);
  }
}

namespace {

// One parse attempt: its tables, or why there are none. `over_budget` is
// set when the page is over the reader's budget, whichever parser reads it.
struct Attempt {
  std::optional<std::vector<HistoryTable>> tables;
  std::string over_budget;
};

// Whether the markup alone puts the page over budget, before any parse.
// Cells that claim more grid positions than the budget allows would only be
// refused once the whole tree is built: such a page costs a scan. Both
// parsers compare every attribute of a tag with those before it; the HTML5
// attempt alone is not made when only the names libxml2 skips are too many
// (html::walk_html5), as with nesting.
bool cells_over_budget(const html::PageShape& shape) noexcept { return shape.cell_positions > kMaxSlots; }
bool attributes_over_budget(std::string_view page, const html::PageShape& shape) noexcept {
  return shape.named_attribute_pairs > html::attribute_pair_limit(page.size());
}

// Why the markup alone puts the page over budget; empty when it doesn't.
std::string budget_refusal(std::string_view page, const html::PageShape& shape) {
  if (cells_over_budget(shape)) return cells_limit_text();
  if (attributes_over_budget(page, shape))
    return "more attributes on its tags than the table reader's limit of " +
           std::to_string(html::attribute_pair_limit(page.size())) + " attribute pairs for this page";
  return {};
}

Attempt read_tables_once(std::string_view page, const html::PageShape& shape, HtmlParser parser) {
  Attempt a;
  a.over_budget = budget_refusal(page, shape);
  if (!a.over_budget.empty()) return a;
  try {
    Reader reader(page.size());
    bool parsed = parser == HtmlParser::html5 ? html::walk_html5(page, shape, reader)
                                              : html::walk_lenient(page, shape, reader);
    if (parsed) a.tables = reader.take();
  } catch (const std::bad_alloc&) {
    throw;  // not a fault of the page: the caller names the report
  } catch (const OverBudget& e) {
    a.over_budget = e.what();
  } catch (const std::exception&) {  // any other failure of the attempt: no tables
  }
  return a;
}

}  // namespace

bool page_exceeds_budget(std::string_view page) noexcept {
  const html::PageShape shape = html::scan_page_shape(page);
  return cells_over_budget(shape) || attributes_over_budget(page, shape);
}

std::optional<std::vector<HistoryTable>> read_html_tables_with(std::string_view page, HtmlParser parser) {
  return read_tables_once(page, html::scan_page_shape(page), parser).tables;
}

std::vector<HistoryTable> read_html_tables(std::string_view page) {
  const html::PageShape shape = html::scan_page_shape(page);
  std::string over_budget;
  for (HtmlParser parser : {HtmlParser::html5, HtmlParser::lenient}) {
    Attempt a = read_tables_once(page, shape, parser);
    if (a.tables && !a.tables->empty()) return std::move(*a.tables);
    if (!a.over_budget.empty()) over_budget = std::move(a.over_budget);
  }
  // A page no attempt could read within the budget is not a page without
  // tables: its trades would go unseen.
  if (!over_budget.empty()) throw TableReaderLimit(over_budget);
  return {};
}

}  // namespace tallyfold::engine
