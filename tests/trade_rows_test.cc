#include "engine/trade_rows.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tallyfold::engine {
namespace {

TEST(TradeRows, ManyRowsReadBackInOrderByIndexAndByIteration) {
  // Enough rows to fill several storage chunks; the sizes are chosen so that
  // chunk ends fall at different rows from text-block ends.
  constexpr std::size_t kRows = 40000;
  TradeRows rows;
  for (std::size_t r = 0; r < kRows; ++r) {
    std::string n = std::to_string(r), pad(r % 97, 'p');
    rows.push_back({n, pad, "", "", "", "", "", "", "", n});
  }
  ASSERT_EQ(rows.size(), kRows);
  std::size_t r = 0;
  for (const TradeRow& row : rows) {
    ASSERT_LT(r, kRows);
    ASSERT_EQ(row.value(0), std::to_string(r));
    ASSERT_EQ(&row, &rows[r]) << r;
    ASSERT_EQ(row.value(1).size(), r % 97) << r;
    ++r;
  }
  EXPECT_EQ(r, kRows);
  EXPECT_EQ(rows.back().value(9), std::to_string(kRows - 1));
  EXPECT_EQ(TradeRows().begin(), TradeRows().end());
}

TEST(TradeRows, KeepEveryRowsTextsApart) {
  // Rows of every size, some larger than a storage block, empty ones among
  // them; each must read back exactly, also from a copy.
  std::vector<std::array<std::string, 10>> want;
  for (std::size_t n : {0u, 1u, 7u, 100000u, 0u, 3000000u, 5u, 1200000u}) {
    std::array<std::string, 10> values;
    for (std::size_t i = 0; i < 10; ++i) values[i] = std::string(i % 3 == 0 ? n : n / 7, static_cast<char>('a' + i));
    want.push_back(values);
  }
  TradeRows rows;
  for (const auto& values : want) {
    std::array<std::string_view, 10> views;
    for (std::size_t i = 0; i < 10; ++i) views[i] = values[i];
    rows.push_back(views);
  }
  TradeRows copy = rows;
  for (const TradeRows* list : {&rows, &copy}) {
    ASSERT_EQ(list->size(), want.size());
    for (std::size_t r = 0; r < want.size(); ++r)
      for (std::size_t i = 0; i < 10; ++i) ASSERT_EQ((*list)[r].value(i), want[r][i]) << r << " " << i;
  }
  // Rows moved away keep their texts; the emptied list is usable again and
  // never writes into storage it gave away (the sanitizer build sees that).
  {
    TradeRows moved = std::move(rows);
    ASSERT_EQ(moved.size(), want.size());
    for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(moved.back().value(i), want.back()[i]);
  }
  rows.push_back({"fresh", "", "", "", "", "", "", "", "", "x"});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].value(0), "fresh");

  TradeRows one{{"1", "", "buy", "", "0.10", "1.1", "", "", "-5", "95"}};
  const TradeRow& row = one[0];
  EXPECT_EQ(row["#"], "1");
  EXPECT_EQ(row["時間"], "");
  EXPECT_EQ(row["取引種別"], "buy");
  EXPECT_EQ(row["損益"], "-5");
  EXPECT_EQ(row["残高"], "95");
  EXPECT_EQ(row.value(9), "95");
  EXPECT_EQ(row.value(10), "");
}

}  // namespace
}  // namespace tallyfold::engine
