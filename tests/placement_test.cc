// Placing the block into a page: markers, after the history table, before
// </body>, at the end; the ranking of tables; the charset declaration.
#include <gtest/gtest.h>

#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/charset.hpp"
#include "engine/errors.hpp"
#include "engine/merging.hpp"
#include "engine/paths.hpp"
#include "engine/placement.hpp"
#include "engine/standalone_page.hpp"
#include "engine/text.hpp"
#include "engine/text_codec.hpp"
#include "test_support.hpp"

namespace tallyfold::engine {
namespace {

using tallyfold::testing::fixture;

// The line feeds at both ends belong to the block, so the expected pages below depend on them:
// between two markers the section ends up with two line feeds on each side.
const std::string kBlock = "\n<section id=\"merged-section\">NEW</section>\n";
// The one spelling in which markers are written back. Whatever case or blanks the base used in its
// own markers, the expected pages hold this form.
const std::string kMarked = "<!-- MERGED_TABLE_START -->\n" + kBlock + "\n<!-- MERGED_TABLE_END -->";

// Gives a bare row; the caller supplies the table around it, or deliberately a broken one.
std::string statement_header() {
  // MT4's statement labels: 14 cells, 10 of them history labels.
  return "<tr><td>Ticket</td><td>Open Time</td><td>Type</td><td>Size</td><td>Item</td><td>Price</td>"
         "<td>S / L</td><td>T / P</td><td>Close Time</td><td>Price</td><td>Commission</td><td>Taxes</td>"
         "<td>Swap</td><td>Profit</td></tr>";
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// `text` with `what` replaced by `with`; "(not found)" without `what`.
std::string replaced(std::string text, const std::string& what, const std::string& with) {
  // Only the first occurrence is replaced. Without one, the odd return value can't equal a real
  // page, so a changed marker layout in the built-in page fails the comparison instead of passing
  // unnoticed.
  const std::size_t at = text.find(what);
  if (at == std::string::npos) return "(not found)";
  return text.replace(at, what.size(), with);
}

// The page a merge on its own writes, with an old block.
const std::string kBuiltInPage = build_standalone_page("<p>OLD</p>");

std::string elapsed_check(double seconds) { return "took " + std::to_string(seconds) + " s"; }

// Each base holds at least one complete region, and whole pages are compared, so text outside the
// regions must survive byte for byte.
TEST(PlacementMarkers, Cases) {
  struct Case {
    const char* name;
    std::string base, page;
  };
  // A region runs from a start marker to the first end marker after it. With start, a, start, b,
  // end, c, end, the first region swallows the second start and closes before c; the last end
  // marker then has no start and stays as ordinary text.
  const Case cases[] = {
      {"no blanks, lower-case end", "a<!--MERGED_TABLE_START-->old<b>x</b><!-- merged_table_end -->z",
       "a" + kMarked + "z"},
      {"two regions", "<!-- MERGED_TABLE_START -->1<!-- MERGED_TABLE_END -->mid<!--Merged_Table_Start-->2"
                      "<!--MERGED_TABLE_END-->",
       kMarked + "mid" + kMarked},
      {"a second start inside a region is old content",
       "<!--MERGED_TABLE_START-->a<!--MERGED_TABLE_START-->b<!--MERGED_TABLE_END-->c<!--MERGED_TABLE_END-->",
       kMarked + "c<!--MERGED_TABLE_END-->"},
      {"program white space inside the comments",
       "<!--\n\t\u3000MERGED_TABLE_START\u00a0 -->x<!--\r\nMERGED_TABLE_END\u2028-->", kMarked},
      {"end before start is not a region", "<!--MERGED_TABLE_END-->x<!--MERGED_TABLE_START-->y<!--MERGED_TABLE_END-->",
       "<!--MERGED_TABLE_END-->x" + kMarked},
      {"line feeds inside the region", "<!--MERGED_TABLE_START-->\n\nold\n<!--MERGED_TABLE_END-->", kMarked},
      {"start without end after an earlier region",
       "<!--MERGED_TABLE_START-->1<!--MERGED_TABLE_END--><!--MERGED_TABLE_START-->2", kMarked + "<!--MERGED_TABLE_START-->2"},
      {"the built-in page: its old block makes way", kBuiltInPage,
       replaced(kBuiltInPage, "<!-- MERGED_TABLE_START -->\n<p>OLD</p>\n<!-- MERGED_TABLE_END -->", kMarked)},
  };
  for (const Case& c : cases) {
    auto [page, method] = _inject_block_non_destructive(c.base, kBlock);
    EXPECT_EQ(method, "marker") << c.name;
    EXPECT_EQ(page, c.page) << c.name;
  }
}

// None of these bases has a table or a body end tag, so once the markers are refused only the end
// of the page is left: the base unchanged, a line feed, then the block.
TEST(PlacementMarkers, NotMarkers) {
  // The long s is a trap for Unicode case mapping, which turns it into a plain S. The last base
  // closes its start comment with one dash too few, so that comment runs on through the end
  // marker.
  const char* bases[] = {
      "<!--MERGED_TABLE_START-->x",                          // no end
      "<!--MERGED_TABLE_END-->x<!--MERGED_TABLE_START-->",   // end only before start
      "<!--MERGED_TABLE_\u017fTART-->x<!--MERGED_TABLE_END-->",  // long s: ASCII case only
      "<!--MERGED TABLE START-->x<!--MERGED TABLE END-->",
      "<!-- MERGED_TABLE_START x --><!-- MERGED_TABLE_END -->",
      "<!--MERGED_TABLE_START->x<!--MERGED_TABLE_END-->",
  };
  for (const char* base : bases) {
    auto [page, method] = _inject_block_non_destructive(base, kBlock);
    EXPECT_EQ(method, "append") << base;
    EXPECT_EQ(page, std::string(base) + "\n" + kBlock) << base;
  }
}

// Goes through all three ways of placing, since each could treat the block as a replacement
// pattern in its own right.
TEST(Placement, BlockTextIsInsertedLiterally) {
  // Holds group references and escapes in the styles of several regex replacement syntaxes; any
  // expansion would change or drop characters.
  const std::string block = "\n<section>$1 $& $$ \\1 \\g<0> \\n \\\\ ${x}</section>\n";
  auto [marked, m1] = _inject_block_non_destructive("<!--MERGED_TABLE_START--><!--MERGED_TABLE_END-->", block);
  EXPECT_EQ(m1, "marker");
  EXPECT_EQ(marked, "<!-- MERGED_TABLE_START -->\n" + block + "\n<!-- MERGED_TABLE_END -->");
  auto [before_body, m2] = _inject_block_non_destructive("<p>x</p></body>", block);
  EXPECT_EQ(m2, "append");
  EXPECT_EQ(before_body, "<p>x</p>" + block + "</body>");
  auto [after, m3] = _inject_block_non_destructive("<table>" + statement_header() + "</table><p>end</p>", block);
  EXPECT_EQ(m3, "after_history");
  EXPECT_NE(after.find("</table>" + block), std::string::npos) << after;
}

TEST(Placement, AfterTheHistoryTable) {
  const std::string base =
      "<html><head><title>Statement</title></head><body>"
      "<table id=\"summary\"><tr><td>Account</td><td>Name</td></tr></table>"
      "<table id=\"trades\">" + statement_header() +
      "<tr><td>1</td><td>2020.01.01 00:00</td></tr></table>"
      "<p>Closed P/L: 5 &amp; more</p></body></html>";
  auto [page, method] = _inject_block_non_destructive(base, kBlock);
  EXPECT_EQ(method, "after_history");
  // Searching from the id of the trades table skips the end tag of the summary table, which comes
  // earlier in the page.
  std::size_t table_end = page.find("</table>", page.find("id=\"trades\""));
  ASSERT_NE(table_end, std::string::npos);
  // 8 is the length of the table end tag, so the block must start directly behind it.
  EXPECT_EQ(page.find(kBlock), table_end + 8) << page;
  EXPECT_NE(page.find("<p>Closed P/L: 5 &amp; more</p></body></html>"), std::string::npos) << page;
  // libxml2 can supply a default doctype when it parses a page that has none; the result must not
  // gain one.
  EXPECT_EQ(page.find("<!DOCTYPE"), std::string::npos);
  EXPECT_EQ(page.find("MERGED_TABLE"), std::string::npos);  // only marker ways write markers
}

TEST(Placement, AfterHistoryKeepsTheRestOfARealPage) {
  TALLYFOLD_REQUIRE_FIXTURES();
  // A CP932 tester report: a settings table, then the trade table whose
  // label row holds "損益".
  const std::string base = _read_text_safely(fixture("tester_ja_cp932_usdjpy_m5_36trades_b1367_titanfx_lf.htm"));
  auto [page, method] = _inject_block_non_destructive(base, kBlock);
  EXPECT_EQ(method, "after_history");
  std::size_t at = page.find(kBlock);
  ASSERT_NE(at, std::string::npos);
  // The first and the last occurrence coincide, so the block went in exactly once.
  EXPECT_EQ(at, page.rfind(kBlock));
  EXPECT_EQ(page.rfind("</table>", at), at - 8);
  // A missing text would give npos, which is larger than any position, so this also fails if the
  // settings table is lost.
  EXPECT_LT(page.find("通貨ペア"), at);           // the settings table stays before it
  EXPECT_EQ(count_of(page.substr(0, at), ">close<"), 36u);  // so do all trade lines
  XmlDocument doc = parse_html_utf8(base);
  ASSERT_TRUE(doc);
  // Just one table qualifies, so the place found above doesn't hang on how several candidates
  // would be ranked.
  EXPECT_EQ(_find_history_table_soup_candidates(doc.get()).size(), 1u);
}

TEST(Placement, BeforeTheLastBodyEndOrAtTheEnd) {
  struct Case {
    std::string base, page;
  };
  // The last body end tag counts, in any letter case, and keeps its spelling. The block goes in
  // front of it without an extra line feed; only at the end of the page is one added, even when
  // the page is empty. A longer tag name that merely begins with body is no match.
  const Case cases[] = {
      {"<p>no table</p></BODY></html>", "<p>no table</p>" + kBlock + "</BODY></html>"},
      {"<p>a</p></body><p>b</p></Body>x", "<p>a</p></body><p>b</p>" + kBlock + "</Body>x"},
      {"<p>x</p>", "<p>x</p>\n" + kBlock},
      {"", "\n" + kBlock},
      {"</bodyx>", "</bodyx>\n" + kBlock},
      // A table that doesn't qualify (no label, under 100 rows).
      {"<table><tr><td>a</td></tr></table></body>", "<table><tr><td>a</td></tr></table>" + kBlock + "</body>"},
  };
  for (const Case& c : cases) {
    auto [page, method] = _inject_block_non_destructive(c.base, kBlock);
    EXPECT_EQ(method, "append") << c.base;
    EXPECT_EQ(page, c.page) << c.base;
  }
}

TEST(Placement, HostileBasesArePlacedByTheNextWay) {
  std::string deep;  // beyond libxml2's nesting limit: its tree would miss the rest
  for (int i = 0; i < 400; ++i) deep += "<div>";
  const std::string tail = "<p>tail</p></body>";
  const std::string bases[] = {
      "<table>" + statement_header() + "</table>" + deep + tail,
      "<table" + statement_header() + "<<</td></tr></table><p><b></i></body>",
      std::string("<table>") + statement_header() + "</table>\0<p>nul</p></body>" + std::string(1, '\0'),
      "<!--MERGED_TABLE_START-->" + deep + "<table>" + statement_header(),
      "<!--",
      "<",
      "</",
      "\xEF\xBB\xBF",
  };
  for (const std::string& base : bases) {
    auto [page, method] = _inject_block_non_destructive(base, kBlock);
    // The section itself must survive whichever way was taken; the block with its surrounding line
    // feeds is required only for "append".
    EXPECT_NE(page.find("<section id=\"merged-section\">NEW</section>"), std::string::npos) << base;
    if (method == "append") {
      EXPECT_NE(page.find(kBlock), std::string::npos);
    }
  }
  // The first base does hold a table with enough labels, yet the nesting behind it rules out
  // placing by the tree. The block goes before the body end tag instead, and all 400 open tags
  // stay in the page.
  auto [page, method] = _inject_block_non_destructive(bases[0], kBlock);
  EXPECT_EQ(method, "append");
  EXPECT_EQ(page, "<table>" + statement_header() + "</table>" + deep + "<p>tail</p>" + kBlock + "</body>");
}

// Each input repeats an opening that a careless scanner would follow to the end of the text every
// time, making the work grow with the square of the length.
TEST(Placement, ScannersAreLinear) {
  std::string pairs;
  for (int i = 0; i < 10000; ++i) pairs += "<!-- MERGED_TABLE_START -->old<!-- MERGED_TABLE_END -->\n";
  // 100000 starts and no end: looking for the end afresh from each start would read the remaining
  // megabytes 100000 times.
  std::string starts;
  for (int i = 0; i < 100000; ++i) starts += "<!-- MERGED_TABLE_START -->";
  // Every group of four characters becomes a comment opening, 500000 in all, and none is ever
  // closed. The replacement has the same length, so the size stays as it is.
  std::string comments(2000000, '<');
  for (std::size_t i = 0; i < comments.size(); i += 4) comments.replace(i, 4, "<!--");
  // The single closing bracket at the very end is the only one, so every tag opened before it
  // stays unfinished until there.
  std::string metas;
  for (int i = 0; i < 100000; ++i) metas += "<meta <head <html ";
  metas += ">";

  // The clock starts after the inputs are built, so only the scanners are timed.
  auto start = std::chrono::steady_clock::now();
  auto [page, method] = _inject_block_non_destructive(pairs, kBlock);
  EXPECT_EQ(method, "marker");
  std::size_t regions = 0;
  // "NEW" occurs once in the block and nowhere in the input, so its count is the number of regions
  // replaced.
  for (std::size_t p = page.find("NEW"); p != std::string::npos; p = page.find("NEW", p + 1)) ++regions;
  EXPECT_EQ(regions, 10000u);
  EXPECT_EQ(_inject_block_non_destructive(starts, kBlock).second, "append");
  EXPECT_EQ(_inject_block_non_destructive(comments, kBlock).second, "append");
  // 22 is the length of the charset declaration spelled out in the next check: exactly one is
  // added.
  EXPECT_EQ(declare_utf8_charset(metas).size(), metas.size() + 22);
  EXPECT_EQ(declare_utf8_charset(comments), "<meta charset=\"utf-8\">" + comments);
  double seconds = testing::seconds_since(start);
  EXPECT_LT(seconds, 5.0 * testing::kSlowdown) << elapsed_check(seconds);
}

// ---------------------------------------------------------------------------
// Ranking

std::vector<std::string> ranked_ids(const std::string& page) {
  XmlDocument doc = parse_html_utf8(page);
  std::vector<std::string> ids;
  // Keeps a failed parse apart from a page without candidates, which gives an empty list and is a
  // valid expectation below.
  if (!doc) return {"(no tree)"};
  for (xmlNode* table : _find_history_table_soup_candidates(doc.get())) {
    // xmlGetProp returns a copy that the caller must free, or null without the attribute. The text
    // is copied into the list before the release.
    xmlChar* id = xmlGetProp(table, reinterpret_cast<const xmlChar*>("id"));
    ids.push_back(id ? reinterpret_cast<const char*>(id) : "?");
    xmlFree(id);
  }
  return ids;
}

// The cell text is no label, so these rows can influence the ranking by their number alone.
std::string rows(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += "<tr><td>x</td></tr>";
  return out;
}

TEST(PlacementRanking, Cases) {
  struct Case {
    const char* name;
    std::string page;
    std::vector<std::string> ids;
  };
  // In the tie case all three tables have one label; b and c have two rows against one in a, and b
  // precedes c in the page, hence b, c, a. In the thead case the labels in the first row of a are
  // ignored, so a drops out altogether. In the nested case the outer table counts the inner row as
  // well, two rows against one, and ranks first.
  const Case cases[] = {
      {"labels in the first row, trimmed and lower-cased",
       "<table id=a><tr><th> TICKET </th><th>\n profit</th></tr></table>", {"a"}},
      {"pieces joined with nothing between them",
       "<table id=a><tr><td>Ti<b>cket</b></td></tr></table><table id=b><tr><td>Open <b>Time</b></td></tr></table>",
       {"a"}},
      {"Unicode lower-casing (KELVIN SIGN)", "<table id=a><tr><td>TIC\u212aET</td></tr></table>", {"a"}},
      {"Japanese labels", "<table id=a><tr><td>チケット</td><td>損益</td><td>銘柄</td></tr></table>", {"a"}},
      {"thead wins over the first row",
       "<table id=a><tr><td>ticket</td><td>profit</td></tr><thead><tr><td>x</td></tr></thead></table>"
       "<table id=b><thead><tr><td>item</td></tr></thead></table>",
       {"b"}},
      {"a repeated label counts twice",
       "<table id=a><tr><td>item</td></tr></table><table id=b><tr><td>price</td><td>swap</td><td>swap</td></tr></table>",
       {"b", "a"}},
      {"100 rows qualify without labels, 99 don't",
       "<table id=a>" + rows(99) + "</table><table id=b>" + rows(100) + "</table>", {"b"}},
      {"row bonus capped at 3", "<table id=a>" + rows(1000) + "</table><table id=b><tr><td>ticket</td><td>item</td>"
       "<td>type</td><td>size</td></tr></table>",
       {"b", "a"}},
      {"equal score: more rows first, then document order",
       "<table id=a><tr><td>ticket</td></tr></table><table id=b><tr><td>ticket</td></tr><tr><td>1</td></tr></table>"
       "<table id=c><tr><td>profit</td></tr><tr><td>1</td></tr></table>",
       {"b", "c", "a"}},
      {"nested tables: rows and header cells at any depth count for the outer one",
       "<table id=outer><tr><td><table id=inner><tr><td>ticket</td></tr></table></td></tr></table>",
       {"outer", "inner"}},
      {"script text is not a label", "<table id=a><tr><td><script>ticket</script></td></tr></table>", {}},
  };
  // Comparing the whole list checks the order and also that tables which don't qualify are left
  // out.
  for (const Case& c : cases) EXPECT_EQ(ranked_ids(c.page), c.ids) << c.name;
}

}  // namespace
}  // namespace tallyfold::engine
