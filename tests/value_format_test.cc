// Values written as text.
#include "engine/value_format.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace tallyfold::engine {
namespace {

TEST(ValueFormat, Money) {
  struct Case {
    double value;
    const char* text;
  };
  // Rounding goes by the exact binary value, and only true ties go to the even digit: -0.125 lies
  // midway between -0.12 and -0.13 and takes the 2, while 2.675 is stored just below its tie and
  // goes down. The minus depends on the value being below zero before rounding, which is why
  // -0.001 and -0.0 differ.
  const Case cases[] = {
      {1234.5, "1,234.50"},
      {-0.125, "-0.12"},           // exact halfway: to even
      {0.375, "0.38"},             // exact halfway: to even, upwards
      {2.675, "2.67"},             // stored as 2.67499999...
      {0.005, "0.01"},             // stored as 0.005000000000000000104...
      {999.995, "1,000.00"},       // stored as 999.99500000000000454...; a new group
      {1.005, "1.00"},             // stored as 1.00499999999999989...
      {0.0, "0.00"},
      {-0.0, "0.00"},              // negative zero is not negative
      {-0.001, "-0.00"},           // a negative value keeps its minus
      {100.0, "100.00"},
      {-1234567.891, "-1,234,567.89"},
      {1e21, "1,000,000,000,000,000,000,000.00"},
      {1.23456, "1.23"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {std::nan(""), "nan"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_money(c.value), c.text) << c.value;
}

TEST(ValueFormat, CountAndTimestampMinutes) {
  EXPECT_EQ(format_count(0), "0");
  EXPECT_EQ(format_count(999), "999");
  // 999 and 1000 sit on either side of the first separator.
  EXPECT_EQ(format_count(1000), "1,000");
  EXPECT_EQ(format_count(12345), "12,345");
  EXPECT_EQ(format_count(1234567), "1,234,567");
  // Seconds are cut off, not rounded: 03:04:59 stays 03:04.
  EXPECT_EQ(format_timestamp_minutes(Timestamp{2020, 1, 2, 3, 4, 59}), "2020-01-02 03:04");
  // Years below 1000 are padded to four digits, which keeps the text at a fixed width.
  EXPECT_EQ(format_timestamp_minutes(Timestamp{987, 12, 31, 23, 59, 0}), "0987-12-31 23:59");
}

TEST(ValueFormat, TimestampSecondsAndShortestNumbers) {
  EXPECT_EQ(format_timestamp_seconds(Timestamp{2020, 1, 2, 3, 4, 59}), "2020-01-02 03:04:59");
  EXPECT_EQ(format_timestamp_seconds(Timestamp{987, 12, 31, 23, 59, 0}), "0987-12-31 23:59:00");
  struct Case {
    double value;
    const char* text;
  };
  // Uses the fewest digits that still read back as the same double, so 0.1 stays "0.1". Unlike
  // format_money, it keeps the sign of negative zero, groups no digits and writes 1e21 with an
  // exponent.
  const Case cases[] = {
      {0.0, "0"},         {-0.0, "-0"},         {1.5, "1.5"},       {0.1, "0.1"},
      {-40.5, "-40.5"},   {1e21, "1e+21"},      {123456.0, "123456"},
      {std::numeric_limits<double>::infinity(), "inf"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_shortest(c.value), c.text) << c.value;
}

}  // namespace
}  // namespace tallyfold::engine
