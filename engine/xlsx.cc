// The .xlsx reader: minizip over the bytes in memory, each XML part parsed
// by libxml2's streaming reader as it inflates, so a part is never held
// whole and one that inflates too far is stopped at the limit.
#include "engine/xlsx.hpp"

#include <libxml/xmlreader.h>
#include <unzip.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>

#include "engine/errors.hpp"
#include "engine/libxml2_setup.hpp"
#include "engine/merge_logic.hpp"
#include "engine/table_reader.hpp"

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

// The opaque pointer is the Memory itself, so handing it back as the stream gives the other
// callbacks their state.
voidpf mem_open(voidpf opaque, const void*, int) noexcept { return opaque; }
uLong mem_read(voidpf, voidpf stream, void* buf, uLong size) noexcept {
  auto* m = static_cast<Memory*>(stream);
  // A read near the end comes back short: with 10 bytes left and 64 asked for, 10 are copied and
  // 10 returned.
  std::uint64_t n = m->size - m->pos < size ? m->size - m->pos : size;
  std::copy(m->data + m->pos, m->data + m->pos + n, static_cast<char*>(buf));
  m->pos += n;
  return static_cast<uLong>(n);
}
uLong mem_write(voidpf, voidpf, const void*, uLong) noexcept { return 0; }
ZPOS64_T mem_tell(voidpf, voidpf stream) noexcept { return static_cast<Memory*>(stream)->pos; }
long mem_seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) noexcept {
  auto* m = static_cast<Memory*>(stream);
  std::uint64_t base = origin == ZLIB_FILEFUNC_SEEK_SET ? 0 : origin == ZLIB_FILEFUNC_SEEK_CUR ? m->pos : m->size;
  // Compared by subtraction because base + offset could wrap around. Landing exactly on size is
  // allowed; with size 100 and base 100, offset 0 passes and offset 1 gives -1.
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

// An open archive over bytes held by the caller. minizip keeps the address of memory_, so a
// Workbook must stay where it was built, and zip_ is declared last so that it closes while memory_
// still exists. `bytes` and `path` must outlive it.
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
    if (unzLocateFile(zip_.get(), name.c_str(), 1) != UNZ_OK || unzOpenCurrentFile(zip_.get()) != UNZ_OK)
      fail(kDamaged);
    PartStream stream{zip_.get(), limit_};
    int status = 0;
    set_up_libxml2();
    {
      // The reader lives in its own block so that it is freed before the part it reads from is
      // closed. Creating it may already read from the part, so a null reader can also mean that
      // the limit was hit.
      Reader reader(xmlReaderForIO(read_part, close_part, &stream, nullptr, nullptr,
                                   XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
      if (!reader) {
        unzCloseCurrentFile(zip_.get());
        fail(stream.too_large ? too_large() : kDamaged);
      }
      xmlTextReaderSetStructuredErrorHandler(reader.get(), ignore_error, nullptr);
      // on_node may throw, as end_cell below does through fail(); the part is closed before the
      // exception goes on.
      try {
        while ((status = xmlTextReaderRead(reader.get())) == 1) on_node(reader.get());
      } catch (...) {
        unzCloseCurrentFile(zip_.get());
        throw;
      }
    }
    int closed = unzCloseCurrentFile(zip_.get());
    // Tested before the damage check, since stopping at the limit also makes the reader fail and
    // would otherwise be reported as damage.
    if (stream.too_large) fail(too_large());
    // Status 0 is the regular end of the document. minizip compares the checksum on closing, so a
    // wrong one shows only now, after on_node has seen the nodes.
    if (status != 0 || stream.failed || closed == UNZ_CRCERROR) fail(kDamaged);
  }

 private:
  std::string too_large() const {
    return "a part of the workbook is larger than " + std::to_string(limit_) + " bytes";
  }

  Memory memory_;
  const std::string& path_;
  std::size_t limit_;
  Zip zip_;
};

// The name without its namespace prefix, so "x:sheet" and "sheet" compare equal.
std::string_view local_name(xmlTextReader* r) {
  const xmlChar* n = xmlTextReaderConstLocalName(r);
  return n ? std::string_view(reinterpret_cast<const char*>(n)) : std::string_view();
}
// The view points into the reader and holds only until the next read, so callers copy it at once.
std::string_view node_value(xmlTextReader* r) {
  const xmlChar* v = xmlTextReaderConstValue(r);
  return v ? std::string_view(reinterpret_cast<const char*>(v)) : std::string_view();
}
XmlString attribute(xmlTextReader* r, const char* name) {
  return {xmlTextReaderGetAttribute(r, reinterpret_cast<const xmlChar*>(name))};
}
// Text made only of blanks can arrive as significant whitespace; without it a space between two
// text runs would be lost.
bool is_text(int type) noexcept {
  return type == XML_READER_TYPE_TEXT || type == XML_READER_TYPE_CDATA ||
         type == XML_READER_TYPE_SIGNIFICANT_WHITESPACE;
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

}  // namespace

// Reads the parts in a fixed order: the workbook gives the first sheet's relationship id, the
// relationships turn it into a part name, and the shared strings are complete before the sheet's
// cells look them up by index.
std::vector<SheetRow> workbook_rows(std::string_view bytes, const std::string& path, std::size_t max_part_bytes) {
  Workbook book(bytes, path, max_part_bytes);
  if (!book.has("xl/workbook.xml")) book.fail("not an .xlsx workbook");

  // The first sheet, and the shared strings, by the workbook's relationships.
  std::string sheet_id;
  book.parse("xl/workbook.xml", [&](xmlTextReader* r) {
    if (sheet_id.empty() && xmlTextReaderNodeType(r) == XML_READER_TYPE_ELEMENT && local_name(r) == "sheet") {
      XmlString id{xmlTextReaderGetAttributeNs(
          r, reinterpret_cast<const xmlChar*>("id"),
          reinterpret_cast<const xmlChar*>("http://schemas.openxmlformats.org/officeDocument/2006/relationships"))};
      sheet_id = id.view();
      // Marks a first sheet without an id as seen, so that a later sheet doesn't take its place.
      if (sheet_id.empty()) sheet_id = "-";
    }
  });
  // These names stand when the relationships are absent or don't name the part.
  std::string sheet_part = "xl/worksheets/sheet1.xml", strings_part = "xl/sharedStrings.xml";
  if (book.has("xl/_rels/workbook.xml.rels"))
    book.parse("xl/_rels/workbook.xml.rels", [&](xmlTextReader* r) {
      if (xmlTextReaderNodeType(r) != XML_READER_TYPE_ELEMENT || local_name(r) != "Relationship") return;
      XmlString id = attribute(r, "Id"), type = attribute(r, "Type"), target = attribute(r, "Target");
      if (target.view().empty()) return;
      if (id.view() == sheet_id) sheet_part = part_name(target.view());
      // Only the end of the type is compared, so the differing address prefixes of the format's
      // variants all match.
      if (type.view().ends_with("/sharedStrings")) strings_part = part_name(target.view());
    });
  if (!book.has(sheet_part)) book.fail("not an .xlsx workbook");

  std::vector<std::string> strings;
  if (book.has(strings_part)) {
    int phonetic = 0;
    bool in_item = false, in_t = false;
    std::string raw;
    book.parse(strings_part, [&](xmlTextReader* r) {
      int type = xmlTextReaderNodeType(r);
      std::string_view name = local_name(r);
      if (type == XML_READER_TYPE_ELEMENT) {
        bool empty = xmlTextReaderIsEmptyElement(r);
        if (name == "si") {
          raw.clear();
          in_item = !empty;
          // An empty element has no end event, so its empty string is added here; without it every
          // later index would be off by one.
          if (empty) strings.emplace_back();
        } else if (name == "rPh" && !empty) {
          // Phonetic guides carry their own "t" elements inside an item; while this depth is above
          // zero their text is kept out.
          ++phonetic;
        } else if (name == "t" && !empty) {
          in_t = true;
        }
      } else if (type == XML_READER_TYPE_END_ELEMENT) {
        if (name == "si" && in_item) {
          // raw holds all text runs of the item, so a string split by formatting becomes one
          // entry.
          append_cell_text(raw, strings.emplace_back());
          in_item = false;
        } else if (name == "rPh") {
          --phonetic;
        } else if (name == "t") {
          in_t = false;
        }
      } else if (is_text(type) && in_item && in_t && phonetic == 0) {
        raw.append(node_value(r));
      }
    });
  }

  // The sheet's cells. A cell far to the right of the last one read claims
  // empty cells in between; they are counted so that a small sheet can't
  // claim more memory than its size in cells justifies.
  std::vector<SheetRow> rows;
  SheetRow row;
  bool in_row = false, in_cell = false, in_value = false, in_inline = false, in_t = false;
  long cell_col = -1, next_col = 0;
  std::string cell_type, raw, text;
  // Totals for the whole sheet: cells stored with text, and row positions created to hold them.
  std::size_t filled = 0, slots = 0;
  auto end_cell = [&] {
    in_cell = false;
    // A cell without a usable reference follows the one before it: after "D5" (column 3) it lands
    // in column 4.
    long col = cell_col >= 0 ? cell_col : next_col;
    next_col = col + 1;
    if (raw.empty() || col >= static_cast<long>(kMaxWorkbookColumns)) return;
    text.clear();
    if (cell_type == "s") {
      std::optional<double> index = parse_number(raw);
      // The index must be whole and within the list: with three strings "2" passes, while "3",
      // "-1" and "1.5" fail. The range is tested first, so the casts only see values that fit.
      if (!index || *index < 0 || *index >= static_cast<double>(strings.size()) || *index != static_cast<long>(*index))
        book.fail(kDamaged);
      text = strings[static_cast<std::size_t>(*index)];
    } else {
      append_cell_text(raw, text);
    }
    if (text.empty()) return;
    auto c = static_cast<std::size_t>(col);
    if (row.size() <= c) {
      slots += c + 1 - row.size();
      // Checked before the row grows. If each row has a lone cell in column 1023, it adds 1024
      // slots, and row 993 is refused: 1,016,832 is more than 1,000,000 + 16 * 992.
      if (slots > 1'000'000 + 16 * filled) book.fail("the workbook is not an MT5 report");
      row.resize(c + 1);
    }
    // A second non-empty cell for the same column replaces the first.
    row[c] = std::move(text);
    ++filled;
  };
  auto end_row = [&] {
    if (!row.empty()) rows.push_back(std::move(row));  // blank rows tell nothing
    // A moved-from vector has no promised content, so it is cleared before the next row uses it.
    row.clear();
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
        // `<row/>` has no end event, so the row is closed here; empty cells are treated the same
        // way below.
        if (empty) end_row();
      } else if (name == "c" && in_row) {
        XmlString ref = attribute(r, "r"), t = attribute(r, "t");
        cell_col = ref.view().empty() ? -1 : column_of(ref.view());
        cell_type = t.view();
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
      if (name == "row" && in_row) end_row();
      else if (name == "c" && in_cell) end_cell();
      else if (name == "v") in_value = false;
      else if (name == "is") in_inline = false;
      else if (name == "t") in_t = false;
    } else if (is_text(type) && in_cell && (in_value || (in_inline && in_t))) {
      // Only the value and inline text count; other children of a cell, such as its formula, are
      // passed over.
      raw.append(node_value(r));
    }
  });
  return rows;
}

}  // namespace tallyfold::engine
