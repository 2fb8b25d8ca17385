#include <stdexcept>

#include "engine/merge_logic.hpp"

namespace tallyfold::engine {
std::pair<std::string, std::string> _inject_block_non_destructive(std::string_view, std::string_view) { throw std::logic_error("unimplemented"); }
MergeResult run_merge_and_inject(const std::vector<std::string>&, const std::optional<std::string>&, const std::string&) { throw std::logic_error("unimplemented"); }
}  // namespace tallyfold::engine
