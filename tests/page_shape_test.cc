// The rules that the scans of markup share (page_shape.hpp): the character
// classes, a tag's name, its attributes and the span values, each over a
// table of cases.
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
  bool html_space, ascii_blank, alpha;
  char lower;
};

TEST(MarkupCharacterClasses, EachRuleOverATableOfCases) {
  const ClassCase cases[] = {
      {' ', true, true, false, ' '},         {'\t', true, true, false, '\t'},
      {'\n', true, true, false, '\n'},       {'\r', true, true, false, '\r'},
      {'\f', true, true, false, '\f'},       {'\v', false, true, false, '\v'},
      {'\0', false, false, false, '\0'},     {'\x08', false, false, false, '\x08'},
      {'\x0E', false, false, false, '\x0E'}, {'A', false, false, true, 'a'},
      {'Z', false, false, true, 'z'},        {'a', false, false, true, 'a'},
      {'z', false, false, true, 'z'},        {'@', false, false, false, '@'},
      {'[', false, false, false, '['},       {'`', false, false, false, '`'},
      {'{', false, false, false, '{'},       {'0', false, false, false, '0'},
      {'>', false, false, false, '>'},       {'\xC0', false, false, false, '\xC0'},
      {'\xA0', false, false, false, '\xA0'},
  };
  for (const ClassCase& k : cases) {
    const int code = static_cast<unsigned char>(k.c);
    EXPECT_EQ(is_html_space(k.c), k.html_space) << code;
    EXPECT_EQ(is_ascii_blank(k.c), k.ascii_blank) << code;
    EXPECT_EQ(is_ascii_alpha(k.c), k.alpha) << code;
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

}  // namespace
}  // namespace tallyfold::engine::html
