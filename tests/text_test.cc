// The engine's text rules (text.hpp): its white space, trimming, UTF-8
// checked and walked a code point at a time.
#include "engine/text.hpp"

#include <gtest/gtest.h>

namespace tallyfold::engine {
namespace {

TEST(IsSpace, ExactlyTheTwentyNineCharacters) {
  int count = 0;
  // Walks all values up to U+10FFFF, so an extra character anywhere changes the count even if no
  // sample below names it.
  for (char32_t c = 0; c < 0x110000; ++c)
    if (is_space(c)) ++count;
  EXPECT_EQ(count, 29);
  // Range ends and single characters. With the ranges filled in they make up the count: 5 (09-0D)
  // + 4 (1C-1F) + 11 (2000-200A) + 9 singles = 29.
  for (char32_t c : {0x09, 0x0D, 0x1C, 0x1F, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x200A, 0x2028, 0x2029, 0x202F,
                     0x205F, 0x3000})
    EXPECT_TRUE(is_space(c)) << std::hex << static_cast<unsigned>(c);
  for (char32_t c : {0x08, 0x0E, 0x1B, 0x21, 0x84, 0x200B, 0xFEFF, 0x180E})
    EXPECT_FALSE(is_space(c)) << std::hex << static_cast<unsigned>(c);
}

TEST(Trim, RemovesTheSetAtBothEndsOnly) {
  // The trimmed characters take one to three bytes in UTF-8, so trimming has to remove whole code
  // points. "\x1c" "a" is split because a hex escape would otherwise take the letter a as another
  // digit.
  struct Case { std::string_view in, out; } cases[] = {
      {"", ""},
      {" \t\n", ""},
      {"  12 ", "12"},
      {"\u00a012\u3000", "12"},
      {"\u2003a b\u205f", "a b"},
      {"\u200bx\u200b", "\u200bx\u200b"},  // zero-width space is not white space
      {"\x1c" "a" "\x1f", "a"},
      {"日本\u3000語", "日本\u3000語"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim(c.in), c.out) << c.in;
}

TEST(Utf8, ValidityFollowsTheStandard) {
  EXPECT_TRUE(is_valid_utf8("abc\xe6\x97\xa5\xf0\x9f\x98\x80"));
  // In order: a lone continuation byte, "/" overlong in two and in three bytes, the surrogate
  // U+D800, U+110000 (past the last code point), a sequence cut short, and a byte UTF-8 never
  // uses.
  for (std::string_view bad : {"\x80", "\xc0\xaf", "\xe0\x80\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe3\x81",
                               "\xff"})
    EXPECT_FALSE(is_valid_utf8(bad));
  // The same behind and before runs of ASCII of every length, which are
  // checked eight bytes at a time.
  for (std::size_t before = 0; before <= 17; ++before)
    for (std::size_t after : {0, 1, 7, 8, 9}) {
      // Up to 17 leading letters put the sequence at every offset within an eight-byte step, also
      // after two full steps.
      const std::string pad_before(before, 'a'), pad_after(after, 'z');
      EXPECT_TRUE(is_valid_utf8(pad_before + "\xe6\x97\xa5" + pad_after)) << before << " " << after;
      for (std::string_view bad : {"\x80", "\xe3\x81", "\xff", "\xc0\xaf"})
        EXPECT_FALSE(is_valid_utf8(pad_before + std::string(bad) + pad_after)) << before << " " << after;
    }
}

TEST(Utf8, CodePointsRoundTrip) {
  for (char32_t c : {U'A', U'\u00e9', U'\u65e5', U'\U0001F600'}) {
    std::string s;
    append_utf8(s, c);
    std::size_t pos = 0;
    EXPECT_EQ(next_code_point(s, pos), c);
    EXPECT_EQ(pos, s.size());
    // Backward reading starts one past the last byte and must leave the position on the
    // character's first byte, here 0. The four samples take 1, 2, 3 and 4 bytes.
    std::size_t end = s.size();
    EXPECT_EQ(prev_code_point(s, end), c);
    EXPECT_EQ(end, 0u);
  }
}

}  // namespace
}  // namespace tallyfold::engine
