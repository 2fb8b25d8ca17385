// The plain walk against gumbo's parse of the same pages: wherever the walk
// takes a page, the readers must see what they see of the parse.
#include "engine/plain_html.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/text_codec.hpp"
#include "tests/html_events.hpp"
#include "tests/test_support.hpp"

namespace tallyfold::engine {
namespace {

using testing::HtmlEvents;

std::string plain_events(std::string_view page, bool& taken) {
  HtmlEvents events;
  taken = html::walk_plain(page, events);
  return events.take();
}

std::string parser_events(std::string_view page) {
  HtmlEvents events;
  EXPECT_TRUE(html::walk_html5_parser(page, html::scan_page_shape(page), events)) << page;
  return events.take();
}

TEST(PlainHtml, EveryRealReportIsPlainAndWalksAsTheParserReadsIt) {
  TALLYFOLD_REQUIRE_FIXTURES();
  int reports = 0;
  for (const auto& entry : std::filesystem::directory_iterator(testing::fixtures_dir())) {
    if (entry.path().extension() == ".md") continue;
    ++reports;
    const std::string page = _read_text_safely(testing::utf8(entry.path()));
    bool taken = false;
    const std::string plain = plain_events(page, taken);
    EXPECT_TRUE(taken) << entry.path();
    // The events of a whole report are too long to print: where they part.
    const std::string parsed = parser_events(page);
    const auto part = std::mismatch(plain.begin(), plain.end(), parsed.begin(), parsed.end());
    EXPECT_TRUE(plain == parsed) << entry.path() << " parts at byte " << (part.first - plain.begin()) << ": \""
                                 << plain.substr(part.first - plain.begin(), 80) << "\" against \""
                                 << parsed.substr(part.second - parsed.begin(), 80) << "\"";
  }
  EXPECT_EQ(reports, 21);
}

TEST(PlainHtml, WalksWhatThePageMeansAsTheParserDoes) {
  // Each page is plain; the walk must give what gumbo's tree gives, and
  // for some the expected events are written out as well.
  const struct {
    std::string_view page, events;
  } kCases[] = {
      // Implied tbody and tr, cells and rows closed by the next one or the end.
      {"<table><td>1<td>2<tr><th>3</table>",
       "<table><tbody><tr><td colspan=\"\" rowspan=\"\">[1]</td><td colspan=\"\" rowspan=\"\">[2]</td></tr><tr><th "
       "colspan=\"\" rowspan=\"\">[3]</th></tr></tbody></table>"},
      {"<table><tr><td>a", "<table><tbody><tr><td colspan=\"\" rowspan=\"\">[a]</td></tr></tbody></table>"},
      // Spans: the first of each, as written, any case, any quoting.
      {"<table><tr><TD COLSPAN=2 colspan=3 rowspan='4'>x</td><td colspan=\"5\"/>y<td colspan>z</table>",
       "<table><tbody><tr><td colspan=\"2\" rowspan=\"4\">[x]</td><td colspan=\"5\" rowspan=\"\">[y]</td><td "
       "colspan=\"\" rowspan=\"\">[z]</td></tr></tbody></table>"},
      {"<table><tr><td colspan=\"2\r\n\" a=\">\"b=1 =c rowspan=2/>x</table>", ""},
      // Character references and line ends, in cells.
      {"<table><tr><td>a&amp;b&lt;&gt;&quot;&nbsp;&#65;&#x3042;&#X41; & &; &#10005;\r\nc\rd</td></table>",
       "<table><tbody><tr><td colspan=\"\" rowspan=\"\">[a&b<>\"\xC2\xA0"
       "A\xE3\x81\x82"
       "A & &; \xE2\x9C\x95\nc\nd]</td></tr></tbody></table>"},
      {"<table><tr><td>1 < 2 <3</td></tr></table>", ""},
      // Text-level elements inside cells, closed by the cell's end.
      {"<table><tr><td><b>bold<font color=red>red</td><td><div><span>s</span></div><br></br><img src=x>t</table>",
       ""},
      // A formatting element left open before the table stays outside it.
      {"<b>x<table><tr><td>1</b>2</td></tr></table>y</b>", ""},
      // Formatting elements an end tag closes early open again before the
      // next text or inline element (MT4's statements close a div over a b).
      {"<div><b>Statement</div><br>\n<table><tr><td>1</b>2</td></tr></table>x</b>y", ""},
      {"<table><tr><td><b><i>1</b>2</i>3</table>", ""},
      {"<table><tr><td><span><b>1</span>2</table>", ""},
      {"<b>1<i>2<b>3<u>4</b>5</i>6</b>7<b><b><b>8</b></b></b>", ""},
      // Nested tables: the white space between their tags is the outer cell's text.
      {"<table><tr><td>out <table>\r\n <tr> <td>in</td> </tr>\n</table> after</td></tr></table>", ""},
      // Sections: a new one closes the last; an end tag of another is ignored.
      {"<table><thead><tr><th>h</thead><tbody><tr><td>1</td></tr><tbody><tr><td>2</tr></thead></tbody><tfoot><td>f"
       "</table>",
       ""},
      // Stray end tags are ignored where the parse ignores them.
      {"</td></tr></table><table></td></tr><tr></tbody><td>1</th></td></tr></table></b></div></span>", ""},
      {"<table><tr><td>1</table></td>2", ""},
      {"<table><tr><td>1</td></thead><td>2</tr></tbody><tr><td>3</td></th></tr></td><tr></table>",
       "<table><tbody><tr><td colspan=\"\" rowspan=\"\">[1]</td><td colspan=\"\" rowspan=\"\">[2]</td></tr></tbody>"
       "<tbody><tr><td colspan=\"\" rowspan=\"\">[3]</td></tr><tr></tr></tbody></table>"},
      {"<table><thead><tr><th>1</th></tbody><th>2</table>", ""},
      // Comments, a document type, a style sheet and a title.
      {"<!DOCTYPE html PUBLIC \"x>\"><html><head><title>a<td>&copy;</title><style>td{}</p><td></style >"
       "<!-- <td> --><!--><!---><!---->"
       "</head><body><table><!-- c --><tr><td>1<!-- c -->2<style><td></style>3</td></tr></table></body></html>",
       ""},
      {"<table><tr><td>x</td></tr></table></body>text<table><tr><td>y</table>", ""},
  };
  for (const auto& c : kCases) {
    bool taken = false;
    const std::string plain = plain_events(c.page, taken);
    EXPECT_TRUE(taken) << c.page;
    EXPECT_EQ(plain, parser_events(c.page)) << c.page;
    if (!c.events.empty()) {
      EXPECT_EQ(plain, c.events) << c.page;
    }
  }
}

TEST(PlainHtml, LeavesToTheParserWhatItWouldChangeOrMove) {
  const std::string_view kCases[] = {
      "<table>x<tr><td>1</table>",                  // text a table moves before itself
      "<table><tr>&nbsp;<td>1</table>",              // so is a reference's character
      "<table><b><tr><td>1</table>",                 // as is an element
      "<table><tr><td>1</td><br></tr></table>",
      "<table><tr><td>1<table><table></table>",      // a table inside a table closes it
      "<table><tr><td><b>1<div>2</b>3</div></table>",  // the parse would move the div
      "<b>1<center>2</b>3",
      "<b><b><b><b>4 alike",                          // the parse would compare attributes
      "<p><table><tr><td>1</table>",                 // an element outside the plain ones
      "<table><tr><td><a href=x>1</a></table>",
      "<script>document.write('<td>')</script>",
      "<table><tr><td>&copy;</table>",               // references outside the plain ones
      "<table><tr><td>&nbsp</table>",
      "<table><tr><td>&#128;</table>",
      "<table><tr><td>&#xD800;</table>",
      "<table><tr><td>&#;</table>",
      "<table><tr><td colspan=\"&#50;\">1</table>",
      "<table><tr><td><title>t</title></table>",      // a title in a cell is its text
      "<!-- a --!> <table><tr><td>1</table>",        // comments and declarations
      "<![CDATA[x]]><table><tr><td>1</table>",
      "<?xml?><table><tr><td>1</table>",
      "</ td><table><tr><td>1</table>",
      "<table><tr><td>1</table><",
      "<table><tr><td colspan=2",                    // the page ends inside a tag
      "<style>td{}",
      "<!-- open",
      std::string_view("<table><tr><td>\0</table>", 24),  // characters the parse changes
      "<table><tr><td>\xFF</table>",
      "<table><tr><td>\xF3\xB0\x80\x80</table>",
  };
  for (std::string_view page : kCases) {
    bool taken = true;
    EXPECT_EQ(plain_events(page, taken), "") << page;
    EXPECT_FALSE(taken) << page;
  }
}

// Random pages of plain pieces and a few that aren't: every page the walk
// takes must walk as the parser reads it, and both outcomes must be common.
// The first set is mostly table structure, so that most pages are plain;
// the second has the rest too.
TEST(PlainHtml, RandomPagesWalkAsTheParserReadsThem) {
  const std::string_view kTablePieces[] = {
      "<table>", "</table>", "<tr>", "</tr>", "<td>", "</td>", "<th>", "</th>", "<tbody>", "</tbody>",
      "<thead>", "</thead>", "<tfoot>", "</tfoot>", "<td colspan=2>", " ", "\r\n", "x", "<b>", "</b>", "<i>",
      "</i>", "<div>", "</div>", "<span>", "</span>", "<br>"};
  const std::string_view kPieces[] = {
      "<table>", "</table>", "<tr>", "</tr>", "<td>", "</td>", "<th>", "</th>", "<tbody>", "</tbody>",
      "<thead>", "</thead>", "<tfoot>", "</tfoot>", "<td colspan=2>", "<td colspan=\"3\" rowspan='2'>",
      "<TD COLSPAN=4 colspan=5>", "<th rowspan=2/>", "<b>", "</b>", "<i>", "</i>", "<font color=red>",
      "</font>", "<div>", "</div>", "<span>", "</span>", "<center>", "</center>", "<br>", "</br>",
      "<img src=x>", "<hr/>", "<meta charset=utf-8>", "<html>", "</html>", "<head>", "</head>", "<body>",
      "</body>", "<style>td{}</style>", "<title>t</title>", "<!-- c -->", "<!DOCTYPE html>", "text", " ",
      "\r\n", "\n", "\t", "a b", "&amp;", "&nbsp;", "&#65;", "&#x3042;", "&", "< x", "12.5",
      "\xE6\x97\xA5", "<p>", "&copy;", "<a href=x>"};
  std::mt19937 random(20261217);
  std::uniform_int_distribution<std::size_t> table_piece(0, std::size(kTablePieces) - 1),
      piece(0, std::size(kPieces) - 1), length(1, 40);
  int taken_count = 0, refused = 0;
  for (int i = 0; i < 40000; ++i) {
    std::string page;
    for (std::size_t n = length(random); n > 0; --n)
      page += i % 2 == 0 ? kTablePieces[table_piece(random)] : kPieces[piece(random)];
    bool taken = false;
    const std::string plain = plain_events(page, taken);
    if (!taken) {
      ++refused;
      ASSERT_EQ(plain, "") << page;
      continue;
    }
    ++taken_count;
    ASSERT_EQ(plain, parser_events(page)) << page;
  }
  EXPECT_GT(taken_count, 10000);
  EXPECT_GT(refused, 4000);
}

}  // namespace
}  // namespace tallyfold::engine
