// The Unicode character properties the engine takes from ICU
// (unicode.hpp): which characters are digits and their values, and full
// lower-casing.
#include "engine/unicode.hpp"

#include <gtest/gtest.h>

namespace tallyfold::engine {
namespace {

TEST(Unicode, DigitsByNumericType) {
  for (char32_t c : {U'0', U'9', U'\uff11', U'\u0663', U'\u00b2', U'\u2081', U'\u2460'})
    EXPECT_TRUE(unicode::is_digit(c));
  for (char32_t c : {U'a', U'\u216b', U'\u00bd', U'\u4e00', U'.'}) EXPECT_FALSE(unicode::is_digit(c));
  EXPECT_EQ(unicode::decimal_value(U'\uff17'), 7);
  EXPECT_EQ(unicode::decimal_value(U'\u0663'), 3);
  EXPECT_EQ(unicode::decimal_value(U'\u00b2'), -1);  // a Digit, not a Decimal
}

TEST(Unicode, FullLowerCaseMapping) {
  EXPECT_EQ(unicode::to_lower("Open Time"), "open time");
  EXPECT_EQ(unicode::to_lower("PROFIT"), "profit");
  EXPECT_EQ(unicode::to_lower("\u0130"), "i\u0307");
  EXPECT_EQ(unicode::to_lower("ÄÖÜ損益"), "äöü損益");
  EXPECT_EQ(unicode::to_lower("\U00010400"), "\U00010428");
}

}  // namespace
}  // namespace tallyfold::engine
