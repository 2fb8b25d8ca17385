// The CSV export's reading of reports: an MT5 report (HTML or workbook)
// goes to its reader, one line per deal; any other report's bytes are
// decoded in place and scanned for trade lines.
#include "engine/export_road.hpp"

#include <cstddef>
#include <string>
#include <utility>

#include "engine/mt5_report.hpp"

namespace tallyfold::engine {

bool scan_report_rows(const std::string& path, FileBuffer& buffer, const rows::RowSink& on_row) {
  return naming_file_when_out_of_memory(path, [&] {
    std::size_t size = read_file_into(path, buffer);
    // An MT5 report has a reader of its own: one line per deal.
    TradeRows mt5;
    if (append_mt5_report_rows({buffer.data.get(), size}, path, mt5)) {
      // Each line's texts are handed on from a copy with room after it.
      PaddedText line;
      rows::RowTexts texts;
      for (const TradeRow& row : mt5) {
        line.assign(row.text);
        std::size_t begin = 0;
        for (std::size_t i = 0; i < 10; ++i) {
          texts[i] = line.view(begin, row.ends[i] - begin);
          begin = row.ends[i];
        }
        on_row(texts);
      }
      return false;
    }
    return rows::scan_report_bytes(buffer.data.get(), size, on_row);
  });
}

ExportRows read_export_rows(const std::vector<std::string>& paths) {
  // One report's bytes at a time, in one buffer reused from report to report.
  ExportRows out;
  FileBuffer buffer;
  auto push = [&](const rows::RowTexts& texts) { out.rows.push_back(rows::views_of(texts)); };
  for (const std::string& path : paths)
    if (scan_report_rows(path, buffer, push)) out.statements.push_back(path);
  return out;
}

TradeRows merge_append_connect_balance(const std::vector<std::string>& paths) {
  return std::move(read_export_rows(paths).rows);
}

}  // namespace tallyfold::engine
