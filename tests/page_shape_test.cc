// The rules that the scans of markup share (page_shape.hpp): the character
// classes, a tag's name, its attributes and the span values, and the scan
// of a page before any parse (its nesting, the grid positions its cells
// claim, its attribute pairs), each over a table of cases.
#include "engine/page_shape.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tallyfold::engine::html {
namespace {

struct ClassCase {
  char c;
  bool html_space, ascii_blank, alpha, digit;
  char lower;
};

TEST(MarkupCharacterClasses, EachRuleOverATableOfCases) {
  const ClassCase cases[] = {
      {' ', true, true, false, false, ' '},         {'\t', true, true, false, false, '\t'},
      {'\n', true, true, false, false, '\n'},       {'\r', true, true, false, false, '\r'},
      {'\f', true, true, false, false, '\f'},       {'\v', false, true, false, false, '\v'},
      {'\0', false, false, false, false, '\0'},     {'\x08', false, false, false, false, '\x08'},
      {'\x0E', false, false, false, false, '\x0E'}, {'A', false, false, true, false, 'a'},
      {'Z', false, false, true, false, 'z'},        {'a', false, false, true, false, 'a'},
      {'z', false, false, true, false, 'z'},        {'@', false, false, false, false, '@'},
      {'[', false, false, false, false, '['},       {'`', false, false, false, false, '`'},
      {'{', false, false, false, false, '{'},       {'0', false, false, false, true, '0'},
      {'9', false, false, false, true, '9'},        {'/', false, false, false, false, '/'},
      {':', false, false, false, false, ':'},       {'>', false, false, false, false, '>'},
      {'\xC0', false, false, false, false, '\xC0'}, {'\xA0', false, false, false, false, '\xA0'},
      {'\xB2', false, false, false, false, '\xB2'},
  };
  for (const ClassCase& k : cases) {
    const int code = static_cast<unsigned char>(k.c);
    EXPECT_EQ(is_html_space(k.c), k.html_space) << code;
    EXPECT_EQ(is_ascii_blank(k.c), k.ascii_blank) << code;
    EXPECT_EQ(is_ascii_alpha(k.c), k.alpha) << code;
    EXPECT_EQ(is_ascii_digit(k.c), k.digit) << code;
    EXPECT_EQ(is_ascii_alnum(k.c), k.alpha || k.digit) << code;
    EXPECT_EQ(ascii_lower(k.c), k.lower) << code;
  }
}

TEST(MarkupCharacterClasses, BlankIsHtmlSpaceAndTheVerticalTab) {
  for (int i = 0; i < 256; ++i) {
    const char c = static_cast<char>(i);
    EXPECT_EQ(is_ascii_blank(c), is_html_space(c) || c == '\v') << i;
  }
}

TEST(TagNameEnd, RunsToHtmlSpaceSlashOrGreaterThan) {
  struct Case {
    std::string_view text;
    std::size_t name;
  };
  const Case cases[] = {
      {"td>", 2},    {"td a>", 2},    {"TD\tx", 2}, {"td/>", 2}, {"td\fx", 2}, {"td\vx>", 4},
      {"td:x y", 4}, {"t\"d\" a", 4}, {"td=1>", 4}, {"td", 2},   {"", 0},      {"a<b>", 3},
  };
  for (const Case& c : cases) {
    const char* e = c.text.data() + c.text.size();
    EXPECT_EQ(static_cast<std::size_t>(tag_name_end(c.text.data(), e) - c.text.data()), c.name) << c.text;
  }
}

// A tag's attributes (after its name) as next_attribute() reads them, one
// "name=value" each, then "|>" at the ">" that ends the tag, "|cut name" for
// an attribute the page ends inside, "|end" for the page's end.
std::string read_attributes(std::string_view text) {
  const char* q = text.data();
  const char* e = q + text.size();
  std::string out;
  for (AttributeToken a;;) {
    switch (next_attribute(q, e, a)) {
      case AttributeStep::attribute:
        out.append(a.name, a.name_end).append("=").append(a.value, a.value_end).append(" ");
        continue;
      case AttributeStep::cut:
        return out + "|cut " + std::string(a.name, a.name_end);
      case AttributeStep::tag_end:
        return out + "|>" + std::string(q + 1, e);
      case AttributeStep::page_end:
        return out + "|end";
    }
  }
}

TEST(NextAttribute, ReadsAttributesAsTheHtmlTokenizer) {
  struct Case {
    std::string_view tag, want;
  };
  const Case cases[] = {
      {">rest", "|>rest"},
      {" colspan=2>", "colspan=2 |>"},
      {" COLSPAN = \"2\" x>", "COLSPAN=2 x= |>"},
      {" a='>' b=\"'\">t", "a=> b=' |>t"},
      {" a=\"1\"b=2>", "a=1 b=2 |>"},  // a quoted value needs no space after it
      {" a=>", "a= |>"},
      {" a= >", "a= |>"},
      {" a b>", "a= b= |>"},
      {" =a=1>", "=a=1 |>"},    // a name may start with "="
      {" \"a=1>", "\"a=1 |>"},  // or with a quote
      {" a/b>", "a= b= |>"},
      {" a=x/y>", "a=x/y |>"},
      {" / />", "|>"},
      {"\ta\n=\r1\f>", "a=1 |>"},
      {" a\v=1>", "a\v=1 |>"},      // the vertical tab is no white space to HTML
      {" a=1 a=2>", "a=1 a=2 |>"},  // both are read; the caller keeps the first
      {"", "|end"},
      {"  ", "|end"},
      {" a", "|cut a"},
      {" a ", "|cut a"},
      {" a=", "|cut a"},
      {" a=1", "|cut a"},
      {" a=\"1>", "|cut a"},
      {" b=1 a='x", "b=1 |cut a"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_attributes(c.tag), c.want) << c.tag;
}

TEST(SpanValue, DigitsOnlyAtLeastOneAtMostTheCap) {
  struct Case {
    std::string_view raw;
    std::uint32_t cap, want;
  };
  const Case cases[] = {
      {"2", kMaxColspan, 2},
      {" 2 ", kMaxColspan, 2},
      {"\t3\n", kMaxColspan, 3},
      {"", kMaxColspan, 1},
      {"  ", kMaxColspan, 1},
      {"0", kMaxColspan, 1},
      {"00", kMaxColspan, 1},
      {"007", kMaxColspan, 7},
      {"2px", kMaxColspan, 1},
      {"+2", kMaxColspan, 1},
      {"-2", kMaxColspan, 1},
      {"2.5", kMaxColspan, 1},
      {"2 3", kMaxColspan, 1},
      {"1000", kMaxColspan, 1000},
      {"1001", kMaxColspan, 1000},
      {"99999999999999999999999", kMaxColspan, 1000},
      {"65534", kMaxRowspan, 65534},
      {"65535", kMaxRowspan, 65534},
      {"5", 3, 3},
  };
  for (const Case& c : cases)
    EXPECT_EQ(span_value(c.raw, c.cap), c.want) << '"' << c.raw << "\" cap " << c.cap;
}

TEST(EstimateNestingDepth, CountsOpenElements) {
  struct DepthCase {
    std::string_view page;
    std::size_t depth;
  } cases[] = {
      {"", 0},
      {"<div><p>x</p><p>y</p></div>", 2},
      {"<br><img src=a><hr/><input>", 0},
      {"<a/><b/>", 0},
      {"<DIV><Div>", 2},
      {"</div></div><div>", 1},  // never below 0
      {"<a title='<b>'>", 1},    // attributes hold no tags
      {"<1><!-- x --><a", 1},
      {"<source><sourcex>", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(html::estimate_nesting_depth(c.page), c.depth) << c.page;
}

TEST(ScanPageShape, CountsTheGridPositionsOfCellTags) {
  struct ShapeCase {
    std::string_view page;
    std::size_t positions;
  } cases[] = {
      {"", 0},
      {"<td>a<TH>b<td/><tdx><thead><tr>", 3},
      {"<td colspan=3><td COLSPAN = '2'><td colspan=\" 4 \"><td colspan=2px><td colspan=+2>", 3 + 2 + 4 + 1 + 1},
      {"<td colspan=0><td colspan=99999999999999999999><td title=colspan=5 colspan=7>", 1 + 1000 + 7},
      {"<td xcolspan=5><td data-colspan=5>", 2},
      // Attributes as HTML reads them: a "colspan" inside a value is none, the first of two counts.
      {"<td title=' colspan=5'><td title=\"x\"colspan=4>", 1 + 4},
      {"<td colspan=2 colspan=3><td colspan colspan=6>", 2 + 1},
      {"<td colspan=5", 1},  // no ">" left: no attributes read
  };
  for (const auto& c : cases) EXPECT_EQ(html::scan_page_shape(c.page).cell_positions, c.positions) << c.page;
}

TEST(ScanPageShape, CountsTheAttributePairsOfEachTag) {
  struct AttributeCase {
    std::string_view page;
    std::size_t pairs, named_pairs;
  } cases[] = {
      {"<p>", 0, 0},
      {"<td colspan=2>", 0, 0},
      {"<a b c d>", 3, 3},                                 // 3 attributes: 3 pairs
      {"<a b c d><e f g>", 3 + 1, 3 + 1},                  // summed over the tags
      {"<a x='>' y=\">\" z w>", 6, 6},                     // a quoted ">" doesn't end the tag
      {"<a x=1/ y=2 /z>", 3, 3},                            // "/" separates, it ends nothing
      {"<a b c d", 3, 3},                                   // a tag that never ends runs to the end
      {"<a b c='d e><f g h>", 1, 1},                        // ... also inside an unclosed quote
      {"</a b c d><!-- <a b c> --><a>", 1, 1},              // end tags hold none; a comment's text is scanned
      {"<a b=c d=e f g h i j k l m n o p q r s>", 120, 120},  // 16 attributes
      {"<tr <tr <tr <tr>", 3, 0},                           // names libxml2 skips
      {"<a _b :c .d 1e -f>", 10, 3},
  };
  for (const auto& c : cases) {
    const html::PageShape shape = html::scan_page_shape(c.page);
    EXPECT_EQ(shape.attribute_pairs, c.pairs) << c.page;
    EXPECT_EQ(shape.named_attribute_pairs, c.named_pairs) << c.page;
  }
}

}  // namespace
}  // namespace tallyfold::engine::html
