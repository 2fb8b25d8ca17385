// Placing the merged block into a page: the marker way, the way after the
// history table, the end-of-body way. The marker scanner is a single forward
// pass (no regular expressions); the tree way walks libxml2's tree
// iteratively, never recursing per level.
#include "engine/placement.hpp"

#include <libxml/HTMLtree.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlIO.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/file_io.hpp"
#include "engine/large_block.hpp"
#include "engine/libxml2_setup.hpp"
#include "engine/table_reader.hpp"
#include "engine/text.hpp"

namespace tallyfold::engine {
namespace {

constexpr std::string_view kStartMarker = "<!-- MERGED_TABLE_START -->";
constexpr std::string_view kEndMarker = "<!-- MERGED_TABLE_END -->";

// ---------------------------------------------------------------------------
// Markers

struct Span {
  std::size_t begin = std::string_view::npos, end = 0;
  bool found() const noexcept { return begin != std::string_view::npos; }
};

// The first "<!--" WS* WORD WS* "-->" at or after `from`; `word` is lower
// case and matched ignoring ASCII case.
Span find_marker(std::string_view text, std::size_t from, std::string_view word) {
  for (std::size_t p = text.find("<!--", from); p != std::string_view::npos; p = text.find("<!--", p + 1)) {
    std::size_t q = skip_space(text, p + 4);
    if (!starts_with_ascii_ci(text, q, word)) continue;
    q = skip_space(text, q + word.size());
    if (text.substr(q, 3) == "-->") return {p, q + 3};
  }
  return {};
}

// ---------------------------------------------------------------------------
// The history table in a libxml2 tree

bool is_element(const xmlNode* n, const char* name) noexcept {
  return n->type == XML_ELEMENT_NODE && n->name && std::strcmp(reinterpret_cast<const char*>(n->name), name) == 0;
}

// Lower-casing can shrink a text at most threefold (U+212A KELVIN SIGN,
// three bytes, becomes "k"); a longer text can't equal a label.
constexpr std::size_t kLongestLabelSource = 3 * 18;

bool is_history_label(const std::string& joined) { return history_label_index(lower_label(joined)) >= 0; }

// One element of interest (table, thead, tr, th, td) with the counters of
// the walk when it was entered and left. Counters count tr elements, cells
// (th/td), non-empty trimmed text pieces and elements of interest; an
// element's descendants of a kind are the ones counted between its entry
// and its exit.
struct Visit {
  enum Kind { Table, Thead, Row, Cell } kind;
  xmlNode* node;
  std::size_t tr_in, tr_out;
  std::size_t cell_in, cell_out;
  std::size_t piece_in;
  std::size_t seq_out;  // elements of interest entered before its exit
};

// libxml2's input callback over a page in memory.
struct PageReader {
  std::string_view rest;
  static int read(void* context, char* buffer, int length) noexcept {
    auto* self = static_cast<PageReader*>(context);
    std::size_t n = std::min(self->rest.size(), static_cast<std::size_t>(length));
    std::memcpy(buffer, self->rest.data(), n);
    self->rest.remove_prefix(n);
    return static_cast<int>(n);
  }
};

}  // namespace

XmlDocument parse_html_utf8(std::string_view text) {
  if (text.size() > static_cast<std::size_t>(INT_MAX)) return nullptr;
  set_up_libxml2();
  // Not HTML_PARSE_NOIMPLIED: without an implied body libxml2 2.9 ignores
  // "</table>" at the top level and nests the following tables.
  const int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET |
                      HTML_PARSE_NODEFDTD | HTML_PARSE_IGNORE_ENC;
  std::unique_ptr<htmlParserCtxt, void (*)(htmlParserCtxt*)> ctxt(htmlNewParserCtxt(), &htmlFreeParserCtxt);
  if (!ctxt) return nullptr;
  // Read through a callback rather than from memory: libxml2 copies a page
  // handed over in memory whole, while it reads a callback's page a piece
  // at a time.
  PageReader reader{text};
  XmlDocument doc(htmlCtxtReadIO(ctxt.get(), &PageReader::read, nullptr, &reader, nullptr, "UTF-8", options));
  // A parser that halted (nesting beyond its depth limit, no memory) hands
  // back the tree of what it read so far; serialising that would lose the
  // rest of the page.
  if (ctxt->disableSAX) return nullptr;
  return doc;
}

std::vector<xmlNode*> _find_history_table_soup_candidates(xmlDoc* doc) {
  std::vector<xmlNode*> result;
  if (!doc) return result;

  std::vector<Visit> visits;
  std::vector<std::size_t> open;          // indices into visits, innermost last
  std::vector<std::string_view> pieces;   // trimmed non-empty text pieces
  std::vector<std::size_t> piece_bytes{0};  // prefix sums of their sizes
  std::vector<char> cell_is_label;        // by cell entry number
  std::size_t trs = 0, cells = 0;

  auto enter = [&](xmlNode* n) {
    Visit::Kind kind;
    if (is_element(n, "table")) kind = Visit::Table;
    else if (is_element(n, "thead")) kind = Visit::Thead;
    else if (is_element(n, "tr")) kind = Visit::Row;
    else if (is_element(n, "th") || is_element(n, "td")) kind = Visit::Cell;
    else {
      if ((n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) && n->content) {
        std::string_view piece = trim(reinterpret_cast<const char*>(n->content));
        if (!piece.empty()) {
          pieces.push_back(piece);
          piece_bytes.push_back(piece_bytes.back() + piece.size());
        }
      }
      return;
    }
    open.push_back(visits.size());
    visits.push_back({kind, n, trs, 0, cells, 0, pieces.size(), 0});
    if (kind == Visit::Row) ++trs;
    if (kind == Visit::Cell) {
      ++cells;
      cell_is_label.push_back(0);
    }
  };
  auto leave = [&](xmlNode* n) {
    if (open.empty() || visits[open.back()].node != n) return;
    Visit& v = visits[open.back()];
    open.pop_back();
    v.tr_out = trs;
    v.cell_out = cells;
    v.seq_out = visits.size();
    if (v.kind == Visit::Cell && piece_bytes.back() - piece_bytes[v.piece_in] <= kLongestLabelSource) {
      std::string joined;
      for (std::size_t i = v.piece_in; i < pieces.size(); ++i) joined.append(pieces[i]);
      cell_is_label[v.cell_in] = is_history_label(joined);
    }
  };

  // Iterative pre-order walk; script and style hold no markup or text.
  for (xmlNode* n = doc->children; n;) {
    enter(n);
    bool opaque = is_element(n, "script") || is_element(n, "style");
    if (n->children && !opaque && n->type == XML_ELEMENT_NODE) {
      n = n->children;
      continue;
    }
    while (n) {
      leave(n);
      if (n->next) {
        n = n->next;
        break;
      }
      n = n->parent;
      if (!n || n == reinterpret_cast<xmlNode*>(doc)) n = nullptr;
    }
  }

  std::vector<std::size_t> label_prefix(cell_is_label.size() + 1, 0);
  for (std::size_t i = 0; i < cell_is_label.size(); ++i) label_prefix[i + 1] = label_prefix[i] + cell_is_label[i];

  // The first thead and the first tr at or after each visit, in walk order.
  const std::size_t none = visits.size();
  std::vector<std::size_t> next_thead(visits.size() + 1, none), next_tr(visits.size() + 1, none);
  for (std::size_t i = visits.size(); i-- > 0;) {
    next_thead[i] = visits[i].kind == Visit::Thead ? i : next_thead[i + 1];
    next_tr[i] = visits[i].kind == Visit::Row ? i : next_tr[i + 1];
  }

  struct Candidate {
    xmlNode* table;
    std::size_t score, rows;
  };
  std::vector<Candidate> candidates;
  for (std::size_t i = 0; i < visits.size(); ++i) {
    const Visit& t = visits[i];
    if (t.kind != Visit::Table) continue;
    std::size_t header = none;
    if (next_thead[i + 1] < t.seq_out) header = next_thead[i + 1];
    else if (next_tr[i + 1] < t.seq_out) header = next_tr[i + 1];
    std::size_t hits = 0;
    if (header != none) hits = label_prefix[visits[header].cell_out] - label_prefix[visits[header].cell_in];
    std::size_t rows = t.tr_out - t.tr_in;
    std::size_t score = hits + std::min<std::size_t>(rows / 100, 3);
    if (score > 0) candidates.push_back({t.node, score, rows});
  }
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.score != b.score) return a.score > b.score;
    return a.rows > b.rows;
  });
  result.reserve(candidates.size());
  for (const Candidate& c : candidates) result.push_back(c.table);
  return result;
}

std::optional<std::string> replace_marked_regions(std::string_view base, std::string_view block) {
  std::string out;
  std::size_t copied = 0;
  for (std::size_t scan = 0;;) {
    Span start = find_marker(base, scan, "merged_table_start");
    if (!start.found()) break;
    Span end = find_marker(base, start.end, "merged_table_end");
    if (!end.found()) break;  // no end marker after this start, nor after any later one
    if (out.empty()) out.reserve(base.size() + block.size() + 64);
    out.append(base.substr(copied, start.begin - copied));
    out.append(kStartMarker);
    out.push_back('\n');
    out.append(block);
    out.push_back('\n');
    out.append(kEndMarker);
    copied = scan = end.end;
  }
  if (copied == 0) return std::nullopt;
  out.append(base.substr(copied));
  return out;
}

namespace {

// libxml2's output callback: appends to the std::string `context`; -1 (an
// error libxml2 keeps) when memory runs out.
int append_output(void* context, const char* buffer, int length) noexcept {
  try {
    static_cast<std::string*>(context)->append(buffer, static_cast<std::size_t>(length));
    return length;
  } catch (...) {
    return -1;
  }
}

}  // namespace

std::optional<std::string> insert_after_history_table(std::string_view base, std::string_view block) {
  // A page over the table reader's budget has no readable history table,
  // and its tree would cost many times its size (or minutes of comparing
  // attributes).
  if (page_exceeds_budget(base)) return std::nullopt;
  try {
    XmlDocument doc = parse_html_utf8(base);
    if (!doc) return std::nullopt;
    std::vector<xmlNode*> candidates = _find_history_table_soup_candidates(doc.get());
    if (candidates.empty()) return std::nullopt;
    // The block is our own well-formed markup, so it needs no tree of its
    // own (for a merged table of many trades that tree would be the largest
    // thing in memory): a comment that the page doesn't hold yet stands in
    // for it, and the block's text takes the comment's place in the
    // serialised page.
    std::string stand_in = "tallyfold-block";
    while (base.find(stand_in) != std::string_view::npos || block.find(stand_in) != std::string_view::npos)
      stand_in += "-";
    xmlNode* comment = xmlNewDocComment(doc.get(), reinterpret_cast<const xmlChar*>(stand_in.c_str()));
    if (!comment) return std::nullopt;
    if (!xmlAddNextSibling(candidates.front(), comment)) {
      xmlFreeNode(comment);
      return std::nullopt;
    }

    // The serialised page goes straight into the result, reserved for the
    // page grown by half (quoted attributes, closing tags made explicit)
    // and the block: the reserve's untouched pages cost no memory, and no
    // second copy of the page is made while the tree is still there.
    std::string result;
    result.reserve(base.size() + base.size() / 2 + block.size());
    {
      std::unique_ptr<xmlOutputBuffer, int (*)(xmlOutputBuffer*)> out(
          xmlOutputBufferCreateIO(&append_output, nullptr, &result, nullptr), &xmlOutputBufferClose);
      if (!out) return std::nullopt;
      htmlDocContentDumpFormatOutput(out.get(), doc.get(), "UTF-8", 0);
      if (xmlOutputBufferFlush(out.get()) < 0 || out->error) return std::nullopt;
    }
    // The tree is many times the page: gone, and its memory back with the
    // system, before the block goes in.
    doc.reset();
    system_memory::release_free_heap();
    const std::string comment_text = "<!--" + stand_in + "-->";
    std::size_t at = result.find(comment_text);
    if (at == std::string::npos) return std::nullopt;
    result.replace(at, comment_text.size(), block);
    return result;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string insert_before_body_end(std::string_view base, std::string_view block) {
  constexpr std::string_view kBodyEnd = "</body>";
  std::string out;
  out.reserve(base.size() + block.size() + 1);
  for (std::size_t i = base.size() >= kBodyEnd.size() ? base.size() - kBodyEnd.size() + 1 : 0; i-- > 0;) {
    if (base[i] == '<' && starts_with_ascii_ci(base, i, kBodyEnd)) {
      out.append(base.substr(0, i));
      out.append(block);
      out.append(base.substr(i));
      return out;
    }
  }
  out.append(base);
  out.push_back('\n');
  out.append(block);
  return out;
}

std::pair<std::string, std::string> _inject_block_non_destructive(std::string_view base, std::string_view block) {
  if (auto page = replace_marked_regions(base, block)) return {std::move(*page), "marker"};
  if (auto page = insert_after_history_table(base, block)) return {std::move(*page), "after_history"};
  return {insert_before_body_end(base, block), "append"};
}

}  // namespace tallyfold::engine
