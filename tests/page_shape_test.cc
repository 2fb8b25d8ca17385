// The character classes and the span rule that the scans of markup share
// (page_shape.hpp), each over a table of cases.
#include "engine/page_shape.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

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
