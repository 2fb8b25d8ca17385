// Placing the merged block into a page and the merge-and-inject operation.
// The text scanners here are single forward passes (no regular expressions);
// the tree way walks libxml2's tree iteratively, never recursing per level.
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
#include "engine/merge_logic.hpp"
#include "engine/table_reader.hpp"
#include "engine/text.hpp"
#include "engine/unicode.hpp"

namespace tallyfold::engine {
namespace {

constexpr std::string_view kStartMarker = "<!-- MERGED_TABLE_START -->";
constexpr std::string_view kEndMarker = "<!-- MERGED_TABLE_END -->";
constexpr std::string_view kUtf8Meta = "<meta charset=\"utf-8\">";

// ---------------------------------------------------------------------------
// Markers

struct Span {
  std::size_t begin = std::string_view::npos, end = 0;
  bool found() const noexcept { return begin != std::string_view::npos; }
};

// Skips the program's white space (29 characters) from `pos`.
std::size_t skip_space(std::string_view text, std::size_t pos) noexcept {
  while (pos < text.size()) {
    std::size_t next = pos;
    if (!is_space(next_code_point(text, next))) break;
    pos = next;
  }
  return pos;
}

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

constexpr std::string_view kHistoryLabels[] = {
    "ticket", "open time", "type", "size", "item", "close time", "commission", "taxes", "swap", "profit",
    "チケット", "オープン時間", "種類", "ロット", "銘柄", "クローズ時間", "手数料", "税金", "スワップ", "損益"};

// Lower-casing can shrink a text at most threefold (U+212A KELVIN SIGN,
// three bytes, becomes "k"); a longer text can't equal a label.
constexpr std::size_t kLongestLabelSource = 3 * 18;

bool is_history_label(const std::string& joined) {
  bool ascii = std::all_of(joined.begin(), joined.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  std::string lower;
  if (ascii) {
    lower = joined;
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  } else {
    lower = unicode::to_lower(joined);
  }
  return std::find(std::begin(kHistoryLabels), std::end(kHistoryLabels), lower) != std::end(kHistoryLabels);
}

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

}  // namespace

XmlDocument parse_html_utf8(std::string_view text) {
  if (text.size() > static_cast<std::size_t>(INT_MAX)) return nullptr;
  static const bool initialised = [] {
    xmlInitParser();
    return true;
  }();
  (void)initialised;
  // Not HTML_PARSE_NOIMPLIED: without an implied body libxml2 2.9 ignores
  // "</table>" at the top level and nests the following tables.
  const int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET |
                      HTML_PARSE_NODEFDTD | HTML_PARSE_IGNORE_ENC;
  std::unique_ptr<htmlParserCtxt, void (*)(htmlParserCtxt*)> ctxt(htmlNewParserCtxt(), &htmlFreeParserCtxt);
  if (!ctxt) return nullptr;
  XmlDocument doc(htmlCtxtReadMemory(ctxt.get(), text.data(), static_cast<int>(text.size()), nullptr, "UTF-8",
                                     options));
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

std::optional<std::string> insert_after_history_table(std::string_view base, std::string_view block) {
  // A page with more cells than the table reader's budget allows has no
  // readable history table, and its tree would cost many times its size.
  if (cells_exceed_budget(base)) return std::nullopt;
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

    std::unique_ptr<xmlOutputBuffer, int (*)(xmlOutputBuffer*)> out(xmlAllocOutputBuffer(nullptr),
                                                                     &xmlOutputBufferClose);
    if (!out) return std::nullopt;
    htmlDocContentDumpFormatOutput(out.get(), doc.get(), "UTF-8", 0);
    if (out->error) return std::nullopt;
    const xmlChar* content = xmlOutputBufferGetContent(out.get());
    if (!content) return std::nullopt;
    std::string_view page(reinterpret_cast<const char*>(content), xmlOutputBufferGetSize(out.get()));
    const std::string comment_text = "<!--" + stand_in + "-->";
    std::size_t at = page.find(comment_text);
    if (at == std::string_view::npos) return std::nullopt;
    std::string result;
    result.reserve(page.size() - comment_text.size() + block.size());
    result.append(page.substr(0, at));
    result.append(block);
    result.append(page.substr(at + comment_text.size()));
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

// ---------------------------------------------------------------------------
// The charset declaration of the written page

namespace {

bool is_ascii_space(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

bool equals_ascii_ci(std::string_view text, std::string_view lower) noexcept {
  return text.size() == lower.size() && starts_with_ascii_ci(text, 0, lower);
}

struct Replacement {
  std::size_t begin, end;  // replaced by "utf-8"
};

// The value of the charset parameter inside a Content-Type text starting at
// `offset` of the page: after "charset" (ASCII case ignored), optional
// white space, "=", optional white space; quoted up to the matching quote,
// else up to white space or ";".
std::optional<Span> charset_parameter(std::string_view page, std::size_t begin, std::size_t end) {
  std::string_view content = page.substr(begin, end - begin);
  for (std::size_t p = 0; p + 7 <= content.size(); ++p) {
    if (!starts_with_ascii_ci(content, p, "charset")) continue;
    std::size_t q = p + 7;
    while (q < content.size() && is_ascii_space(content[q])) ++q;
    if (q >= content.size() || content[q] != '=') continue;
    ++q;
    while (q < content.size() && is_ascii_space(content[q])) ++q;
    std::size_t v = q, w;
    if (q < content.size() && (content[q] == '"' || content[q] == '\'')) {
      v = q + 1;
      w = content.find(content[q], v);
      if (w == std::string_view::npos) w = content.size();
    } else {
      w = q;
      while (w < content.size() && !is_ascii_space(content[w]) && content[w] != ';') ++w;
    }
    return Span{begin + v, begin + w};
  }
  return std::nullopt;
}

// Reads the attributes of one meta tag, page[begin, end) being the text
// between its name and its ">". Adds the values to rewrite and tells
// whether the tag declares a charset.
bool scan_meta(std::string_view page, std::size_t begin, std::size_t end, std::vector<Replacement>& edits) {
  bool declares = false;
  std::optional<Span> http_equiv, content;
  std::size_t i = begin;
  while (true) {
    while (i < end && (is_ascii_space(page[i]) || page[i] == '/')) ++i;
    if (i >= end) break;
    std::size_t name_begin = i;
    ++i;  // a name may start with "="
    while (i < end && !is_ascii_space(page[i]) && page[i] != '/' && page[i] != '=') ++i;
    std::string_view name = page.substr(name_begin, i - name_begin);
    std::size_t j = i;
    while (j < end && is_ascii_space(page[j])) ++j;
    if (j >= end || page[j] != '=') continue;  // an attribute without a value
    i = j + 1;
    while (i < end && is_ascii_space(page[i])) ++i;
    Span value;
    if (i < end && (page[i] == '"' || page[i] == '\'')) {
      std::size_t close = page.substr(0, end).find(page[i], i + 1);
      if (close == std::string_view::npos) close = end;
      value = {i + 1, close};
      i = close < end ? close + 1 : end;
    } else {
      value.begin = i;
      while (i < end && !is_ascii_space(page[i])) ++i;
      value.end = i;
    }
    if (equals_ascii_ci(name, "charset")) {
      declares = true;
      edits.push_back({value.begin, value.end});
    } else if (equals_ascii_ci(name, "http-equiv")) {
      if (!http_equiv) http_equiv = value;
    } else if (equals_ascii_ci(name, "content")) {
      if (!content) content = value;
    }
  }
  if (http_equiv && content &&
      equals_ascii_ci(trim(page.substr(http_equiv->begin, http_equiv->end - http_equiv->begin)), "content-type")) {
    if (auto parameter = charset_parameter(page, content->begin, content->end)) {
      declares = true;
      edits.push_back({parameter->begin, parameter->end});
    }
  }
  return declares;
}

// Where a page without a declaration gets one when it has no head or html
// tag: after a leading BOM and a doctype that follows it.
std::size_t start_of_page_insertion(std::string_view page) {
  std::size_t p = page.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  std::size_t q = skip_space(page, p);
  if (starts_with_ascii_ci(page, q, "<!doctype")) {
    std::size_t gt = page.find('>', q);
    if (gt != std::string_view::npos) return gt + 1;
  }
  return p;
}

}  // namespace

std::string declare_utf8_charset(std::string_view page) {
  std::vector<Replacement> edits;
  bool declared = false;
  std::size_t after_head = std::string_view::npos, after_html = std::string_view::npos;

  for (std::size_t pos = 0;;) {
    std::size_t lt = page.find('<', pos);
    if (lt == std::string_view::npos) break;
    if (page.substr(lt, 4) == "<!--") {
      std::size_t close = page.find("-->", lt + 4);
      if (close == std::string_view::npos) break;  // the comment runs to the end
      pos = close + 3;
      continue;
    }
    std::string_view name;
    for (std::string_view candidate : {std::string_view("meta"), std::string_view("head"), std::string_view("html")})
      if (starts_with_ascii_ci(page, lt + 1, candidate)) name = candidate;
    std::size_t name_end = lt + 1 + name.size();
    bool tag = false;
    if (!name.empty() && name_end < page.size()) {
      std::size_t next = name_end;
      char32_t c = next_code_point(page, next);
      tag = is_space(c) || c == '/' || c == '>';
    }
    if (!tag) {
      pos = lt + 1;
      continue;
    }
    std::size_t gt = page.find('>', name_end);
    if (gt == std::string_view::npos) break;  // no tag here, nor any later
    if (name == "meta") declared |= scan_meta(page, name_end, gt, edits);
    else if (name == "head" && after_head == std::string_view::npos) after_head = gt + 1;
    else if (name == "html" && after_html == std::string_view::npos) after_html = gt + 1;
    // A tag's attributes hold no tags or comments, as in HTML.
    pos = gt + 1;
  }

  std::size_t insert_at = std::string_view::npos;
  if (!declared) insert_at = after_head != std::string_view::npos   ? after_head
                             : after_html != std::string_view::npos ? after_html
                                                                    : start_of_page_insertion(page);

  std::sort(edits.begin(), edits.end(), [](const Replacement& a, const Replacement& b) { return a.begin < b.begin; });
  std::string out;
  out.reserve(page.size() + kUtf8Meta.size() + edits.size() * 8);
  std::size_t copied = 0;
  auto copy_to = [&](std::size_t until) {
    if (insert_at != std::string_view::npos && insert_at >= copied && insert_at <= until) {
      out.append(page.substr(copied, insert_at - copied));
      out.append(kUtf8Meta);
      copied = insert_at;
      insert_at = std::string_view::npos;
    }
    out.append(page.substr(copied, until - copied));
    copied = until;
  };
  for (const Replacement& e : edits) {
    if (e.begin < copied) continue;  // overlapping duplicate
    copy_to(e.begin);
    out.append("utf-8");
    copied = e.end;
  }
  copy_to(page.size());
  return out;
}

MergeResult run_merge_and_inject(const std::vector<std::string>& report_paths,
                                 const std::optional<std::string>& template_path, const std::string& output) {
  std::vector<std::string> reports;
  for (const std::string& p : report_paths)
    if (!p.empty()) reports.push_back(p);
  if (reports.empty()) throw std::invalid_argument("マージ対象のレポートがありません。");
  // The output may be the template (updating it in place is what the
  // markers are for), never one of the reports.
  check_output_target(output, reports);

  auto [table, per_file] = merge_reports(reports);
  std::string block = build_history_block(table);
  const std::size_t rows = table.row_count();
  table = HistoryTable{};  // the block holds all that is still needed

  const bool use_template = template_path && !template_path->empty();
  const std::string& base_path = use_template ? *template_path : reports.front();
  std::string base = naming_file_when_out_of_memory(base_path, [&] { return _read_text_safely(base_path); });
  auto [page, method] = _inject_block_non_destructive(base, block);
  _write_text_utf8(output, declare_utf8_charset(page));

  MergeResult result;
  result.rows = rows;
  result.output = output;
  result.per_file_rows = std::move(per_file);
  result.inject_method = std::move(method);
  result.base = use_template ? "template" : "first_report";
  return result;
}

}  // namespace tallyfold::engine
