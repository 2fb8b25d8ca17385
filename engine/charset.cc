// The charset declaration of the written page: one forward scan over the
// page's tags that rewrites every declaration to UTF-8, or adds one.
#include "engine/charset.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/text.hpp"

namespace tallyfold::engine {
namespace {

constexpr std::string_view kUtf8Meta = "<meta charset=\"utf-8\">";

// A span of the page: [begin, end).
struct Span {
  std::size_t begin = 0, end = 0;
};

bool is_ascii_space(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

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

}  // namespace tallyfold::engine
