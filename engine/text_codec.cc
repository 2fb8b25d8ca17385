#include <stdexcept>

#include "engine/merge_logic.hpp"

namespace tallyfold::engine {
std::string _read_text_safely(const std::string&) { throw std::logic_error("unimplemented"); }
void _write_text_utf8(const std::string&, std::string_view) { throw std::logic_error("unimplemented"); }
std::optional<std::string> decode_cp932(std::string_view) { throw std::logic_error("unimplemented"); }
}  // namespace tallyfold::engine
