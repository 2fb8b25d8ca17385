// The .xlsx reader: minizip over the bytes in memory, each XML part parsed
// by libxml2's streaming reader as it inflates, so a part is never held
// whole and one that inflates too far is stopped at the limit. What the
// rows keep is counted as it grows, against a limit set by the archive's
// size.
#include "engine/xlsx.hpp"

#include <libxml/xmlreader.h>
#include <unzip.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>

#include "engine/errors.hpp"
#include "engine/libxml2_setup.hpp"
#include "engine/table_reader.hpp"
#include "engine/values.hpp"

namespace tallyfold::engine {
namespace {

// ---- minizip's file functions over a block of memory (C callbacks: they
// never throw) ----------------------------------------------------------
struct Memory {
  // Borrowed bytes, which must outlive the open archive. pos never passes size, and mem_read
  // relies on that when it subtracts the two.
  const char* data;
  std::uint64_t size;
  std::uint64_t pos = 0;
};

voidpf mem_open(voidpf opaque, const void*, int) noexcept { return opaque; }
uLong mem_read(voidpf, voidpf stream, void* buf, uLong size) noexcept {
  auto* m = static_cast<Memory*>(stream);
  std::uint64_t n = m->size - m->pos < size ? m->size - m->pos : size;
  std::copy(m->data + m->pos, m->data + m->pos + n, static_cast<char*>(buf));
  m->pos += n;
  return static_cast<uLong>(n);
}
uLong mem_write(voidpf, voidpf, const void*, uLong) noexcept { return 0; }
ZPOS64_T mem_tell(voidpf, voidpf stream) noexcept { return static_cast<Memory*>(stream)->pos; }
long mem_seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) noexcept {
  auto* m = static_cast<Memory*>(stream);
  std::uint64_t base = origin == ZLIB_FILEFUNC_SEEK_SET   ? 0
                       : origin == ZLIB_FILEFUNC_SEEK_CUR ? m->pos
                                                          : m->size;
  if (offset > m->size || base > m->size - offset) return -1;
  m->pos = base + offset;
  return 0;
}
int mem_close(voidpf, voidpf) noexcept { return 0; }
int mem_error(voidpf, voidpf) noexcept { return 0; }

struct ZipCloser {
  void operator()(void* zip) const noexcept { unzClose(zip); }
};
using Zip = std::unique_ptr<void, ZipCloser>;

struct ReaderFree {
  void operator()(xmlTextReader* r) const noexcept { xmlFreeTextReader(r); }
};
using Reader = std::unique_ptr<xmlTextReader, ReaderFree>;

// Owns a string allocated by libxml2 and frees it once, so an XmlString must not be copied. Its
// view ends with it, and a missing attribute (null) reads as empty text.
struct XmlString {
  xmlChar* p;
  ~XmlString() { xmlFree(p); }
  std::string_view view() const noexcept {
    return p ? std::string_view(reinterpret_cast<const char*>(p)) : std::string_view();
  }
};

// One part of the archive, inflated as the XML reader asks for it.
struct PartStream {
  void* zip;
  std::size_t limit;
  std::size_t total = 0;
  // The read callback can only answer -1, so these two flags tell parse() afterwards why the
  // reading stopped.
  bool too_large = false;
  bool failed = false;
};

int read_part(void* context, char* buffer, int length) noexcept {
  auto* p = static_cast<PartStream*>(context);
  int n = unzReadCurrentFile(p->zip, buffer, static_cast<unsigned>(length));
  if (n < 0) {
    p->failed = true;
    return -1;
  }
  p->total += static_cast<std::size_t>(n);
  // Inflated bytes are counted after each buffer, so a part goes past the limit by one buffer at
  // most. A part of exactly `limit` bytes passes.
  if (p->total > p->limit) {
    p->too_large = true;
    return -1;
  }
  return n;
}
int close_part(void*) noexcept { return 0; }
// Drops libxml2's messages; parse() learns of an error from the result of xmlTextReaderRead.
void ignore_error(void*, xmlErrorPtr) noexcept {}

const std::string kDamaged = "the workbook is damaged or cut short";
const std::string kNotAWorkbook = "not an .xlsx workbook";

// A number of bytes as the limits are stated: in MiB where it is a whole
// number of them.
std::string size_text(std::size_t bytes) {
  if (bytes != 0 && bytes % (std::size_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + " bytes";
}

class Workbook {
 public:
  Workbook(std::string_view bytes, const std::string& path, std::size_t limit)
      : memory_{bytes.data(), bytes.size()}, path_(path), limit_(limit) {
    zlib_filefunc64_def io{};
    io.zopen64_file = mem_open;
    io.zread_file = mem_read;
    io.zwrite_file = mem_write;
    io.ztell64_file = mem_tell;
    io.zseek64_file = mem_seek;
    io.zclose_file = mem_close;
    io.zerror_file = mem_error;
    io.opaque = &memory_;
    zip_.reset(unzOpen2_64("", &io));
    if (!zip_) fail(kDamaged);
  }

  [[noreturn]] void fail(const std::string& reason) const { throw FileError("cannot read", path_, reason); }

  // Moves the archive's current entry as a side effect, which is why parse() locates its part
  // again. The 1 makes names case-sensitive.
  bool has(const std::string& name) { return unzLocateFile(zip_.get(), name.c_str(), 1) == UNZ_OK; }

  // Parses the part `name` (which must exist), calling `on_node` for each
  // node of the reader.
  template <typename OnNode>
  void parse(const std::string& name, OnNode&& on_node) {
    unz_file_info64 info{};
    if (unzLocateFile(zip_.get(), name.c_str(), 1) != UNZ_OK ||
        unzGetCurrentFileInfo64(zip_.get(), &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
      fail(kDamaged);
    // The size the archive states, which minizip never inflates beyond: a
    // part that says it is too large is refused before any of it is
    // inflated (the parser would give up on some long before the limit,
    // on a run of blanks longer than any text it takes, as on a damaged
    // part).
    if (info.uncompressed_size > limit_) fail(too_large());
    if (unzOpenCurrentFile(zip_.get()) != UNZ_OK) fail(kDamaged);
    PartStream stream{zip_.get(), limit_};
    int status = 0;
    set_up_libxml2();
    {
      Reader reader(xmlReaderForIO(read_part, close_part, &stream, nullptr, nullptr,
                                   XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
      if (!reader) {
        unzCloseCurrentFile(zip_.get());
        fail(stream.too_large ? too_large() : kDamaged);
      }
      xmlTextReaderSetStructuredErrorHandler(reader.get(), ignore_error, nullptr);
      try {
        while ((status = xmlTextReaderRead(reader.get())) == 1) on_node(reader.get());
      } catch (...) {
        unzCloseCurrentFile(zip_.get());
        throw;
      }
    }
    int closed = unzCloseCurrentFile(zip_.get());
    if (stream.too_large) fail(too_large());
    if (status != 0 || stream.failed || closed == UNZ_CRCERROR) fail(kDamaged);
  }

 private:
  std::string too_large() const { return "a part of the workbook inflates beyond " + size_text(limit_); }

  Memory memory_;
  const std::string& path_;
  std::size_t limit_;
  Zip zip_;
};

std::string_view local_name(xmlTextReader* r) {
  const xmlChar* n = xmlTextReaderConstLocalName(r);
  return n ? std::string_view(reinterpret_cast<const char*>(n)) : std::string_view();
}
std::string_view node_value(xmlTextReader* r) {
  const xmlChar* v = xmlTextReaderConstValue(r);
  return v ? std::string_view(reinterpret_cast<const char*>(v)) : std::string_view();
}
XmlString attribute(xmlTextReader* r, const char* name) {
  return {xmlTextReaderGetAttribute(r, reinterpret_cast<const xmlChar*>(name))};
}
bool is_text(int type) noexcept {
  return type == XML_READER_TYPE_TEXT || type == XML_READER_TYPE_CDATA ||
         type == XML_READER_TYPE_SIGNIFICANT_WHITESPACE;
}
bool is_element(xmlTextReader* r, std::string_view name) {
  return xmlTextReaderNodeType(r) == XML_READER_TYPE_ELEMENT && local_name(r) == name;
}

// A part named by a relationship's target, relative to xl/.
std::string part_name(std::string_view target) {
  // "/xl/worksheets/sheet1.xml" only loses its slash, while "worksheets/sheet1.xml" gets "xl/" in
  // front.
  if (target.starts_with("/")) return std::string(target.substr(1));
  return "xl/" + std::string(target);
}

// The column of a cell reference ("D12" is 3), or -1 without letters.
long column_of(std::string_view ref) noexcept {
  // Letters count as base 26 with digits 1 to 26: "AB7" gives 1, then 1 * 26 + 2 = 28, and returns
  // 27. The cap prevents overflow on long runs of letters and lies far beyond kMaxWorkbookColumns,
  // so such a cell is dropped.
  long col = 0;
  std::size_t i = 0;
  for (; i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z'; ++i) {
    col = col * 26 + (ref[i] - 'A' + 1);
    if (col > 100000) return 100000;
  }
  return i == 0 ? -1 : col - 1;
}

// A small whole number of an attribute (a style or format id), or -1.
long small_number(std::string_view text) noexcept {
  if (text.empty() || text.size() > 9) return -1;
  long n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

// ---- dates stored as numbers --------------------------------------------

// What a number format shows of a date.
enum class DateForm : std::uint8_t { none, date, time, date_time };

DateForm date_form(bool date, bool time) noexcept {
  return date ? (time ? DateForm::date_time : DateForm::date) : (time ? DateForm::time : DateForm::none);
}

// The built-in formats: 14-17 dates, 18-21 times, 22 both, 45-47 times
// (minutes and seconds, elapsed hours, tenths).
DateForm builtin_date_form(long id) noexcept {
  if (id >= 14 && id <= 17) return DateForm::date;
  if ((id >= 18 && id <= 21) || (id >= 45 && id <= 47)) return DateForm::time;
  if (id == 22) return DateForm::date_time;
  return DateForm::none;
}

// A custom format's code read as Excel reads it: y and d are a date's, h
// and s a time's, m the minutes beside them and the month otherwise;
// quoted texts, [colours], escaped and padding characters show nothing
// ([h], [mm], [ss] are elapsed time).
DateForm custom_date_form(std::string_view code) noexcept {
  bool date = false, time = false, month_or_minute = false;
  for (std::size_t i = 0; i < code.size(); ++i) {
    char c = static_cast<char>(code[i] | 0x20);  // ASCII letters in lower case
    if (code[i] == '"') {
      std::size_t close = code.find('"', i + 1);
      i = close == std::string_view::npos ? code.size() : close;
    } else if (code[i] == '[') {
      std::size_t close = code.find(']', i + 1);
      std::string_view inside =
          code.substr(i + 1, (close == std::string_view::npos ? code.size() : close) - i - 1);
      char first = inside.empty() ? '\0' : static_cast<char>(inside[0] | 0x20);
      if (first == 'h' || first == 's' ||
          (first == 'm' && inside.find_first_not_of("mM") == std::string_view::npos))
        time = true;
      i = close == std::string_view::npos ? code.size() : close;
    } else if (code[i] == '\\' || code[i] == '_' || code[i] == '*') {
      ++i;
    } else if (c == 'y' || c == 'd') {
      date = true;
    } else if (c == 'h' || c == 's') {
      time = true;
    } else if (c == 'm') {
      month_or_minute = true;
    }
  }
  if (month_or_minute && !time) date = true;
  return date_form(date, time);
}

// The days from 1970-01-01 to the day before Excel's day 1: 1899-12-30 in
// the 1900 system (which counts a 29 February 1900 that never was: days
// before it are one day later in the calendar), 1904-01-01 in the 1904
// system, which starts at day 0.
constexpr std::int64_t kDay0Of1900 = -25569;
constexpr std::int64_t kDay0Of1904 = -24107;
// A number past any day Excel shows (10000-01-01 in the 1900 system).
constexpr double kPastLastSerial = 2958466;

// The text a date-styled number shows, to the second, as MT5 writes times;
// empty when Excel would show no date either (negative, beyond 9999).
std::string date_text(double serial, bool date1904, DateForm form) {
  if (!(serial >= 0) || serial >= kPastLastSerial) return {};
  auto seconds = static_cast<std::int64_t>(std::llround(serial * 86400));
  std::int64_t days = seconds / 86400;
  seconds %= 86400;
  int year = 0, month = 0, day = 0;
  if (date1904) {
    civil_from_days(kDay0Of1904 + days, year, month, day);
  } else if (days == 0) {
    year = 1900, month = 1, day = 0;  // "1900-01-00", as Excel shows it
  } else if (days == 60) {
    year = 1900, month = 2, day = 29;
  } else {
    civil_from_days(kDay0Of1900 + days + (days < 60 ? 1 : 0), year, month, day);
  }
  if (year > 9999) return {};
  char text[32];
  int hour = static_cast<int>(seconds / 3600), minute = static_cast<int>(seconds / 60 % 60),
      second = static_cast<int>(seconds % 60);
  int n = 0;
  if (form == DateForm::time)
    n = std::snprintf(text, sizeof text, "%02d:%02d:%02d", hour, minute, second);
  else
    n = std::snprintf(text, sizeof text, "%04d.%02d.%02d %02d:%02d:%02d", year, month, day, hour, minute,
                      second);
  return std::string(text, static_cast<std::size_t>(n));
}

}  // namespace

bool looks_like_zip(std::string_view bytes) noexcept {
  return bytes.starts_with("PK\x03\x04") || bytes.starts_with("PK\x05\x06");
}

// Builds a WorkbookSheet from the parts, counting what it keeps.
class SheetBuilder {
 public:
  SheetBuilder(Workbook& book, std::size_t max_memory) : book_(book), max_memory_(max_memory) {}

  // Room in `v` for `n` more, charged as the memory it takes: it doubles as
  // it grows.
  template <typename Array>
  void make_room(Array& v, std::size_t n) {
    if (v.capacity() - v.size() >= n) return;
    std::size_t capacity = std::max(v.size() + n, 2 * v.capacity());
    charge((capacity - v.capacity()) * sizeof(typename Array::value_type));
    v.reserve(capacity);
  }

  void charge(std::size_t bytes) {
    if (bytes > max_memory_ - kept_) too_much();
    kept_ += bytes;
  }
  [[noreturn]] void too_much() const {
    book_.fail("the workbook's rows take more than " + std::to_string(max_memory_) + " bytes of memory");
  }
  // A text still being read, `bytes` long so far.
  void check_pending(std::size_t bytes) const {
    if (bytes > max_memory_ - kept_) too_much();
  }

  std::uint32_t keep(std::string_view text) {
    if (text.size() > std::numeric_limits<std::uint32_t>::max() - sheet_.text_bytes_.size() ||
        sheet_.text_ends_.size() >= std::numeric_limits<std::uint32_t>::max())
      too_much();
    make_room(sheet_.text_bytes_, text.size());
    make_room(sheet_.text_ends_, 1);
    sheet_.text_bytes_.append(text);
    sheet_.text_ends_.push_back(static_cast<std::uint32_t>(sheet_.text_bytes_.size()));
    return static_cast<std::uint32_t>(sheet_.text_ends_.size() - 1);
  }

  // The shared strings are the first texts after the empty one; shared
  // string i is text i + 1.
  std::size_t shared_strings() const noexcept { return shared_; }
  void end_shared_strings() noexcept { shared_ = sheet_.text_ends_.size() - 1; }

  void set_cell(std::size_t column, std::uint32_t text) {
    std::size_t need = row_start_ + column + 1;
    if (sheet_.cells_.size() < need) {
      make_room(sheet_.cells_, need - sheet_.cells_.size());
      sheet_.cells_.resize(need, 0);
    }
    sheet_.cells_[row_start_ + column] = text;
  }
  void end_row() {
    if (sheet_.cells_.size() > row_start_) {  // blank rows tell nothing
      make_room(sheet_.row_ends_, 1);
      sheet_.row_ends_.push_back(sheet_.cells_.size());
    }
    row_start_ = sheet_.cells_.size();
  }

  WorkbookSheet take() && { return std::move(sheet_); }

 private:
  Workbook& book_;
  std::size_t max_memory_;
  std::size_t kept_ = 0;
  std::size_t shared_ = 0;
  std::size_t row_start_ = 0;
  WorkbookSheet sheet_;
};

WorkbookSheet read_workbook_sheet(std::string_view bytes, const std::string& path,
                                  std::size_t max_part_bytes) {
  return read_workbook_sheet(bytes, path, max_part_bytes, workbook_memory_limit(bytes.size()));
}

WorkbookSheet read_workbook_sheet(std::string_view bytes, const std::string& path, std::size_t max_part_bytes,
                                  std::size_t max_memory) {
  Workbook book(bytes, path, max_part_bytes);
  if (!book.has("xl/workbook.xml")) book.fail(kNotAWorkbook);
  SheetBuilder sheet(book, max_memory);

  // The first sheet and the date system; then the shared strings and the
  // styles, by the workbook's relationships.
  std::string sheet_id;
  bool date1904 = false;
  book.parse("xl/workbook.xml", [&](xmlTextReader* r) {
    if (sheet_id.empty() && is_element(r, "sheet")) {
      XmlString id{xmlTextReaderGetAttributeNs(
          r, reinterpret_cast<const xmlChar*>("id"),
          reinterpret_cast<const xmlChar*>(
              "http://schemas.openxmlformats.org/officeDocument/2006/relationships"))};
      sheet_id = id.view();
      if (sheet_id.empty()) sheet_id = "-";
    } else if (is_element(r, "workbookPr")) {
      XmlString value = attribute(r, "date1904");
      date1904 = value.view() == "1" || value.view() == "true";
    }
  });
  std::string sheet_part = "xl/worksheets/sheet1.xml", strings_part = "xl/sharedStrings.xml",
              styles_part = "xl/styles.xml";
  if (book.has("xl/_rels/workbook.xml.rels"))
    book.parse("xl/_rels/workbook.xml.rels", [&](xmlTextReader* r) {
      if (!is_element(r, "Relationship")) return;
      XmlString id = attribute(r, "Id"), type = attribute(r, "Type"), target = attribute(r, "Target");
      if (target.view().empty()) return;
      if (id.view() == sheet_id) sheet_part = part_name(target.view());
      if (type.view().ends_with("/sharedStrings")) strings_part = part_name(target.view());
      if (type.view().ends_with("/styles")) styles_part = part_name(target.view());
    });
  if (!book.has(sheet_part)) book.fail(kNotAWorkbook);

  if (book.has(strings_part)) {
    int phonetic = 0;
    bool in_item = false, in_t = false;
    std::string raw, text;
    book.parse(strings_part, [&](xmlTextReader* r) {
      int type = xmlTextReaderNodeType(r);
      std::string_view name = local_name(r);
      if (type == XML_READER_TYPE_ELEMENT) {
        bool empty = xmlTextReaderIsEmptyElement(r);
        if (name == "si") {
          raw.clear();
          in_item = !empty;
          if (empty) sheet.keep({});
        } else if (name == "rPh" && !empty) {
          ++phonetic;
        } else if (name == "t" && !empty) {
          in_t = true;
        }
      } else if (type == XML_READER_TYPE_END_ELEMENT) {
        if (name == "si" && in_item) {
          text.clear();
          append_cell_text(raw, text);
          sheet.keep(text);
          in_item = false;
        } else if (name == "rPh") {
          --phonetic;
        } else if (name == "t") {
          in_t = false;
        }
      } else if (is_text(type) && in_item && in_t && phonetic == 0) {
        raw.append(node_value(r));
        sheet.check_pending(raw.size());
      }
    });
  }
  sheet.end_shared_strings();

  // The styles: what each cell style (an xf of cellXfs, by its place)
  // shows of a date, from its number format.
  std::vector<DateForm> style_forms;
  if (book.has(styles_part)) {
    std::vector<std::pair<long, DateForm>> custom;
    std::vector<long> style_formats;
    int in_cell_xfs = 0;
    book.parse(styles_part, [&](xmlTextReader* r) {
      int type = xmlTextReaderNodeType(r);
      std::string_view name = local_name(r);
      if (type == XML_READER_TYPE_END_ELEMENT) {
        if (name == "cellXfs") in_cell_xfs = 0;
        return;
      }
      if (type != XML_READER_TYPE_ELEMENT) return;
      if (name == "numFmt") {
        XmlString id = attribute(r, "numFmtId"), code = attribute(r, "formatCode");
        sheet.make_room(custom, 1);
        custom.emplace_back(small_number(id.view()), custom_date_form(code.view()));
      } else if (name == "cellXfs") {
        in_cell_xfs = xmlTextReaderIsEmptyElement(r) ? 0 : 1;
      } else if (name == "xf" && in_cell_xfs) {
        XmlString id = attribute(r, "numFmtId");
        sheet.make_room(style_formats, 1);
        style_formats.push_back(small_number(id.view()));
      }
    });
    // A custom format takes the place of the built-in one of its id (the
    // last one given, if several have it).
    std::stable_sort(custom.begin(), custom.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    sheet.make_room(style_forms, style_formats.size());
    for (long id : style_formats) {
      auto after = std::upper_bound(custom.begin(), custom.end(), id,
                                    [](long v, const auto& f) { return v < f.first; });
      bool own = after != custom.begin() && std::prev(after)->first == id;
      style_forms.push_back(own ? std::prev(after)->second : builtin_date_form(id));
    }
  }

  // The sheet's cells. A cell far to the right of the last one read claims
  // empty cells in between, and they are counted as kept.
  bool in_row = false, in_cell = false, in_value = false, in_inline = false, in_t = false;
  long cell_col = -1, next_col = 0, cell_style = -1;
  std::string cell_type, raw, text;
  auto end_cell = [&] {
    in_cell = false;
    long col = cell_col >= 0 ? cell_col : next_col;
    next_col = col + 1;
    if (raw.empty() || col >= static_cast<long>(kMaxWorkbookColumns)) return;
    auto column = static_cast<std::size_t>(col);
    if (cell_type == "s") {
      std::optional<double> index = parse_number(raw);
      if (!index || *index < 0 || *index >= static_cast<double>(sheet.shared_strings()) ||
          *index != static_cast<double>(static_cast<std::size_t>(*index)))
        book.fail(kDamaged);
      auto shared = static_cast<std::uint32_t>(static_cast<std::size_t>(*index) + 1);
      sheet.set_cell(column, shared);  // the string itself stays where it is
      return;
    }
    text.clear();
    if ((cell_type.empty() || cell_type == "n") && cell_style >= 0 &&
        static_cast<std::size_t>(cell_style) < style_forms.size() &&
        style_forms[static_cast<std::size_t>(cell_style)] != DateForm::none)
      if (std::optional<double> serial = parse_number(raw))
        text = date_text(*serial, date1904, style_forms[static_cast<std::size_t>(cell_style)]);
    if (text.empty()) append_cell_text(raw, text);
    if (text.empty()) return;
    sheet.set_cell(column, sheet.keep(text));
  };
  auto end_row = [&] {
    sheet.end_row();
    in_row = false;
    next_col = 0;
  };
  book.parse(sheet_part, [&](xmlTextReader* r) {
    int type = xmlTextReaderNodeType(r);
    if (type == XML_READER_TYPE_ELEMENT) {
      std::string_view name = local_name(r);
      bool empty = xmlTextReaderIsEmptyElement(r);
      if (name == "row") {
        in_row = true;
        if (empty) end_row();
      } else if (name == "c" && in_row) {
        XmlString ref = attribute(r, "r"), t = attribute(r, "t"), s = attribute(r, "s");
        cell_col = ref.view().empty() ? -1 : column_of(ref.view());
        cell_type = t.view();
        cell_style = small_number(s.view());
        raw.clear();
        in_cell = true;
        if (empty) end_cell();
      } else if (in_cell && name == "v" && !empty) {
        in_value = true;
      } else if (in_cell && name == "is" && !empty) {
        in_inline = true;
      } else if (in_inline && name == "t" && !empty) {
        in_t = true;
      }
    } else if (type == XML_READER_TYPE_END_ELEMENT) {
      std::string_view name = local_name(r);
      if (name == "row" && in_row)
        end_row();
      else if (name == "c" && in_cell)
        end_cell();
      else if (name == "v")
        in_value = false;
      else if (name == "is")
        in_inline = false;
      else if (name == "t")
        in_t = false;
    } else if (is_text(type) && in_cell && (in_value || (in_inline && in_t))) {
      raw.append(node_value(r));
      sheet.check_pending(raw.size());
    }
  });
  return std::move(sheet).take();
}

}  // namespace tallyfold::engine
