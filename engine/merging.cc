#include <stdexcept>

#include "engine/merge_logic.hpp"

namespace tallyfold::engine {
std::pair<HistoryTable, PerFileCounts> merge_reports(const std::vector<std::string>&) { throw std::logic_error("unimplemented"); }
}  // namespace tallyfold::engine
