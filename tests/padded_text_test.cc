// Tests of engine/padded_text.hpp: every PaddedView can be read for
// kReadable bytes from its start, however it was made.
#include "engine/padded_text.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace tallyfold::engine {
namespace {

// The kReadable bytes at the start of `view`.
std::string block_of(PaddedView view) {
  char block[PaddedView::kReadable];
  std::memcpy(block, view.data(), sizeof block);
  return std::string(block, sizeof block);
}

TEST(PaddedView, TheEmptyTextReadsAsZeros) {
  PaddedView empty;
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(empty, "");
  EXPECT_EQ(block_of(empty), std::string(PaddedView::kReadable, '\0'));
}

// A view into a buffer is made only where kReadable bytes from the text's
// start lie inside it. The buffer has its exact size, so that the sanitizer
// build sees a read past it.
TEST(PaddedView, WithinABufferOnlyWhereABlockRemains) {
  constexpr std::size_t kSize = 40;
  auto buffer = std::make_unique<char[]>(kSize);
  for (std::size_t i = 0; i < kSize; ++i) buffer[i] = static_cast<char>('a' + i % 26);
  const char* end = buffer.get() + kSize;
  for (std::size_t at = 0; at <= kSize; ++at) {
    for (std::size_t size = 0; at + size <= kSize; ++size) {
      std::string_view text(buffer.get() + at, size);
      auto view = PaddedView::within(text, end);
      ASSERT_EQ(view.has_value(), kSize - at >= PaddedView::kReadable) << at << " " << size;
      if (!view) continue;
      EXPECT_EQ(view->text(), text);
      EXPECT_EQ(view->data(), text.data());
      EXPECT_EQ(block_of(*view), std::string_view(text.data(), PaddedView::kReadable));
    }
  }
}

// A PaddedText is its text followed by zeros, whatever it held before: a
// shorter text after a longer one leaves none of the longer behind.
TEST(PaddedText, HoldsItsTextThenZeros) {
  PaddedText text;
  EXPECT_EQ(block_of(text.view()), std::string(PaddedView::kReadable, '\0'));
  for (std::string t : {"abcdefghijklmnopqrstuvwxyz0123456789", "", "ab", "0123456789abcdef", "x"}) {
    text.assign(t);
    EXPECT_EQ(text.view(), t);
    std::string expected = t + std::string(PaddedView::kReadable, '\0');
    EXPECT_EQ(block_of(text.view()), expected.substr(0, PaddedView::kReadable)) << t;
    // Every part of it is readable too: the padding follows the whole text.
    for (std::size_t begin = 0; begin <= t.size(); ++begin) {
      PaddedView part = text.view(begin, t.size() - begin);
      EXPECT_EQ(part, std::string_view(t).substr(begin));
      EXPECT_EQ(block_of(part), expected.substr(begin, PaddedView::kReadable)) << t << " " << begin;
    }
  }
}

}  // namespace
}  // namespace tallyfold::engine
