// The workbook through libxlsxwriter (engine/xlsx_writer.hpp). The library
// is C: nothing thrown here passes through it, every call's status is
// looked at, and the workbook is freed (not written) when a source fails.
#include "engine/xlsx_writer.hpp"

#include <xlsxwriter.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "engine/errors.hpp"
#include "engine/text.hpp"

namespace tallyfold::engine {

namespace {

// The most characters a cell holds.
constexpr std::size_t kCellChars = 32767;
// The widest column, in characters.
constexpr double kWidestColumn = 60.0;

// `text` as valid UTF-8 of at most kCellChars characters: the bytes of an
// ill-formed sequence each become U+FFFD. Returns `text` itself when it is
// fine, else the mended copy in `scratch`.
std::string_view cell_text(std::string_view text, std::string& scratch) {
  const bool valid = is_valid_utf8(text);
  if (valid && text.size() <= kCellChars) return text;
  scratch.clear();
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size() && chars < kCellChars; ++chars) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (i + length <= text.size() && (valid || is_valid_utf8(text.substr(i, length)))) {
      scratch.append(text.substr(i, length));
      i += length;
    } else {
      append_utf8(scratch, U'\uFFFD');
      ++i;
    }
  }
  return scratch;
}

// The width a spreadsheet gives `text`: two for a wide (East Asian)
// character, one for any other.
double text_width(std::string_view text) {
  double width = 0;
  for (std::size_t i = 0; i < text.size() && width < kWidestColumn;) {
    const char32_t c = next_code_point(text, i);
    const bool wide =
        (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
        (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
        (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1FAFF) || (c >= 0x20000 && c <= 0x3FFFD);
    width += wide ? 2 : 1;
  }
  return width;
}

// The width of a number as `cell` shows it: its integer digits with their
// groups, the sign and the decimals.
double number_width(const XlsxCell& cell) {
  const double magnitude = std::fabs(cell.number);
  const int digits = magnitude < 1 ? 1 : static_cast<int>(std::floor(std::log10(magnitude))) + 1;
  int decimals = 0;
  bool grouped = true;
  switch (cell.style) {
    case XlsxCell::Style::money:
    case XlsxCell::Style::size:
    case XlsxCell::Style::ratio:
    case XlsxCell::Style::percent:
      decimals = 2;
      break;
    case XlsxCell::Style::price:
      decimals = cell.digits;
      break;
    case XlsxCell::Style::whole:
      grouped = false;
      break;
    case XlsxCell::Style::plain:
      decimals = 6;
      grouped = false;
      break;
    default:
      break;
  }
  return digits + (grouped ? (digits - 1) / 3 : 0) + (decimals ? decimals + 1 : 0) +
         (cell.number < 0 ? 1 : 0) + (cell.style == XlsxCell::Style::percent ? 3 : 0);
}

// The number formats of the workbook, made once each.
class Formats {
 public:
  explicit Formats(lxw_workbook* book) : book_(book) {}

  lxw_format* of(const XlsxCell& cell) {
    if (cell.kind == XlsxCell::Kind::time) return time();
    switch (cell.style) {
      case XlsxCell::Style::money:
        return made(money_, "#,##0.00;[Red]-#,##0.00");
      case XlsxCell::Style::size:
      case XlsxCell::Style::ratio:
        return made(two_, "0.00");
      case XlsxCell::Style::count:
        return made(count_, "#,##0");
      case XlsxCell::Style::whole:
        return made(whole_, "0");
      case XlsxCell::Style::percent:
        return made(percent_, "0.00%");
      case XlsxCell::Style::heading:
        return heading();
      case XlsxCell::Style::price:
        return price(std::clamp(cell.digits, 0, 10));
      default:
        return nullptr;
    }
  }
  lxw_format* time() { return made(time_, "yyyy/mm/dd hh:mm:ss"); }
  lxw_format* heading() {
    if (heading_ == nullptr) {
      heading_ = workbook_add_format(book_);
      format_set_bold(heading_);
    }
    return heading_;
  }

 private:
  lxw_format* made(lxw_format*& format, const char* pattern) {
    if (format == nullptr) {
      format = workbook_add_format(book_);
      format_set_num_format(format, pattern);
    }
    return format;
  }
  lxw_format* price(int digits) {
    lxw_format*& format = prices_[static_cast<std::size_t>(digits)];
    if (format == nullptr) {
      std::string pattern = digits ? "#,##0." + std::string(static_cast<std::size_t>(digits), '0') : "#,##0";
      format = workbook_add_format(book_);
      format_set_num_format(format, pattern.c_str());
    }
    return format;
  }

  lxw_workbook* book_;
  lxw_format *money_ = nullptr, *two_ = nullptr, *count_ = nullptr, *whole_ = nullptr, *percent_ = nullptr,
             *time_ = nullptr, *heading_ = nullptr;
  std::array<lxw_format*, 11> prices_{};
};

// The workbook until it is written; freed unwritten on any failure. The
// library frees a sheet without closing the temporary file of its rows
// (only writing the workbook does): closed here, so that none is left open
// (on Windows, where it is deleted on closing, none is left on disk).
struct BookDeleter {
  void operator()(lxw_workbook* book) const noexcept {
    lxw_worksheet* sheet;
    LXW_FOREACH_WORKSHEET(sheet, book) {
      if (sheet->optimize_tmpfile != nullptr) std::fclose(sheet->optimize_tmpfile);
      sheet->optimize_tmpfile = nullptr;
      sheet->file = nullptr;
    }
    lxw_workbook_free(book);
  }
};

// One sheet as it is written: its rows so far, its columns' widths,
// whether its filter is still to be set.
struct SheetState {
  lxw_worksheet* sheet = nullptr;
  std::size_t rows = 0;     // below the heading
  bool filter_open = true;  // its filter not set yet
  std::vector<double> widths;
};

}  // namespace

XlsxWritten write_xlsx(const std::string& path, const std::vector<XlsxSheet>& sheets, std::size_t sheet_rows,
                       const std::string& tmpdir) {
  auto check = [&](lxw_error status) {
    if (status != LXW_NO_ERROR) throw FileError("cannot write", path, lxw_strerror(status));
  };
  lxw_workbook_options options = {};
  options.constant_memory = LXW_TRUE;
  options.use_zip64 = LXW_TRUE;  // a sheet's part may pass 4 GB
  std::string tmp = tmpdir;
  options.tmpdir = tmp.empty() ? nullptr : tmp.data();
  std::unique_ptr<lxw_workbook, BookDeleter> book(workbook_new_opt(path.c_str(), &options));
  if (!book) throw FileError("cannot write", path, "out of memory");
  Formats formats(book.get());
  XlsxWritten written;
  std::string scratch;
  std::vector<XlsxCell> row;
  sheet_rows = std::max<std::size_t>(sheet_rows, 1);

  // The filter over the heading and the rows so far: set once its last row
  // is written (in constant-memory mode the library takes no row above the
  // one it writes).
  auto close_filter = [&](SheetState& s, std::size_t columns) {
    if (s.filter_open && columns > 0)
      check(worksheet_autofilter(s.sheet, 0, 0, static_cast<lxw_row_t>(s.rows),
                                 static_cast<lxw_col_t>(columns - 1)));
    s.filter_open = false;
  };
  // The sheet's filter, frozen heading and widths (the widths and the
  // frozen row are taken at any time before the workbook is written).
  auto finish = [&](SheetState& s, std::size_t columns) {
    close_filter(s, columns);
    if (columns > 0) worksheet_freeze_panes(s.sheet, 1, 0);
    for (std::size_t c = 0; c < s.widths.size(); ++c)
      check(worksheet_set_column(s.sheet, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
                                 std::min(s.widths[c] + 2, kWidestColumn), nullptr));
    written.sheets.back().second = s.rows;
  };
  auto width = [](SheetState& s, std::size_t column, double w) {
    if (s.widths.size() <= column) s.widths.resize(column + 1, 0.0);
    s.widths[column] = std::max(s.widths[column], w);
  };
  auto start = [&](const XlsxSheet& spec, std::size_t part) {
    SheetState s;
    std::string name = part == 1 ? spec.name : spec.name + " (" + std::to_string(part) + ")";
    s.sheet = workbook_add_worksheet(book.get(), name.c_str());
    if (s.sheet == nullptr) throw FileError("cannot write", path, "cannot add the sheet " + name);
    written.sheets.emplace_back(name, 0);
    // Printed as a trader prints a table: A4 landscape, as wide as a page,
    // the heading row on every page.
    worksheet_set_landscape(s.sheet);
    worksheet_set_paper(s.sheet, 9);
    worksheet_fit_to_pages(s.sheet, 1, 0);
    check(worksheet_repeat_rows(s.sheet, 0, 0));
    for (std::size_t c = 0; c < spec.headings.size(); ++c) {
      check(worksheet_write_string(s.sheet, 0, static_cast<lxw_col_t>(c),
                                   std::string(cell_text(spec.headings[c], scratch)).c_str(),
                                   formats.heading()));
      width(s, c, text_width(spec.headings[c]) + 2);  // the filter's button
    }
    return s;
  };

  std::string text;
  for (const XlsxSheet& spec : sheets) {
    std::size_t part = 1;
    SheetState s = start(spec, part);
    for (;;) {
      row.clear();
      if (!spec.next(row)) break;
      if (s.rows == sheet_rows) {
        finish(s, spec.headings.size());
        if (part == 1) written.continued.push_back(spec.name);
        s = start(spec, ++part);
      }
      if (row.empty()) close_filter(s, spec.headings.size());
      const auto r = static_cast<lxw_row_t>(++s.rows);
      for (std::size_t c = 0; c < row.size(); ++c) {
        const XlsxCell& cell = row[c];
        const auto col = static_cast<lxw_col_t>(c);
        switch (cell.kind) {
          case XlsxCell::Kind::empty:
            break;
          case XlsxCell::Kind::text: {
            if (cell.text.empty()) break;
            // A text cell whatever it starts with: the library writes
            // strings as strings ("=1+1" stays those four characters).
            text.assign(cell_text(cell.text, scratch));
            check(worksheet_write_string(s.sheet, r, col, text.c_str(), formats.of(cell)));
            width(s, c, text_width(text));
            break;
          }
          case XlsxCell::Kind::number:
            if (!std::isfinite(cell.number)) break;  // no spreadsheet number
            check(worksheet_write_number(s.sheet, r, col, cell.number, formats.of(cell)));
            width(s, c, number_width(cell));
            break;
          case XlsxCell::Kind::time: {
            // The 1900 date system starts in 1900; an earlier time stays text.
            const Timestamp& t = cell.time;
            if (t.year < 1900) {
              char shown[32];
              std::snprintf(shown, sizeof shown, "%04d/%02d/%02d %02d:%02d:%02d", t.year, t.month, t.day,
                            t.hour, t.minute, t.second);
              check(worksheet_write_string(s.sheet, r, col, shown, nullptr));
            } else {
              lxw_datetime dt = {t.year, t.month, t.day, t.hour, t.minute, static_cast<double>(t.second)};
              check(worksheet_write_datetime(s.sheet, r, col, &dt, formats.time()));
            }
            width(s, c, 19);
            break;
          }
        }
      }
    }
    finish(s, spec.headings.size());
  }
  lxw_workbook* done = book.release();
  check(workbook_close(done));  // writes the file and frees the workbook
  return written;
}

}  // namespace tallyfold::engine
