// The table reader behind read_html_tables (merge_logic.hpp): one parse
// attempt at a time, and the cell-text rule, exposed for testing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/history_table.hpp"

namespace tallyfold::engine {

enum class HtmlParser { html5, lenient };

/// The tables of one parse attempt in document order; std::nullopt when the
/// attempt fails (the parser refuses the page, or the tables would exceed
/// the reader's memory budget).
std::optional<std::vector<HistoryTable>> read_html_tables_with(std::string_view page, HtmlParser parser);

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

}  // namespace tallyfold::engine
