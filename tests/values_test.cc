// Numbers, timestamps and printed pairs read from texts.
#include "engine/values.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "test_support.hpp"

namespace tallyfold::engine {
namespace {

using tallyfold::testing::ts;

TEST(ParseDt, AcceptedFormsAndRejections) {
  // The date rows work through the leap-year rule: 2016 divides by 4 and 2000 by 400, so both have
  // a 29 February, while 1900 divides by 100 but not by 400 and 2017 not by 4, so theirs are
  // refused. The year range starts at 0001, with 0000 refused.
  struct Case {
    std::string_view text;
    // An empty optional means the text must come back as a missing cell, not as some default time.
    std::optional<Timestamp> expected;
  } cases[] = {
      {"2017.02.01 15:43", ts(2017, 2, 1, 15, 43, 0)},
      {"2017.02.01 15:43:24", ts(2017, 2, 1, 15, 43, 24)},  // statements write seconds
      {"2017.2.1 5:04", ts(2017, 2, 1, 5, 4, 0)},
      {"2017-02-01 15:43", ts(2017, 2, 1, 15, 43, 0)},
      {"2017/02/01 15:43:24", ts(2017, 2, 1, 15, 43, 24)},
      {"2017/02/01 15:43", ts(2017, 2, 1, 15, 43, 0)},
      {"2017.02. 1 15:43", ts(2017, 2, 1, 15, 43, 0)},                 // " 5" day form
      {"2017.02.01\t\u3000 15:43", ts(2017, 2, 1, 15, 43, 0)},        // a run of white space
      {"\uff12\uff10\uff11\uff17.\u0660\u0662.01 15:43", ts(2017, 2, 1, 15, 43, 0)},  // any decimal digits
      {"2016.02.29 23:59:59", ts(2016, 2, 29, 23, 59, 59)},
      {"2000.02.29 00:00", ts(2000, 2, 29, 0, 0, 0)},
      {"0001.01.01 00:00", ts(1, 1, 1, 0, 0, 0)},
      {"2017-02-01 15:43:24", std::nullopt},  // the dashed form has no seconds
      {"2017.02.01", std::nullopt},
      {"2017.02.01 15", std::nullopt},
      {" 2017.02.01 15:43", std::nullopt},  // nothing before
      {"2017.02.01 15:43 ", std::nullopt},  // nothing after
      {"2017.02.0115:43", std::nullopt},
      {"2017.02/01 15:43", std::nullopt},
      {"17.02.01 15:43", std::nullopt},
      {"02017.02.01 15:43", std::nullopt},
      {"2017.002.01 15:43", std::nullopt},
      {"2017.13.01 15:43", std::nullopt},
      {"2017.02.30 15:43", std::nullopt},
      {"2017.02.29 15:43", std::nullopt},
      {"1900.02.29 15:43", std::nullopt},
      {"2017.02.01 24:00", std::nullopt},
      {"2017.02.01 23:60", std::nullopt},
      {"2017.02.01 23:59:60", std::nullopt},
      {"0000.01.01 00:00", std::nullopt},
      {"2017.00.01 00:00", std::nullopt},
      {"2017.01.00 00:00", std::nullopt},
      {"2017.01.\u00a05 00:00", std::nullopt},  // the day's blank is U+0020 only
      {"2017.01.  5 00:00", std::nullopt},
      {"\u00b2017.01.01 00:00", std::nullopt},  // superscript two is no decimal digit
      {"", std::nullopt},
      {"n/a", std::nullopt},
  };
  for (const auto& c : cases) {
    Cell got = _parse_dt(Cell{std::string(c.text)});
    if (c.expected) {
      // std::get throws if the cell holds another alternative, so this check has to come first.
      // Being an ASSERT, it ends the whole test, and the rows after a failing one are not tried.
      ASSERT_TRUE(std::holds_alternative<Timestamp>(got)) << c.text;
      EXPECT_EQ(std::get<Timestamp>(got), *c.expected) << c.text;
    } else {
      EXPECT_TRUE(is_missing(got)) << c.text;
    }
  }
  // Cells that hold no text are missing as well: an empty cell, and a number even when it could
  // pass for a year.
  EXPECT_TRUE(is_missing(_parse_dt(Cell{})));
  EXPECT_TRUE(is_missing(_parse_dt(Cell{2017.0})));
}

TEST(ParseNumber, DecimalLiteralsAfterRemovals) {
  // NaN can mark the refused rows because no accepted text yields it; even the text "nan" is
  // refused.
  constexpr double kMissing = std::numeric_limits<double>::quiet_NaN();
  // Commas need not stand at thousands: "1,2,3" loses both and reads as 123. Blanks are judged by
  // their neighbours, so "1 434.86" reads as 1434.86, but in "1  234" each blank has another blank
  // beside it and the text is refused.
  struct Case {
    std::string_view text;
    double expected;  // NaN: missing
  } cases[] = {
      {"1,234.5", 1234.5},
      {"-2 270", -2270},
      {"200 000", 200000},
      {"1 434.86", 1434.86},
      {"1\u00a0434", 1434},
      {"1,2,3", 123},
      {"+5", 5},
      {"5.", 5},
      {".5", 0.5},
      {"-0.00", -0.0},
      {"1e3", 1000},
      {"1E-2", 0.01},
      {"1e-400", 0.0},  // underflows to zero
      {"1e-310", 1e-310},
      {"1e400", kMissing},  // overflows
      {"n/a", kMissing},
      {"", kMissing},
      {"12 a", kMissing},
      {"1 .5", kMissing},
      {" 5", kMissing},
      {"5 ", kMissing},
      {"1  234", kMissing},
      // A blank goes only between two digits.
      {"- 5", kMissing},
      {"1e 5", kMissing},
      {"1 e5", kMissing},
      {"1\t234", kMissing},
      {"inf", kMissing},
      {"nan", kMissing},
      {"0x10", kMissing},
      {"\uff15", kMissing},  // full-width digit
      {".", kMissing},
      {"-", kMissing},
      {"1e", kMissing},
      {"1e+", kMissing},
      {"--1", kMissing},
  };
  for (const auto& c : cases) {
    std::optional<double> got = parse_number(c.text);
    // NaN compares unequal to everything, itself included, so refused rows must be told apart with
    // isnan and never reach the equality below.
    if (std::isnan(c.expected)) {
      EXPECT_FALSE(got.has_value()) << c.text;
    } else {
      ASSERT_TRUE(got.has_value()) << c.text;
      // Equality is exact: the parsed value must be the very double the compiler makes of the
      // literal, down to the subnormal 1e-310.
      EXPECT_EQ(*got, c.expected) << c.text;
      // -0.0 == 0.0 holds, so the line above would accept "-0.00" read as plain zero; only the
      // sign bit tells them apart. It also pins the underflowed 1e-400 to positive zero.
      EXPECT_EQ(std::signbit(*got), std::signbit(c.expected)) << c.text;
    }
  }
}

// The terminals' figures of two numbers, one of them a percentage.
TEST(ParsePrintedPair, MoneyAndPercentEitherWayRound) {
  struct Case {
    const char* text;
    // The pair keeps the printed order, not a fixed money-then-percent order: "19.82% (433228.00)"
    // gives first 19.82 and second 433228.
    std::optional<PrintedPair> expected;
  } cases[] = {
      {"433228.00 (19.82%)", PrintedPair{433228, 19.82}},
      {"19.82% (433228.00)", PrintedPair{19.82, 433228}},
      {" 1 435.65 ( 2.17% ) ", PrintedPair{1435.65, 2.17}},  // MT5's blanks between digit groups
      {"-0.00 (0.00%)", PrintedPair{-0.0, 0}},
      {"1021 (1236132.00)", std::nullopt},  // no percentage: a count and money
      {"1% (2%)", std::nullopt},
      {"19.82%", std::nullopt},
      {"433228.00 (19.82%", std::nullopt},
      {"(19.82%)", std::nullopt},
      {"n/a (1%)", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<PrintedPair> got = parse_printed_pair(c.text);
    // Once both sides agree here, an empty result means a refusal was expected, so the loop can
    // skip the row; past that point both optionals hold a pair and may be dereferenced.
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.text;
    if (!got) continue;
    // This comparison allows a few units in the last place and treats -0.0 and 0.0 as equal, so
    // the sign of a zero is checked in the ParseNumber test, not here.
    EXPECT_DOUBLE_EQ(got->first, c.expected->first) << c.text;
    EXPECT_DOUBLE_EQ(got->second, c.expected->second) << c.text;
  }
}

}  // namespace
}  // namespace tallyfold::engine
