// The two parser walks behind engine/html_tree.hpp.
#include "engine/html_tree.hpp"

#include <gumbo.h>
#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <climits>
#include <cstdlib>
#include <new>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace tallyfold::engine::html {

namespace {

bool is_ascii_alpha(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char ascii_lower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool is_void_tag(const char* name, std::size_t len) noexcept {
  static constexpr std::string_view kVoid[] = {"area",  "base",  "br",   "col",    "embed", "hr",    "img",
                                               "input", "link",  "meta", "param",  "source", "track", "wbr"};
  if (len > 6) return false;
  char lower[6];
  for (std::size_t i = 0; i < len; ++i) lower[i] = ascii_lower(name[i]);
  std::string_view n(lower, len);
  for (std::string_view v : kVoid)
    if (v == n) return true;
  return false;
}

// ---------------------------------------------------------------------------
// gumbo

Tag gumbo_tag(const GumboElement& e) noexcept {
  if (e.tag_namespace != GUMBO_NAMESPACE_HTML) return Tag::other;
  switch (e.tag) {
    case GUMBO_TAG_TABLE: return Tag::table;
    case GUMBO_TAG_THEAD: return Tag::thead;
    case GUMBO_TAG_TBODY: return Tag::tbody;
    case GUMBO_TAG_TFOOT: return Tag::tfoot;
    case GUMBO_TAG_TR: return Tag::tr;
    case GUMBO_TAG_TD: return Tag::td;
    case GUMBO_TAG_TH: return Tag::th;
    default: return Tag::other;
  }
}

bool gumbo_raw_text_parent(const GumboNode* parent) noexcept {
  if (parent == nullptr || (parent->type != GUMBO_NODE_ELEMENT && parent->type != GUMBO_NODE_TEMPLATE)) return false;
  GumboTag t = parent->v.element.tag;
  return t == GUMBO_TAG_SCRIPT || t == GUMBO_TAG_STYLE;
}

std::string_view gumbo_attr(const GumboElement& e, const char* name) noexcept {
  const GumboAttribute* a = gumbo_get_attribute(&e.attributes, name);
  return a != nullptr && a->value != nullptr ? std::string_view(a->value) : std::string_view();
}

// gumbo's memory for one parse. Small blocks come from size classes
// (powers of two, reused when gumbo frees them), large ones from malloc;
// the whole tree goes at once when the arena goes, so freeing it costs
// neither a walk over the tree nor gumbo's recursion.
class GumboArena {
 public:
  GumboArena() = default;
  GumboArena(const GumboArena&) = delete;
  GumboArena& operator=(const GumboArena&) = delete;
  ~GumboArena() {
    for (void* c : chunks_) std::free(c);
    for (void* b : large_) std::free(b);
  }

  static void* allocate(void* self, std::size_t size) { return static_cast<GumboArena*>(self)->take(size); }
  static void deallocate(void* self, void* ptr) { static_cast<GumboArena*>(self)->give(ptr); }

 private:
  static constexpr std::size_t kHeader = 16;  // keeps blocks 16-byte aligned
  static constexpr unsigned kClasses = 9;     // 16 .. 4096 bytes
  static constexpr std::size_t kChunk = std::size_t{1} << 20;
  static constexpr std::size_t kLarge = ~std::size_t{0};

  void* take(std::size_t size) {
    unsigned cls = 0;
    while (cls < kClasses && (std::size_t{16} << cls) < size) ++cls;
    if (cls == kClasses) {  // large: its own block, index stored in the header
      auto* block = static_cast<char*>(std::malloc(size + kHeader));
      if (block == nullptr) throw std::bad_alloc();
      large_.push_back(block);
      reinterpret_cast<std::size_t*>(block)[0] = kLarge;
      reinterpret_cast<std::size_t*>(block)[1] = large_.size() - 1;
      return block + kHeader;
    }
    char* block;
    if (free_[cls] != nullptr) {
      block = free_[cls];
      free_[cls] = *reinterpret_cast<char**>(block + kHeader);
    } else {
      std::size_t need = kHeader + (std::size_t{16} << cls);
      if (left_ < need) {
        auto* chunk = static_cast<char*>(std::malloc(kChunk));
        if (chunk == nullptr) throw std::bad_alloc();
        chunks_.push_back(chunk);
        next_ = chunk;
        left_ = kChunk;
      }
      block = next_;
      next_ += need;
      left_ -= need;
    }
    reinterpret_cast<std::size_t*>(block)[0] = cls;
    return block + kHeader;
  }

  void give(void* ptr) noexcept {
    if (ptr == nullptr) return;
    char* block = static_cast<char*>(ptr) - kHeader;
    std::size_t cls = reinterpret_cast<std::size_t*>(block)[0];
    if (cls == kLarge) {
      std::size_t index = reinterpret_cast<std::size_t*>(block)[1];
      large_[index] = nullptr;
      std::free(block);
      return;
    }
    *reinterpret_cast<char**>(block + kHeader) = free_[cls];
    free_[cls] = block;
  }

  std::vector<char*> chunks_;
  std::vector<void*> large_;
  char* free_[kClasses] = {};
  char* next_ = nullptr;
  std::size_t left_ = 0;
};

void enter_gumbo_element(const GumboNode* node, TreeVisitor& visitor) {
  const GumboElement& e = node->v.element;
  Tag tag = gumbo_tag(e);
  if (tag == Tag::td || tag == Tag::th)
    visitor.enter(tag, gumbo_attr(e, "colspan"), gumbo_attr(e, "rowspan"));
  else
    visitor.enter(tag, {}, {});
}

// ---------------------------------------------------------------------------
// libxml2

Tag xml_tag(const xmlNode* node) noexcept {
  const char* n = reinterpret_cast<const char*>(node->name);
  if (n == nullptr) return Tag::other;
  switch (n[0]) {
    case 't':
      if (std::strcmp(n, "table") == 0) return Tag::table;
      if (std::strcmp(n, "thead") == 0) return Tag::thead;
      if (std::strcmp(n, "tbody") == 0) return Tag::tbody;
      if (std::strcmp(n, "tfoot") == 0) return Tag::tfoot;
      if (std::strcmp(n, "tr") == 0) return Tag::tr;
      if (std::strcmp(n, "td") == 0) return Tag::td;
      if (std::strcmp(n, "th") == 0) return Tag::th;
      return Tag::other;
    default: return Tag::other;
  }
}

bool xml_raw_text_parent(const xmlNode* parent) noexcept {
  if (parent == nullptr || parent->type != XML_ELEMENT_NODE || parent->name == nullptr) return false;
  const char* n = reinterpret_cast<const char*>(parent->name);
  return std::strcmp(n, "script") == 0 || std::strcmp(n, "style") == 0;
}

// The value of attribute `name`, using `buffer` only when the value is
// split over several nodes.
std::string_view xml_attr(const xmlNode* node, const char* name, std::string& buffer) {
  for (const xmlAttr* a = node->properties; a != nullptr; a = a->next) {
    if (a->name == nullptr || std::strcmp(reinterpret_cast<const char*>(a->name), name) != 0) continue;
    const xmlNode* c = a->children;
    if (c == nullptr) return {};
    if (c->next == nullptr) return c->content ? std::string_view(reinterpret_cast<const char*>(c->content)) : "";
    buffer.clear();
    for (; c != nullptr; c = c->next)
      if (c->content) buffer += reinterpret_cast<const char*>(c->content);
    return buffer;
  }
  return {};
}

struct XmlDocFree {
  void operator()(xmlDoc* doc) const noexcept { xmlFreeDoc(doc); }
};

}  // namespace

std::size_t estimate_nesting_depth(std::string_view page) noexcept {
  const char* p = page.data();
  const std::size_t n = page.size();
  std::size_t depth = 0, deepest = 0, i = 0;
  bool no_more_gt = false;  // no ">" after this point: stop looking for one
  while (i < n) {
    const void* lt = std::memchr(p + i, '<', n - i);
    if (lt == nullptr) break;
    i = static_cast<std::size_t>(static_cast<const char*>(lt) - p);
    if (i + 1 < n && is_ascii_alpha(p[i + 1])) {
      const std::size_t name = i + 1;
      std::size_t j = name;
      while (j < n && p[j] != '>' && p[j] != '/' && p[j] != ' ' && p[j] != '\t' && p[j] != '\n' && p[j] != '\r' &&
             p[j] != '\f')
        ++j;
      const bool is_void = is_void_tag(p + name, j - name);
      bool self_closing = false;
      if (!no_more_gt) {
        const void* gt = std::memchr(p + j, '>', n - j);
        if (gt == nullptr) {
          no_more_gt = true;
        } else {
          std::size_t g = static_cast<std::size_t>(static_cast<const char*>(gt) - p);
          self_closing = p[g - 1] == '/';
          j = g + 1;  // the tag's attributes hold no tags
        }
      }
      if (!is_void && !self_closing && ++depth > deepest) deepest = depth;
      i = j;
    } else if (i + 2 < n && p[i + 1] == '/' && is_ascii_alpha(p[i + 2])) {
      if (depth > 0) --depth;
      i += 2;
    } else {
      ++i;
    }
  }
  return deepest;
}

bool walk_html5(std::string_view page, TreeVisitor& visitor) {
  if (page.size() > kMaxPageBytes) return false;
  if (estimate_nesting_depth(page) > kMaxHtml5Depth) return false;
  GumboArena arena;
  GumboOptions options = kGumboDefaultOptions;
  options.max_errors = 0;  // gumbo copies the open-element stack per error
  options.allocator = &GumboArena::allocate;
  options.deallocator = &GumboArena::deallocate;
  options.userdata = &arena;
  const GumboOutput* output = gumbo_parse_with_options(&options, page.data(), page.size());
  if (output == nullptr || output->document == nullptr) return false;

  struct Frame {
    const GumboNode* node;
    unsigned next;  // index of the next child to visit
  };
  std::vector<Frame> stack;
  stack.reserve(64);
  stack.push_back({output->document, 0});
  while (!stack.empty()) {
    Frame& f = stack.back();
    const GumboVector& children =
        f.node->type == GUMBO_NODE_DOCUMENT ? f.node->v.document.children : f.node->v.element.children;
    if (f.next == children.length) {
      if (f.node->type != GUMBO_NODE_DOCUMENT) visitor.leave(gumbo_tag(f.node->v.element));
      stack.pop_back();
      continue;
    }
    const auto* child = static_cast<const GumboNode*>(children.data[f.next++]);
    switch (child->type) {
      case GUMBO_NODE_ELEMENT:
      case GUMBO_NODE_TEMPLATE:
        enter_gumbo_element(child, visitor);
        stack.push_back({child, 0});
        break;
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_WHITESPACE:
      case GUMBO_NODE_CDATA:
        if (!gumbo_raw_text_parent(child->parent) && child->v.text.text != nullptr)
          visitor.text(child->v.text.text);
        break;
      default: break;  // comments, the document type
    }
  }
  return true;
}

bool walk_lenient(std::string_view page, TreeVisitor& visitor) {
  if (page.size() > kMaxPageBytes) return false;
  // No HTML_PARSE_HUGE: libxml2 keeps its depth and text-size limits.
  std::unique_ptr<xmlDoc, XmlDocFree> doc(
      htmlReadMemory(page.data(), static_cast<int>(page.size()), nullptr, "UTF-8",
                     HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET |
                         HTML_PARSE_IGNORE_ENC));
  if (!doc) return false;
  const xmlNode* top = reinterpret_cast<const xmlNode*>(doc.get());
  std::string colspan_buf, rowspan_buf;
  const xmlNode* node = doc->children;
  while (node != nullptr) {
    bool descend = false;
    switch (node->type) {
      case XML_ELEMENT_NODE: {
        Tag tag = xml_tag(node);
        if (tag == Tag::td || tag == Tag::th)
          visitor.enter(tag, xml_attr(node, "colspan", colspan_buf), xml_attr(node, "rowspan", rowspan_buf));
        else
          visitor.enter(tag, {}, {});
        if (node->children != nullptr)
          descend = true;
        else
          visitor.leave(tag);
        break;
      }
      case XML_TEXT_NODE:
      case XML_CDATA_SECTION_NODE:
        if (node->content != nullptr && !xml_raw_text_parent(node->parent))
          visitor.text(reinterpret_cast<const char*>(node->content));
        break;
      default: break;
    }
    if (descend) {
      node = node->children;
      continue;
    }
    while (node != nullptr && node->next == nullptr) {
      node = node->parent;
      if (node == nullptr || node == top) {
        node = nullptr;
        break;
      }
      visitor.leave(xml_tag(node));
    }
    if (node != nullptr) node = node->next;
  }
  return true;
}

}  // namespace tallyfold::engine::html
