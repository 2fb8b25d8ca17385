#include <stdexcept>

#include "engine/merge_logic.hpp"

namespace tallyfold::engine {
const std::string& TradeRow::operator[](std::string_view) const noexcept { static const std::string e; return e; }
std::vector<std::array<std::string, 10>> extract_table_rows(std::string_view) { throw std::logic_error("unimplemented"); }
std::vector<TradeRow> merge_append_connect_balance(const std::vector<std::string>&) { throw std::logic_error("unimplemented"); }
std::string decode_report_text(std::string_view) { throw std::logic_error("unimplemented"); }
}  // namespace tallyfold::engine
