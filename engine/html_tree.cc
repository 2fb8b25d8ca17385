// The two parser walks behind engine/html_tree.hpp (the scan that decides
// whether a page is given to them is page_shape.cc).
#include "engine/html_tree.hpp"

#include <gumbo.h>
#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/large_block.hpp"
#include "engine/text.hpp"

namespace tallyfold::engine::html {

namespace {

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
// (powers of two, reused when gumbo frees them) cut from chunks taken
// straight from the system where it can, large ones from malloc; the whole tree goes at
// once when the arena goes, so freeing it costs neither a walk over the tree
// nor gumbo's recursion. The chunks go back to the system with the arena:
// from the heap, a tree of gigabytes would stay with the process as free
// heap that what comes next (another parser's tree) can't all reuse.
//
// gumbo is C: it never checks what its allocator returns, and no C++
// exception may pass through it. Out of memory, the allocator leaves gumbo
// at once by longjmp back to parse() (gumbo's frames hold nothing to
// destroy; the arena owns every block gumbo had), which throws
// std::bad_alloc from there.
class GumboArena {
 public:
  GumboArena() = default;
  GumboArena(const GumboArena&) = delete;
  GumboArena& operator=(const GumboArena&) = delete;
  ~GumboArena() {
    for (const Chunk& c : chunks_) release(c);
    for (void* b : large_) std::free(b);
  }

  /// gumbo_parse_with_options() with this arena as its allocator; throws
  /// std::bad_alloc when memory runs out.
  const GumboOutput* parse(GumboOptions options, std::string_view input) {
    options.allocator = &GumboArena::allocate;
    options.deallocator = &GumboArena::deallocate;
    options.userdata = this;
    if (setjmp(out_of_memory_) != 0) throw std::bad_alloc();
    return gumbo_parse_with_options(&options, input.data(), input.size());
  }

 private:
  // Not noexcept: where longjmp unwinds (Windows x64), a noexcept frame on
  // the way would end the program.
  static void* allocate(void* self, std::size_t size) {
    auto* arena = static_cast<GumboArena*>(self);
    void* block = arena->take(size);
    if (block == nullptr) std::longjmp(arena->out_of_memory_, 1);
    return block;
  }
  static void deallocate(void* self, void* ptr) noexcept { static_cast<GumboArena*>(self)->give(ptr); }

  static constexpr std::size_t kHeader = 16;  // keeps blocks 16-byte aligned
  static constexpr unsigned kClasses = 9;     // 16 .. 4096 bytes
  static constexpr std::size_t kChunk = std::size_t{1} << 20;
  static constexpr std::size_t kLarge = ~std::size_t{0};

  // A block of `size` bytes; nullptr when memory runs out.
  void* take(std::size_t size) noexcept {
    unsigned cls = 0;
    while (cls < kClasses && (std::size_t{16} << cls) < size) ++cls;
    if (cls == kClasses) {  // large: its own block, index stored in the header
      auto* block = static_cast<char*>(std::malloc(size + kHeader));
      if (block == nullptr || !keep(large_, block)) {
        std::free(block);
        return nullptr;
      }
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
        Chunk chunk;
        chunk.block = system_memory::take(kChunk, chunk.length);
        if (chunk.block == nullptr) {
          // The system has no room for a whole mapping (a limit on the
          // address space, say); the heap may still have a free megabyte.
          chunk.block = static_cast<char*>(std::malloc(kChunk));
          chunk.length = 0;
          if (chunk.block == nullptr) return nullptr;
        }
        if (!keep(chunks_, chunk)) {
          release(chunk);
          return nullptr;
        }
        next_ = chunk.block;
        left_ = chunk.length == 0 ? kChunk : chunk.length;
      }
      block = next_;
      next_ += need;
      left_ -= need;
    }
    reinterpret_cast<std::size_t*>(block)[0] = cls;
    return block + kHeader;
  }

  template <class Blocks, class Block>
  static bool keep(Blocks& blocks, Block block) noexcept {
    try {
      blocks.push_back(block);
      return true;
    } catch (...) {
      return false;
    }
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

  std::jmp_buf out_of_memory_;
  struct Chunk {
    char* block = nullptr;
    std::size_t length = 0;  // as the system gave it; 0: from the heap
  };
  static void release(const Chunk& c) noexcept {
    if (c.length == 0) {
      std::free(c.block);
    } else {
      system_memory::give_back(c.block, c.length);
    }
  }
  std::vector<Chunk> chunks_;
  std::vector<void*> large_;
  char* free_[kClasses] = {};
  char* next_ = nullptr;
  std::size_t left_ = 0;
};

// gumbo follows an old draft of the parsing standard and turns control
// characters (U+0001..U+0008, U+000B, U+000E..U+001F, U+007F..U+009F) and
// noncharacters (U+FDD0..U+FDEF, U+xFFFE, U+xFFFF) of the input into
// U+FFFD; the current standard keeps them. A page holding any is parsed
// with each swapped for a private-use code point the page doesn't use, and
// the texts handed on are swapped back.
class KeptCharacters {
 public:
  /// Prepares `page`; parse() then gives the text gumbo should see.
  explicit KeptCharacters(std::string_view page) : page_(page) {
    if (!needs_swap(page)) return;
    std::uint32_t block = free_block(page);
    if (block == 0) return;  // every candidate block in use: leave the page as it is
    base_ = block;
    swapped_.reserve(page.size() + page.size() / 8);
    const auto* p = reinterpret_cast<const unsigned char*>(page.data());
    const std::size_t n = page.size();
    for (std::size_t i = 0; i < n;) {
      std::size_t len = 0;
      char32_t c = decode(p, n, i, len);
      int k = len == 0 ? -1 : slot_of(c);
      if (k < 0) {
        std::size_t step = len == 0 ? 1 : len;
        swapped_.append(page.data() + i, step);
        i += step;
      } else {
        put(swapped_, base_ + static_cast<char32_t>(k));
        i += len;
      }
    }
  }

  std::string_view parse() const noexcept { return base_ == 0 ? page_ : std::string_view(swapped_); }

  /// `text` from the parse with the original characters back; may use
  /// `scratch`.
  std::string_view restore(std::string_view text, std::string& scratch) const {
    if (base_ == 0 || text.find('\xF3') == std::string_view::npos) return text;
    scratch.clear();
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t i = 0; i < text.size();) {
      std::size_t len = 0;
      char32_t c = decode(p, text.size(), i, len);
      if (len == 4 && c >= base_ && c < base_ + kSlots) {
        put(scratch, original(static_cast<int>(c - base_)));
      } else {
        std::size_t step = len == 0 ? 1 : len;
        scratch.append(text.data() + i, step);
      }
      i += len == 0 ? 1 : len;
    }
    return scratch;
  }

 private:
  static constexpr int kSlots = 27 + 33 + 32 + 34;

  // The slot of a character gumbo would replace, or -1.
  static int slot_of(char32_t c) noexcept {
    if (c >= 0x01 && c <= 0x08) return static_cast<int>(c - 0x01);             // 0..7
    if (c == 0x0B) return 8;                                                  // 8
    if (c >= 0x0E && c <= 0x1F) return static_cast<int>(9 + c - 0x0E);        // 9..26
    if (c >= 0x7F && c <= 0x9F) return static_cast<int>(27 + c - 0x7F);       // 27..59
    if (c >= 0xFDD0 && c <= 0xFDEF) return static_cast<int>(60 + c - 0xFDD0);  // 60..91
    if ((c & 0xFFFE) == 0xFFFE && c <= 0x10FFFF) return static_cast<int>(92 + 2 * (c >> 16) + (c & 1));
    return -1;
  }

  static char32_t original(int k) noexcept {
    if (k < 8) return static_cast<char32_t>(0x01 + k);
    if (k == 8) return 0x0B;
    if (k < 27) return static_cast<char32_t>(0x0E + k - 9);
    if (k < 60) return static_cast<char32_t>(0x7F + k - 27);
    if (k < 92) return static_cast<char32_t>(0xFDD0 + k - 60);
    int j = k - 92;
    return (static_cast<char32_t>(j / 2) << 16) | 0xFFFE | static_cast<char32_t>(j % 2);
  }

  // Decodes a well-formed UTF-8 sequence at p[i] into its code point and
  // length; len = 0 for a byte that starts none.
  static char32_t decode(const unsigned char* p, std::size_t n, std::size_t i, std::size_t& len) noexcept {
    unsigned char b = p[i];
    if (b < 0x80) {
      len = 1;
      return b;
    }
    std::size_t need = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
    if (need == 0 || n - i < need) {
      len = 0;
      return 0;
    }
    char32_t c = b & (0x7F >> need);
    for (std::size_t k = 1; k < need; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) {
        len = 0;
        return 0;
      }
      c = (c << 6) | (p[i + k] & 0x3F);
    }
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kMin[need] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      len = 0;
      return 0;
    }
    len = need;
    return c;
  }

  static void put(std::string& out, char32_t c) {
    char buf[4];
    std::size_t n;
    if (c < 0x80) {
      buf[0] = static_cast<char>(c);
      n = 1;
    } else if (c < 0x800) {
      buf[0] = static_cast<char>(0xC0 | (c >> 6));
      buf[1] = static_cast<char>(0x80 | (c & 0x3F));
      n = 2;
    } else if (c < 0x10000) {
      buf[0] = static_cast<char>(0xE0 | (c >> 12));
      buf[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      buf[2] = static_cast<char>(0x80 | (c & 0x3F));
      n = 3;
    } else {
      buf[0] = static_cast<char>(0xF0 | (c >> 18));
      buf[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      buf[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      buf[3] = static_cast<char>(0x80 | (c & 0x3F));
      n = 4;
    }
    out.append(buf, n);
  }

  // A quick look for bytes that can begin such a character.
  static bool needs_swap(std::string_view page) noexcept {
    for (char ch : page) {
      auto b = static_cast<unsigned char>(ch);
      if (b < 0x20 ? (b != 0 && b != '\t' && b != '\n' && b != '\f' && b != '\r') : b == 0x7F || b == 0xC2 || b >= 0xEF)
        return true;
    }
    return false;
  }

  // The first 256-code-point block of plane 15 that the page doesn't use,
  // or 0.
  static std::uint32_t free_block(std::string_view page) noexcept {
    std::vector<bool> used(255);
    const auto* p = reinterpret_cast<const unsigned char*>(page.data());
    for (std::size_t i = 0; i + 3 < page.size(); ++i) {
      if (p[i] != 0xF3 || p[i + 1] < 0xB0) continue;  // U+F0000..U+FFFFF
      std::uint32_t c = ((p[i + 1] & 0x3Fu) << 12) | ((p[i + 2] & 0x3Fu) << 6) | (p[i + 3] & 0x3Fu);
      std::uint32_t block = (c & 0xFFFF) >> 8;
      if (block < used.size()) used[block] = true;
    }
    for (std::uint32_t b = 0; b < used.size(); ++b)
      if (!used[b]) return 0xF0000 + (b << 8);
    return 0;
  }

  std::string_view page_;
  std::string swapped_;
  char32_t base_ = 0;
};

void enter_gumbo_element(const GumboNode* node, TreeVisitor& visitor, const KeptCharacters& kept,
                         std::string& colspan, std::string& rowspan) {
  const GumboElement& e = node->v.element;
  Tag tag = gumbo_tag(e);
  if (tag == Tag::td || tag == Tag::th)
    visitor.enter(tag, kept.restore(gumbo_attr(e, "colspan"), colspan), kept.restore(gumbo_attr(e, "rowspan"), rowspan));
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

bool html5_takes(std::string_view page, const PageShape& shape) noexcept {
  return page.size() <= kMaxPageBytes && shape.depth <= kMaxHtml5Depth &&
         shape.attribute_pairs <= attribute_pair_limit(page.size());
}

namespace {

bool parse_and_walk_html5(std::string_view page, TreeVisitor& visitor) {
  const KeptCharacters kept(page);
  const std::string_view input = kept.parse();
  std::string colspan, rowspan, text;
  GumboArena arena;
  GumboOptions options = kGumboDefaultOptions;
  options.max_errors = 0;  // gumbo copies the open-element stack per error
  const GumboOutput* output = arena.parse(options, input);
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
        enter_gumbo_element(child, visitor, kept, colspan, rowspan);
        stack.push_back({child, 0});
        break;
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_WHITESPACE:
      case GUMBO_NODE_CDATA:
        if (!gumbo_raw_text_parent(child->parent) && child->v.text.text != nullptr)
          visitor.text(kept.restore(child->v.text.text, text));
        break;
      default: break;  // comments, the document type
    }
  }
  return true;
}

}  // namespace

bool walk_html5_parser(std::string_view page, const PageShape& shape, TreeVisitor& visitor) {
  return html5_takes(page, shape) && parse_and_walk_html5(page, visitor);
}

bool walk_lenient(std::string_view page, const PageShape& shape, TreeVisitor& visitor) {
  if (page.size() > kMaxPageBytes) return false;
  if (shape.named_attribute_pairs > attribute_pair_limit(page.size())) return false;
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
