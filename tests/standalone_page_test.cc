// The built-in page of the standalone report (standalone_page.hpp), parsed
// as a browser parses it (gumbo, HTML5): what its head tells the browser
// (UTF-8, a policy that lets only the page's own styles apply), the block
// once between the markers exactly as given, and the page as the engine
// writes it, line ends and all, taking the next block in place of the old.
#include "engine/standalone_page.hpp"

#include <gtest/gtest.h>

#include <gumbo.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/placement.hpp"
#include "engine/text.hpp"
#include "engine/text_codec.hpp"
#include "test_support.hpp"

namespace tallyfold::engine {
namespace {

constexpr std::string_view kStart = "<!-- MERGED_TABLE_START -->";
constexpr std::string_view kEnd = "<!-- MERGED_TABLE_END -->";

// A block as the renderer writes it: a report's texts escaped, characters a
// replacement pattern or a format string would take, Japanese.
const std::string kBlock =
    "\n<section id=\"merged-section\"><h2>合算</h2><p "
    "title=\"&quot;&gt;\">&lt;script&gt;alert(1)&lt;/script&gt; "
    "&amp;amp; &#60; $1 $&amp; \\1 %s {}</p></section>\n";

std::size_t count_of(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t p = text.find(what); p != std::string_view::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// One element of the page's head: its name, its attributes as parsed, and
// where its start tag ends in the page's bytes.
struct HeadElement {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::size_t tag_end = 0;

  // The value of attribute `name`, or nothing when it has none.
  const std::string* attribute(std::string_view wanted) const {
    for (const auto& [n, v] : attributes)
      if (n == wanted) return &v;
    return nullptr;
  }
};

// What a browser's parse of the page holds.
struct ParsedPage {
  bool standards_mode = false;             // the doctype keeps quirks mode off
  std::vector<HeadElement> head;           // the head's elements, in order
  std::vector<std::string> elements;       // every element's name, in order
  std::vector<std::string> body_comments;  // the comments directly in the body
};

std::string name_of(const GumboNode* node) { return gumbo_normalized_tagname(node->v.element.tag); }

void list_elements(const GumboNode* node, std::vector<std::string>& out) {
  if (node->type != GUMBO_NODE_ELEMENT) return;
  out.push_back(node->v.element.tag == GUMBO_TAG_UNKNOWN ? "(unknown)" : name_of(node));
  const GumboVector& children = node->v.element.children;
  for (unsigned i = 0; i < children.length; ++i)
    list_elements(static_cast<const GumboNode*>(children.data[i]), out);
}

ParsedPage parse(const std::string& page) {
  GumboOutput* out = gumbo_parse_with_options(&kGumboDefaultOptions, page.data(), page.size());
  ParsedPage parsed;
  parsed.standards_mode = out->document->v.document.doc_type_quirks_mode == GUMBO_DOCTYPE_NO_QUIRKS;
  list_elements(out->root, parsed.elements);
  const GumboVector& sections = out->root->v.element.children;
  for (unsigned i = 0; i < sections.length; ++i) {
    const auto* section = static_cast<const GumboNode*>(sections.data[i]);
    if (section->type != GUMBO_NODE_ELEMENT) continue;
    const GumboVector& children = section->v.element.children;
    for (unsigned k = 0; k < children.length; ++k) {
      const auto* child = static_cast<const GumboNode*>(children.data[k]);
      if (section->v.element.tag == GUMBO_TAG_BODY && child->type == GUMBO_NODE_COMMENT)
        parsed.body_comments.emplace_back(child->v.text.text);
      if (section->v.element.tag != GUMBO_TAG_HEAD || child->type != GUMBO_NODE_ELEMENT) continue;
      const GumboElement& e = child->v.element;
      HeadElement& h = parsed.head.emplace_back();
      h.name = name_of(child);
      for (unsigned a = 0; a < e.attributes.length; ++a) {
        const auto* attribute = static_cast<const GumboAttribute*>(e.attributes.data[a]);
        h.attributes.emplace_back(attribute->name, attribute->value);
      }
      h.tag_end = static_cast<std::size_t>(e.original_tag.data - page.data()) + e.original_tag.length;
    }
  }
  gumbo_destroy_output(&kGumboDefaultOptions, out);
  return parsed;
}

TEST(StandalonePage, HeadTellsTheBrowserUtf8AndAPolicyOfItsOwnStylesOnly) {
  const std::string page = build_standalone_page(kBlock);
  const ParsedPage parsed = parse(page);
  EXPECT_TRUE(parsed.standards_mode);
  ASSERT_GE(parsed.head.size(), 2u);
  // The charset first, within the 1024 bytes a browser looks at before it
  // decodes anything.
  const HeadElement& charset = parsed.head[0];
  EXPECT_EQ(charset.name, "meta");
  ASSERT_NE(charset.attribute("charset"), nullptr);
  EXPECT_TRUE(equals_ascii_ci(*charset.attribute("charset"), "utf-8"));
  EXPECT_LE(charset.tag_end, 1024u);
  // One policy, before the styles it governs: nothing may be fetched, no
  // script runs, only inline styles apply.
  std::size_t policies = 0, policy_at = parsed.head.size(), first_style = parsed.head.size();
  for (std::size_t i = 0; i < parsed.head.size(); ++i) {
    const HeadElement& e = parsed.head[i];
    if (e.name == "style" && first_style == parsed.head.size()) first_style = i;
    if (e.name == "meta" && e.attribute("charset") != nullptr && i != 0) ADD_FAILURE() << "a second charset";
    const std::string* equiv = e.attribute("http-equiv");
    if (e.name != "meta" || equiv == nullptr || !equals_ascii_ci(*equiv, "content-security-policy")) continue;
    ++policies;
    policy_at = i;
    ASSERT_NE(e.attribute("content"), nullptr);
    EXPECT_EQ(*e.attribute("content"), "default-src 'none'; style-src 'unsafe-inline'");
  }
  EXPECT_EQ(policies, 1u);
  ASSERT_LT(first_style, parsed.head.size()) << "the page has no styles";
  EXPECT_LT(policy_at, first_style);
  // Nothing that loads or runs: the page stands alone.
  for (const std::string& name : parsed.elements)
    for (const char* banned : {"script", "link", "base", "img", "iframe", "object", "embed", "(unknown)"})
      EXPECT_NE(name, banned);
}

TEST(StandalonePage, TheBlockStandsOnceBetweenTheMarkersAsGiven) {
  const std::string empty = build_standalone_page("");
  const struct {
    const char* what;
    std::string block;
  } cases[] = {
      {"report texts escaped by the renderer", kBlock},
      {"no block", ""},
      {"a block with line ends of its own", "<p>a</p>\r\n<p>b</p>\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string page = build_standalone_page(c.block);
    ASSERT_EQ(count_of(page, kStart), 1u);
    ASSERT_EQ(count_of(page, kEnd), 1u);
    const std::size_t inside = page.find(kStart) + kStart.size(), end = page.find(kEnd);
    ASSERT_LT(inside, end);
    // The block as it was given: escaped text is neither decoded nor
    // escaped again, and nothing but a line end stands around it.
    EXPECT_EQ(page.substr(inside, end - inside), "\n" + c.block + "\n");
    // The rest of the page is the same whatever the block.
    EXPECT_EQ(page.substr(0, inside), empty.substr(0, inside));
    EXPECT_EQ(page.substr(end), empty.substr(empty.find(kEnd)));
    // The markers are comments of the body, where the next merge finds them.
    EXPECT_EQ(parse(page).body_comments,
              (std::vector<std::string>{" MERGED_TABLE_START ", " MERGED_TABLE_END "}));
  }
  EXPECT_EQ(build_standalone_page(kBlock).find("<script"), std::string::npos);
}

// The page as written ends its lines as the platform's pages do; read back
// and merged into again, twice, it holds the newest block alone.
TEST(StandalonePage, WrittenPageTakesTheNextBlockInPlaceOfTheOld) {
  testing::TempDir dir;
  const std::string path = dir.file("merged.html");
  std::string page = build_standalone_page("<p>OLD</p>");
  _write_text_utf8(path, page);
  const std::string bytes = testing::read_bytes(path);
  EXPECT_EQ(bytes.rfind("<!DOCTYPE html>" + testing::kPageLineEnd, 0), 0u);  // no byte-order mark first
  EXPECT_EQ(count_of(bytes, testing::kPageLineEnd), count_of(bytes, "\n"));
  EXPECT_EQ(testing::read_page(path), page);

  for (const char* next : {"<p>NEW 1</p>", "<p>NEW 2</p>"}) {
    SCOPED_TRACE(next);
    auto [merged, method] = _inject_block_non_destructive(_read_text_safely(path), next);
    EXPECT_EQ(method, "marker");
    EXPECT_EQ(count_of(merged, "<p>"), 1u);
    EXPECT_EQ(count_of(merged, next), 1u);
    EXPECT_EQ(count_of(merged, kStart), 1u);
    EXPECT_EQ(count_of(merged, kEnd), 1u);
    _write_text_utf8(path, merged);
    EXPECT_EQ(count_of(testing::read_bytes(path), testing::kPageLineEnd),
              count_of(testing::read_bytes(path), "\n"));
  }
}

}  // namespace
}  // namespace tallyfold::engine
