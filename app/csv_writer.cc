#include <stdexcept>

#include "app/csv_writer.hpp"

namespace tallyfold::app {
void append_csv_field(std::string&, std::string_view) { throw std::logic_error("unimplemented"); }
void _write_csv_utf8_sig(const std::string&, const std::vector<engine::TradeRow>&) { throw std::logic_error("unimplemented"); }
}  // namespace tallyfold::app
