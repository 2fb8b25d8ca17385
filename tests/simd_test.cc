// Tests of engine/simd.hpp: every version of each kernel this build has
// (the portable ones, and with TALLYFOLD_SIMD on x86 the vector ones,
// thirty-two bytes at a time too where the CPU allows) against a plain
// reference written from the kernel's description, on texts of every length
// up to 70 at every alignment, each ending where its buffer ends (a read past
// it shows in the sanitizer build): one byte of interest at each position in
// turn, and mixed texts of such bytes.
#include "engine/simd.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace tallyfold::engine {
namespace {

constexpr std::array<std::string_view, 3> kMarks = {"co", "<\r>", "x\"c,"};

// One version of the kernels: each kernel of engine/simd.hpp by its name.
struct Kernels {
  std::string name;  // of the version, for the failure messages
  bool wide;         // thirty-two bytes at a time where the kernel can
  const char* (*find_byte)(const char*, const char*, char) noexcept;
  const char* (*find_either)(const char*, const char*, char, char) noexcept;
  unsigned (*mark16)(const char*, char) noexcept;
  std::uint64_t (*mark64)(const char*, char) noexcept;
  unsigned (*mark16_folded)(const char*, char) noexcept;
  unsigned (*mark16_space_then)(const char*, char, char) noexcept;
  unsigned (*mark16_any)(const char*, char, char, char, char) noexcept;
  unsigned (*mark16_high_or)(const char*, char) noexcept;
  unsigned (*differ16)(const char*, const char*) noexcept;
  bool (*contains_any)(const char*, std::size_t, char, char, char, char) noexcept;
  std::size_t (*move_plain_blocks)(const char*, std::size_t, char*, char, bool) noexcept;
  simd::MarkBlock (*find_mark_block)(const char*, std::size_t, std::size_t, bool) noexcept;
};

#define TALLYFOLD_KERNELS(ns)                                                                             \
  &ns::find_byte, &ns::find_either, &ns::mark16, &ns::mark64, &ns::mark16_folded, &ns::mark16_space_then, \
      &ns::mark16_any, &ns::mark16_high_or, &ns::differ16, &ns::contains_any, &ns::move_plain_blocks,     \
      &ns::find_mark_block<kMarks>

std::vector<Kernels> versions() {
  std::vector<Kernels> all = {{"portable", false, TALLYFOLD_KERNELS(simd::portable)}};
#ifdef TALLYFOLD_SIMD_X86
  all.push_back({"x86", false, TALLYFOLD_KERNELS(simd::x86)});
  if (simd::has_wide()) all.push_back({"x86 wide", true, TALLYFOLD_KERNELS(simd::x86)});
#endif
  return all;
}

// The bytes the kernels look for or must not mistake: markup, white space
// and its neighbours, letters in both cases, CSV specials, bytes above 0x7F.
constexpr std::string_view kBytes(
    "x<>\n\r \t\x08\x0e"
    "cCoO,\"\x80\xff\0",
    19);

// A text of `size` bytes at alignment `align` (of 16) that ends where its
// buffer ends.
class Text {
 public:
  Text(std::size_t align, std::string_view bytes)
      : buffer_(std::make_unique<char[]>(align + bytes.size())),
        data_(buffer_.get() + align),
        size_(bytes.size()) {
    std::memcpy(data_, bytes.data(), bytes.size());
  }
  const char* begin() const { return data_; }
  const char* end() const { return data_ + size_; }
  std::size_t size() const { return size_; }
  std::string_view view() const { return {data_, size_}; }

 private:
  std::unique_ptr<char[]> buffer_;
  char* data_;
  std::size_t size_;
};

// Calls check(text) for texts of every length 0..70 at every alignment:
// all 'x'; 'x' with each of kBytes at each position; and mixed texts of
// kBytes.
void for_each_text(const std::function<void(const Text&)>& check) {
  std::minstd_rand random(7);  // the same mixed texts on every run
  for (std::size_t align = 0; align < 16; ++align) {
    for (std::size_t size = 0; size <= 70; ++size) {
      std::string bytes(size, 'x');
      check(Text(align, bytes));
      for (std::size_t at = 0; at < size; ++at) {
        for (char b : kBytes) {
          bytes[at] = b;
          check(Text(align, bytes));
        }
        bytes[at] = 'x';
      }
      for (int mixed = 0; mixed < 8; ++mixed) {
        for (char& c : bytes) c = kBytes[random() % kBytes.size()];
        check(Text(align, bytes));
      }
    }
  }
}

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
char folded(char c) { return static_cast<char>(c | 0x20); }

template <class Mask, class Test>
Mask reference_mask(std::size_t positions, Test test) {
  Mask mask = 0;
  for (std::size_t k = 0; k < positions; ++k)
    if (test(k)) mask |= Mask{1} << k;
  return mask;
}

// The kernels over [p, end): each version against the reference.
TEST(SimdKernels, SearchesOverARangeAgreeWithTheReference) {
  const std::vector<Kernels> all = versions();
  for_each_text([&](const Text& t) {
    const char *p = t.begin(), *end = t.end();
    std::string_view s = t.view();
    auto offset = [&](const char* q) { return q - p; };
    const auto lt = static_cast<std::ptrdiff_t>(std::min(s.find('<'), s.size()));
    const auto gt_or_lf = static_cast<std::ptrdiff_t>(std::min(s.find_first_of(">\n"), s.size()));
    const bool any = s.find_first_of(std::string_view(",\"\r\n")) != std::string_view::npos;
    for (const Kernels& k : all) {
      EXPECT_EQ(offset(k.find_byte(p, end, '<')), lt) << k.name << " " << testing::PrintToString(s);
      EXPECT_EQ(offset(k.find_either(p, end, '>', '\n')), gt_or_lf)
          << k.name << " " << testing::PrintToString(s);
      EXPECT_EQ(k.contains_any(p, t.size(), ',', '"', '\r', '\n'), any)
          << k.name << " " << testing::PrintToString(s);
    }
  });
}

// The kernels that read one block: at the start of each text long enough
// and at its end.
TEST(SimdKernels, BlockMasksAgreeWithTheReference) {
  const std::vector<Kernels> all = versions();
  const std::string xs(64, 'x');
  std::size_t blocks = 0;
  for_each_text([&](const Text& t) {
    for (const char* p : {t.begin(), t.end() - std::min<std::size_t>(t.size(), 64)}) {
      const auto room = static_cast<std::size_t>(t.end() - p);
      const std::string where = testing::PrintToString(std::string_view(p, room));
      if (room >= 16) {
        ++blocks;
        const auto lt = reference_mask<unsigned>(16, [&](std::size_t k) { return p[k] == '<'; });
        const auto c = reference_mask<unsigned>(16, [&](std::size_t k) { return folded(p[k]) == 'c'; });
        const auto any = reference_mask<unsigned>(16, [&](std::size_t k) {
          return std::string_view(",\"\r\n").find(p[k]) != std::string_view::npos;
        });
        const auto high_or_cr = reference_mask<unsigned>(
            16, [&](std::size_t k) { return static_cast<unsigned char>(p[k]) >= 0x80 || p[k] == '\r'; });
        const auto differ = reference_mask<unsigned>(16, [&](std::size_t k) { return p[k] != 'x'; });
        for (const Kernels& k : all) {
          EXPECT_EQ(k.mark16(p, '<'), lt) << k.name << " " << where;
          EXPECT_EQ(k.mark16_folded(p, 'c'), c) << k.name << " " << where;
          EXPECT_EQ(k.mark16_any(p, ',', '"', '\r', '\n'), any) << k.name << " " << where;
          EXPECT_EQ(k.mark16_high_or(p, '\r'), high_or_cr) << k.name << " " << where;
          EXPECT_EQ(k.differ16(p, xs.data()), differ) << k.name << " " << where;
          EXPECT_EQ(k.differ16(xs.data(), p), differ) << k.name << " " << where;
        }
      }
      if (room >= 18) {
        const auto starts = reference_mask<unsigned>(16, [&](std::size_t k) {
          return is_space(p[k]) && folded(p[k + 1]) == 'c' && folded(p[k + 2]) == 'o';
        });
        for (const Kernels& k : all)
          EXPECT_EQ(k.mark16_space_then(p, 'c', 'o'), starts) << k.name << " " << where;
      }
      if (room >= 64) {
        const auto gt = reference_mask<std::uint64_t>(64, [&](std::size_t k) { return p[k] == '>'; });
        for (const Kernels& k : all) EXPECT_EQ(k.mark64(p, '>'), gt) << k.name << " " << where;
      }
    }
  });
  EXPECT_GT(blocks, 10000u);
}

// move_plain_blocks(): the blocks it takes, and the bytes it moves to
// another buffer and in place. Texts of up to 70 bytes hold one block at
// most, so longer ones with one byte of interest at chosen places are added.
TEST(SimdKernels, PlainBlocksAgreeWithTheReference) {
  const std::vector<Kernels> all = versions();
  auto check = [&](const Text& t) {
    std::string_view s = t.view();
    std::size_t plain = 0;
    while (s.size() - plain >= 64 &&
           std::all_of(s.begin() + static_cast<std::ptrdiff_t>(plain),
                       s.begin() + static_cast<std::ptrdiff_t>(plain + 64),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80 && c != '\r'; }))
      plain += 64;
    for (const Kernels& k : all) {
      std::string out(s.size(), '-');
      ASSERT_EQ(k.move_plain_blocks(t.begin(), s.size(), out.data(), '\r', k.wide), plain)
          << k.name << " " << s;
      EXPECT_EQ(out.substr(0, plain), s.substr(0, plain)) << k.name;
      EXPECT_EQ(out.substr(plain), std::string(s.size() - plain, '-')) << k.name;
      std::string same(s);
      EXPECT_EQ(k.move_plain_blocks(same.data(), same.size(), same.data(), '\r', k.wide), plain) << k.name;
      EXPECT_EQ(same, s) << k.name;
    }
  };
  for_each_text(check);
  for (std::size_t size : {128, 129, 191, 192, 200, 256, 300}) {
    for (std::size_t at = 0; at <= size; at += 7) {
      for (char b : {'\r', '\x80', '\xff', 'x'}) {
        std::string bytes(size, 'a');
        if (at < size) bytes[at] = b;
        for (std::size_t align : {0, 1, 15}) check(Text(align, bytes));
      }
    }
  }
}

// find_mark_block(), called again from each block's end until it finds no
// more: the positions it names, and where it stops.
TEST(SimdKernels, MarkBlocksAgreeWithTheReference) {
  const std::vector<Kernels> all = versions();
  constexpr std::size_t kLongest = simd::longest_mark(kMarks);
  std::size_t found = 0;
  for_each_text([&](const Text& t) {
    const char* data = t.begin();
    const std::size_t size = t.size();
    std::size_t stop = 0;
    while (size - stop >= 16 + kLongest) stop += 16;
    std::vector<std::size_t> expected;
    for (std::size_t at = 0; at < stop; ++at)
      for (std::string_view m : kMarks)
        if (data[at] == m[0] && data[at + 1] == m[1] && data[at + m.size() - 1] == m.back()) {
          expected.push_back(at);
          break;
        }
    found += expected.size();
    for (const Kernels& k : all) {
      std::vector<std::size_t> named;
      std::size_t pos = 0;
      for (;;) {
        simd::MarkBlock block = k.find_mark_block(data, size, pos, k.wide);
        for (std::uint32_t mask = block.candidates; mask != 0; mask &= mask - 1)
          named.push_back(block.at + static_cast<std::size_t>(std::countr_zero(mask)));
        ASSERT_GE(block.end, pos) << k.name;
        pos = block.end;
        if (block.candidates == 0) break;
      }
      EXPECT_EQ(named, expected) << k.name << " " << testing::PrintToString(t.view());
      EXPECT_EQ(pos, stop) << k.name << " " << testing::PrintToString(t.view());
    }
  });
  EXPECT_GT(found, 500u);
}

// The build uses the vector kernels exactly when it was configured for them
// on x86.
TEST(SimdKernels, TheBuildUsesTheVectorKernelsWhenConfiguredForThem) {
#if TALLYFOLD_SIMD && (defined(__x86_64__) || defined(_M_X64))
  EXPECT_EQ(&simd::find_byte, &simd::x86::find_byte);
  EXPECT_EQ(&simd::move_plain_blocks, &simd::x86::move_plain_blocks);
#else
  EXPECT_EQ(&simd::find_byte, &simd::portable::find_byte);
  EXPECT_EQ(&simd::move_plain_blocks, &simd::portable::move_plain_blocks);
  EXPECT_FALSE(simd::has_wide());
#endif
}

}  // namespace
}  // namespace tallyfold::engine
