// Reading an .xlsx workbook (Office Open XML) as rows of cell texts: the
// first sheet, its cells placed by their column letters, shared and inline
// strings resolved. MT5 saves its account history this way, with every XML
// part in UTF-16. The zip archive is read with minizip, the XML with
// libxml2's streaming reader, straight from the inflating part.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "engine/mt5_report.hpp"

namespace tallyfold::engine {

/// The most bytes one part of a workbook may inflate to; a part that
/// inflates further (a zip bomb) is refused before it is read whole.
inline constexpr std::size_t kMaxWorkbookPartBytes = std::size_t{512} << 20;

/// Cells beyond this column (1-based) are not read: MT5 writes 15.
inline constexpr std::size_t kMaxWorkbookColumns = 1024;

/// The rows of the workbook's first sheet, in order; each row's cells by
/// column (A is 0), empty where the sheet has no value. Throws FileError
/// naming `path` when the bytes are not a zip archive or are cut short or
/// damaged, when they are no workbook, and when a part inflates beyond
/// `max_part_bytes`.
std::vector<SheetRow> workbook_rows(std::string_view bytes, const std::string& path,
                                    std::size_t max_part_bytes = kMaxWorkbookPartBytes);

}  // namespace tallyfold::engine
