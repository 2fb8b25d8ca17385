// A page's text through the table reader, the table choice and
// normalisation; and the plain walk against gumbo's parse of the page.
#include "engine/html_tree.hpp"
#include "engine/errors.hpp"
#include "engine/merge_logic.hpp"
#include "engine/plain_html.hpp"
#include "engine/table_reader.hpp"
#include "fuzz/fuzz_support.hpp"
#include "tests/html_events.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tallyfold;
  std::string_view text = fuzz::as_text(data, size);
  if (!engine::is_valid_utf8(text)) return 0;  // pages are decoded before parsing
  // Where the plain walk takes the page, the readers must see what they see
  // of gumbo's tree; where it doesn't, it must have reported nothing.
  {
    testing::HtmlEvents plain, parsed;
    const bool taken = engine::html::walk_plain(text, plain);
    const std::string walked = plain.take();
    if (!taken && !walked.empty()) __builtin_trap();
    if (taken && engine::html::walk_html5_parser(text, engine::html::scan_page_shape(text), parsed) &&
        walked != parsed.take())
      __builtin_trap();
  }
  std::vector<engine::HistoryTable> tables;
  try {
    tables = engine::read_html_tables(text);
  } catch (const engine::TableReaderLimit&) {
    // Over the reader's budget: refused after one scan, as it must be.
    if (!engine::page_exceeds_budget(text))
      if (auto html5 = engine::read_html_tables_with(text, engine::HtmlParser::html5); html5 && !html5->empty())
        __builtin_trap();  // the HTML5 attempt read its tables: why the error?
    return 0;
  }
  for (const auto& t : tables)
    for (const auto& c : t.columns)
      if (c.cells.size() != t.row_count()) __builtin_trap();
  // The HTML5 attempt keeps every character of the page as it is: without
  // a NUL, a character reference or a U+FFFD in the page, none appears.
  // (Private-use characters of plane 15 are left out: a page that fills
  // every block the reader could borrow goes to the parser unprotected.)
  if (text.find('\0') == std::string_view::npos && text.find('&') == std::string_view::npos &&
      text.find('\xF3') == std::string_view::npos &&
      text.find("\xEF\xBF\xBD") == std::string_view::npos) {
    if (auto html5 = engine::read_html_tables_with(text, engine::HtmlParser::html5))
      for (const auto& t : *html5)
        for (const auto& c : t.columns) {
          if (c.label.find("\xEF\xBF\xBD") != std::string::npos) __builtin_trap();
          for (const auto& cell : c.cells)
            if (const auto* s = std::get_if<std::string>(&cell); s && s->find("\xEF\xBF\xBD") != std::string::npos)
              __builtin_trap();
        }
  }
  engine::HistoryTable table;
  try {
    table = engine::_normalize_history_columns(engine::choose_history_table(tables));
  } catch (const engine::ReportValueError&) {  // a number beyond the range of numbers
    return 0;
  }
  for (const char* label : {"Ticket", "Open Time", "Close Time", "Type", "Size", "Item", "Open Price",
                            "Close Price", "Profit"})
    if (!table.empty() && table.find(label) == nullptr) __builtin_trap();
  return 0;
}
