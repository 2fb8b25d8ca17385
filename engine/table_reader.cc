#include <stdexcept>

#include "engine/merge_logic.hpp"

namespace tallyfold::engine {
std::vector<HistoryTable> read_html_tables(std::string_view) { throw std::logic_error("unimplemented"); }
}  // namespace tallyfold::engine
