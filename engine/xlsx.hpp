// Reading an .xlsx workbook (Office Open XML) as rows of cell texts: the
// first sheet, its cells placed by their column letters, shared and inline
// strings resolved, numbers shown as dates where their style is a date's.
// MT5 saves its account history this way, with every XML part in UTF-16.
// The zip archive is read with minizip, the XML with libxml2's streaming
// reader, straight from the inflating part.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tallyfold::engine {

/// The most bytes one part of a workbook may inflate to; a part that
/// inflates further (a zip bomb) is refused before it is read whole.
inline constexpr std::size_t kMaxWorkbookPartBytes = std::size_t{512} << 20;

/// Cells beyond this column (1-based) are not read: MT5 writes 15.
inline constexpr std::size_t kMaxWorkbookColumns = 1024;

/// The most memory the rows of a workbook of `size` bytes may take as read
/// (texts, cells, rows): a few times what a real workbook needs, so that a
/// small archive that inflates to millions of cells or long texts is
/// refused instead of taking the machine's memory.
constexpr std::size_t workbook_memory_limit(std::size_t size) noexcept {
  return 8 * size + (std::size_t{32} << 20);
}

/// True when `bytes` start like a zip archive (a local file header, or the
/// end record of an empty archive): what an .xlsx workbook is, whatever
/// its name.
bool looks_like_zip(std::string_view bytes) noexcept;

/// The first sheet of a workbook as read. A text is kept once however many
/// cells show it (a shared string that a thousand cells name is one text):
/// the texts lie one after another in one block, and the cells of all rows
/// in one array, each naming its text.
class WorkbookSheet {
 public:
  /// One row: its cells by column (A is 0), empty where the sheet has no
  /// value; a column past the end reads as empty too.
  class Row {
   public:
    std::size_t size() const noexcept { return size_; }
    std::string_view operator[](std::size_t column) const noexcept {
      return column < size_ ? sheet_->text(cells_[column]) : std::string_view();
    }

   private:
    friend class WorkbookSheet;
    Row(const WorkbookSheet* sheet, const std::uint32_t* cells, std::size_t size) noexcept
        : sheet_(sheet), cells_(cells), size_(size) {}
    const WorkbookSheet* sheet_;
    const std::uint32_t* cells_;
    std::size_t size_;
  };

  /// The rows, in order; rows without a value are left out.
  std::size_t size() const noexcept { return row_ends_.size(); }
  Row operator[](std::size_t r) const noexcept {
    std::size_t begin = r == 0 ? 0 : row_ends_[r - 1];
    return Row(this, cells_.data() + begin, row_ends_[r] - begin);
  }

 private:
  friend class SheetBuilder;
  std::string_view text(std::uint32_t i) const noexcept {
    std::uint32_t begin = i == 0 ? 0 : text_ends_[i - 1];
    return std::string_view(text_bytes_).substr(begin, text_ends_[i] - begin);
  }

  std::string text_bytes_;                   // the texts, one after another
  std::vector<std::uint32_t> text_ends_{0};  // where each ends; text 0 is the empty text
  std::vector<std::uint32_t> cells_;         // the texts of the cells, row after row
  std::vector<std::size_t> row_ends_;        // where each row's cells end
};

/// The rows of the workbook's first sheet. A number whose cell style is a
/// date or time format reads as the date it shows, written as MT5 writes
/// times ("2024.01.15 10:23:45", a time alone "10:23:45"), in the workbook's
/// date system (1900, with its 29 February 1900, or 1904). Throws FileError
/// naming `path` when the bytes are not a zip archive or are cut short or
/// damaged, when they are no workbook, when a part inflates beyond
/// `max_part_bytes` and when the rows would take more than `max_memory`
/// bytes (workbook_memory_limit() of its size unless given).
WorkbookSheet read_workbook_sheet(std::string_view bytes, const std::string& path,
                                  std::size_t max_part_bytes = kMaxWorkbookPartBytes);
WorkbookSheet read_workbook_sheet(std::string_view bytes, const std::string& path, std::size_t max_part_bytes,
                                  std::size_t max_memory);

}  // namespace tallyfold::engine
