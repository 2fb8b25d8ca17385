#include <stdexcept>

#include "engine/merge_logic.hpp"

namespace tallyfold::engine {
std::string dataframe_to_html_table(const HistoryTable&) { throw std::logic_error("unimplemented"); }
std::string build_symbol_summary_html(const HistoryTable&) { throw std::logic_error("unimplemented"); }
std::string build_history_block(const HistoryTable&) { throw std::logic_error("unimplemented"); }
}  // namespace tallyfold::engine
