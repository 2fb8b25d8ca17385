// The byte kernels of engine/simd.hpp in plain C++, for any CPU: eight
// bytes at a time in one 64-bit word where that is simple, else a byte at a
// time.
// They are the reference of the vector kernels (engine/simd-x86.hpp), which
// must give the same answers, and the kernels of a build without them
// (TALLYFOLD_SIMD off, or a CPU they don't cover). Always compiled, so the
// tests can hold the two side by side. Each kernel does what the table
// in engine/simd.hpp says.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace tallyfold::engine::simd {

/// Positions of a block where a mark may start (find_mark_block()):
/// position `at + k` for each bit k of `candidates`; the positions in
/// [at, end) were looked at.
struct MarkBlock {
  std::size_t at;            // first position of the block
  std::uint32_t candidates;  // bit k: at + k may start a mark; 0 when no block had one
  std::size_t end;           // where the next search starts
};

/// The longest of `marks`.
template <class Marks>
constexpr std::size_t longest_mark(const Marks& marks) noexcept {
  std::size_t longest = 0;
  for (std::string_view m : marks) longest = std::max(longest, m.size());
  return longest;
}

namespace portable {

inline constexpr std::uint64_t kOnes = 0x0101010101010101ull;      // 0x01 in every byte
inline constexpr std::uint64_t kHighBits = 0x8080808080808080ull;  // 0x80 in every byte

/// Nonzero when one of the eight bytes of `w` equals `c` (which bit is set
/// may be wrong above the first such byte; whether one is set is exact).
inline std::uint64_t has_byte(std::uint64_t w, char c) noexcept {
  std::uint64_t x = w ^ (kOnes * static_cast<unsigned char>(c));
  return (x - kOnes) & ~x & kHighBits;
}

/// The eight bytes at `p`, p[k] as byte k (bits 8k to 8k + 7).
inline std::uint64_t word_at(const char* p) noexcept {
  std::uint64_t w;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&w, p, sizeof w);
  } else {
    w = 0;
    for (unsigned k = 0; k < 8; ++k)
      w |= static_cast<std::uint64_t>(static_cast<unsigned char>(p[k])) << (8 * k);
  }
  return w;
}

/// 0x80 in each byte of `w` that is zero, 0 in the others (exact: the low
/// seven bits are added within each byte, so nothing carries over).
inline std::uint64_t zero_bytes(std::uint64_t w) noexcept {
  constexpr std::uint64_t kLow7 = ~kHighBits;
  return ~(((w & kLow7) + kLow7) | w | kLow7);
}

/// 0x80 in each byte of `w` that equals `c`.
inline std::uint64_t bytes_equal(std::uint64_t w, char c) noexcept {
  return zero_bytes(w ^ (kOnes * static_cast<unsigned char>(c)));
}

/// The high bits of the eight bytes of `high` (which has no other bits) as
/// a mask: byte k's at bit k. The multiplication moves each to bit 56 + k,
/// no two products meeting.
inline unsigned gather(std::uint64_t high) noexcept {
  return static_cast<unsigned>(((high >> 7) * 0x0102040810204080ull) >> 56);
}

/// The mask of sixteen bytes at `p`, from `bits` of each word (0x80 in each
/// byte that counts).
template <class Bits>
inline unsigned mark16_of(const char* p, Bits bits) noexcept {
  return gather(bits(word_at(p))) | gather(bits(word_at(p + 8))) << 8;
}

/// ASCII white space: a blank, or \t to \r.
inline bool is_tag_space(char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }

inline const char* find_byte(const char* p, const char* end, char c) noexcept {
  if (p >= end) return end;
  const void* at = std::memchr(p, static_cast<unsigned char>(c), static_cast<std::size_t>(end - p));
  return at != nullptr ? static_cast<const char*>(at) : end;
}

inline const char* find_either(const char* p, const char* end, char a, char b) noexcept {
  while (p < end && *p != a && *p != b) ++p;
  return p;
}

inline unsigned mark16(const char* p, char c) noexcept {
  return mark16_of(p, [c](std::uint64_t w) { return bytes_equal(w, c); });
}

inline std::uint64_t mark64(const char* p, char c) noexcept {
  std::uint64_t mask = 0;
  for (unsigned k = 0; k < 64; k += 8) mask |= std::uint64_t{gather(bytes_equal(word_at(p + k), c))} << k;
  return mask;
}

inline unsigned mark16_folded(const char* p, char lower) noexcept {
  return mark16_of(p, [lower](std::uint64_t w) { return bytes_equal(w | (kOnes * 0x20), lower); });
}

inline unsigned mark16_space_then(const char* p, char a, char b) noexcept {
  unsigned mask = 0;
  for (unsigned k = 0; k < 16; ++k)
    mask |= static_cast<unsigned>(is_tag_space(p[k]) && static_cast<char>(p[k + 1] | 0x20) == a &&
                                  static_cast<char>(p[k + 2] | 0x20) == b)
            << k;
  return mask;
}

inline unsigned mark16_any(const char* p, char a, char b, char c, char d) noexcept {
  return mark16_of(p, [=](std::uint64_t w) {
    return bytes_equal(w, a) | bytes_equal(w, b) | bytes_equal(w, c) | bytes_equal(w, d);
  });
}

inline unsigned mark16_high_or(const char* p, char c) noexcept {
  return mark16_of(p, [c](std::uint64_t w) { return (w & kHighBits) | bytes_equal(w, c); });
}

inline unsigned differ16(const char* a, const char* b) noexcept {
  auto differ = [](std::uint64_t x) { return ~zero_bytes(x) & kHighBits; };
  return gather(differ(word_at(a) ^ word_at(b))) | gather(differ(word_at(a + 8) ^ word_at(b + 8))) << 8;
}

inline bool contains_any(const char* p, std::size_t n, char a, char b, char c, char d) noexcept {
  std::uint64_t found = 0;
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t w = word_at(p);
    found |= has_byte(w, a) | has_byte(w, b) | has_byte(w, c) | has_byte(w, d);
  }
  bool any = found != 0;
  for (; n > 0; ++p, --n) any |= *p == a || *p == b || *p == c || *p == d;
  return any;
}

inline std::size_t move_plain_blocks(const char* in, std::size_t n, char* out, char c,
                                     bool /*wide*/) noexcept {
  std::size_t i = 0;
  for (; n - i >= 64; i += 64) {
    std::uint64_t special = 0;
    for (std::size_t k = 0; k < 64; k += 8) {
      std::uint64_t w = word_at(in + i + k);
      special |= (w & kHighBits) | has_byte(w, c);
    }
    if (special != 0) break;
    if (out != in) std::memmove(out + i, in + i, 64);
  }
  return i;
}

template <const auto& kMarks>
MarkBlock find_mark_block(const char* data, std::size_t size, std::size_t pos, bool /*wide*/) noexcept {
  constexpr std::size_t kLongest = longest_mark(kMarks);
  for (; size - pos >= 16 + kLongest; pos += 16) {
    // The first two bytes alone, eight positions per word, rule out most
    // blocks; the positions they leave are looked at one by one.
    const char* block = data + pos;
    unsigned starts = 0;
    for (unsigned half = 0; half < 16; half += 8) {
      const std::uint64_t w = word_at(block + half), next = word_at(block + half + 1);
      std::uint64_t bits = 0;
      for (std::string_view m : kMarks) bits |= bytes_equal(w, m[0]) & bytes_equal(next, m[1]);
      starts |= gather(bits) << half;
    }
    std::uint32_t candidates = 0;
    for (; starts != 0; starts &= starts - 1) {
      const auto k = static_cast<unsigned>(std::countr_zero(starts));
      const char* p = block + k;
      for (std::string_view m : kMarks)
        if (p[0] == m[0] && p[1] == m[1] && p[m.size() - 1] == m.back()) candidates |= std::uint32_t{1} << k;
    }
    if (candidates != 0) return {pos, candidates, pos + 16};
  }
  return {pos, 0, pos};
}

}  // namespace portable

}  // namespace tallyfold::engine::simd
