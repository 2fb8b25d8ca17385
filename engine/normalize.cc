#include <stdexcept>

#include "engine/merge_logic.hpp"

namespace tallyfold::engine {
HistoryTable choose_history_table(const std::vector<HistoryTable>&) { throw std::logic_error("unimplemented"); }
HistoryTable _read_history_table_from_html(const std::string&) { throw std::logic_error("unimplemented"); }
HistoryTable _normalize_history_columns(const HistoryTable&) { throw std::logic_error("unimplemented"); }
Cell _parse_dt(const Cell&) { throw std::logic_error("unimplemented"); }
std::optional<double> parse_number(std::string_view) { throw std::logic_error("unimplemented"); }
}  // namespace tallyfold::engine
