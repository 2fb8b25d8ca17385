// The byte kernels of engine/simd.hpp in plain C++, for any CPU: a byte at
// a time, or eight at a time in one 64-bit word where that is as simple.
// They are the reference of the vector kernels (engine/simd-x86.hpp), which
// must give the same answers, and the kernels of a build without them
// (TALLYFOLD_SIMD off, or a CPU they don't cover). Always compiled, so the
// tests can hold the two side by side. Each kernel does what the table
// in engine/simd.hpp says.
#pragma once

#include <algorithm>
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

/// The eight bytes at `p`, in memory order.
inline std::uint64_t word_at(const char* p) noexcept {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

/// ASCII white space: a blank, or \t to \r.
inline bool is_tag_space(char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }

inline const char* find_byte(const char* p, const char* end, char c) noexcept {
  while (p < end && *p != c) ++p;
  return p;
}

inline const char* find_either(const char* p, const char* end, char a, char b) noexcept {
  while (p < end && *p != a && *p != b) ++p;
  return p;
}

inline unsigned mark16(const char* p, char c) noexcept {
  unsigned mask = 0;
  for (unsigned k = 0; k < 16; ++k) mask |= static_cast<unsigned>(p[k] == c) << k;
  return mask;
}

inline std::uint64_t mark64(const char* p, char c) noexcept {
  std::uint64_t mask = 0;
  for (unsigned k = 0; k < 64; ++k) mask |= static_cast<std::uint64_t>(p[k] == c) << k;
  return mask;
}

inline unsigned mark16_folded(const char* p, char lower) noexcept {
  unsigned mask = 0;
  for (unsigned k = 0; k < 16; ++k)
    mask |= static_cast<unsigned>(static_cast<char>(p[k] | 0x20) == lower) << k;
  return mask;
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
  unsigned mask = 0;
  for (unsigned k = 0; k < 16; ++k)
    mask |= static_cast<unsigned>(p[k] == a || p[k] == b || p[k] == c || p[k] == d) << k;
  return mask;
}

inline unsigned mark16_high_or(const char* p, char c) noexcept {
  unsigned mask = 0;
  for (unsigned k = 0; k < 16; ++k)
    mask |= static_cast<unsigned>(static_cast<unsigned char>(p[k]) >= 0x80 || p[k] == c) << k;
  return mask;
}

inline unsigned differ16(const char* a, const char* b) noexcept {
  unsigned mask = 0;
  for (unsigned k = 0; k < 16; ++k) mask |= static_cast<unsigned>(a[k] != b[k]) << k;
  return mask;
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
    std::uint32_t candidates = 0;
    for (unsigned k = 0; k < 16; ++k) {
      const char* p = data + pos + k;
      for (std::string_view m : kMarks)
        if (p[0] == m[0] && p[1] == m[1] && p[m.size() - 1] == m.back()) candidates |= std::uint32_t{1} << k;
    }
    if (candidates != 0) return {pos, candidates, pos + 16};
  }
  return {pos, 0, pos};
}

}  // namespace portable

}  // namespace tallyfold::engine::simd
