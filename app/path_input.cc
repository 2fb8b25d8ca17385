#include <stdexcept>

#include "app/path_input.hpp"

namespace tallyfold::app {
std::vector<std::string> _parse_paths(std::string_view) { throw std::logic_error("unimplemented"); }
std::string _ensure_csv_ext(std::string_view) { throw std::logic_error("unimplemented"); }
}  // namespace tallyfold::app
