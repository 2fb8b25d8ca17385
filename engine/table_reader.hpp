// The table reader behind read_html_tables (declared at the end): one parse
// attempt at a time, and the cell-text rule, exposed for testing.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/history_table.hpp"

namespace tallyfold::engine {

enum class HtmlParser { html5, lenient };

/// A page over the table reader's budget: more grid positions than it lays
/// out, more cell text than it gathers, or more attribute pairs on its tags
/// than the parsers are given (html::attribute_pair_limit). what() says
/// which limit, with its value.
class TableReaderLimit : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The tables of one parse attempt in document order; std::nullopt when the
/// attempt fails (the parser refuses the page, or the page is over the
/// reader's budget).
std::optional<std::vector<HistoryTable>> read_html_tables_with(std::string_view page, HtmlParser parser);

/// True when the markup of `page` alone puts it over the reader's budget:
/// its cells claim more grid positions than the budget allows, or its tags
/// hold more attribute pairs than the parsers are given. No parse of it
/// would be read, so none is worth making. One linear scan.
bool page_exceeds_budget(std::string_view page) noexcept;

/// The ten English and ten Japanese column labels of MT4 trade lists that
/// mark a table as the trade history, in pairs: entry 2k is English, 2k+1
/// its Japanese counterpart.
extern const std::string_view kHistoryLabels[20];

/// `label` lower-cased as labels are compared: unicode::to_lower (which
/// takes a fast path for ASCII).
std::string lower_label(std::string_view label);

/// The index in kHistoryLabels of a lower-cased label, or -1.
int history_label_index(std::string_view lowered) noexcept;

/// A cell's text as the reader keeps it: each run of white space that holds
/// a CR or LF or is two or more characters long becomes one blank, then the
/// text is trimmed. Appends to `out`.
void append_cell_text(std::string_view raw, std::string& out);

/// All tables of a page's text, in document order, as labelled tables (the
/// HTML5 parser first, libxml2's lenient parser when that yields none).
/// Throws TableReaderLimit (table_reader.hpp) when no attempt gives tables
/// and the page is over the reader's budget.
std::vector<HistoryTable> read_html_tables(std::string_view page);

}  // namespace tallyfold::engine
