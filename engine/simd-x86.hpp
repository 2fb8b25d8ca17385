// The byte kernels of engine/simd.hpp with x86 vector instructions: SSE2
// (every x86-64 CPU), sixteen bytes per comparison, inline where they are
// called; and AVX2, thirty-two, in functions built for it alone that run
// only when has_avx2() says the CPU and the system support it. The answers
// are those of engine/simd-portable.hpp. Included only through
// engine/simd.hpp, in a build with TALLYFOLD_SIMD on an x86 target.
// (MinGW's GCC keeps its stack aligned to 16 bytes only, so the Windows
// build has the assembler turn aligned vector moves into unaligned ones:
// windows/windows.cmake.)
#pragma once

#include <immintrin.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "engine/simd-portable.hpp"

#if defined(__GNUC__) && defined(__x86_64__)
#define TALLYFOLD_AVX2 1
#define TALLYFOLD_TARGET_AVX2 __attribute__((target("avx2")))
#endif

namespace tallyfold::engine::simd::x86 {

/// The sixteen bytes at `p`, which need no alignment.
inline __m128i load16(const char* p) noexcept { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

inline unsigned movemask(__m128i v) noexcept { return static_cast<unsigned>(_mm_movemask_epi8(v)); }

inline unsigned mark16(const char* p, char c) noexcept {
  return movemask(_mm_cmpeq_epi8(load16(p), _mm_set1_epi8(c)));
}

inline const char* find_byte(const char* p, const char* end, char c) noexcept {
  const __m128i needle = _mm_set1_epi8(c);
  for (; end - p >= 16; p += 16)
    if (unsigned mask = movemask(_mm_cmpeq_epi8(load16(p), needle)); mask != 0)
      return p + std::countr_zero(mask);
  while (p < end && *p != c) ++p;  // the last few bytes, without a call
  return p;
}

inline const char* find_either(const char* p, const char* end, char a, char b) noexcept {
  const __m128i first = _mm_set1_epi8(a), second = _mm_set1_epi8(b);
  for (; end - p >= 16; p += 16) {
    __m128i v = load16(p);
    if (unsigned mask = movemask(_mm_or_si128(_mm_cmpeq_epi8(v, first), _mm_cmpeq_epi8(v, second)));
        mask != 0)
      return p + std::countr_zero(mask);
  }
  return portable::find_either(p, end, a, b);
}

inline std::uint64_t mark64(const char* p, char c) noexcept {
  std::uint64_t mask = 0;
  for (int k = 0; k < 4; ++k) mask |= static_cast<std::uint64_t>(mark16(p + 16 * k, c)) << (16 * k);
  return mask;
}

inline unsigned mark16_folded(const char* p, char lower) noexcept {
  return movemask(_mm_cmpeq_epi8(_mm_or_si128(load16(p), _mm_set1_epi8(0x20)), _mm_set1_epi8(lower)));
}

inline unsigned mark16_space_then(const char* p, char a, char b) noexcept {
  const __m128i v = load16(p);
  const __m128i space = _mm_or_si128(
      _mm_cmpeq_epi8(v, _mm_set1_epi8(' ')),
      _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('\t' - 1)), _mm_cmplt_epi8(v, _mm_set1_epi8('\r' + 1))));
  const __m128i case_bit = _mm_set1_epi8(0x20);
  const __m128i name = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(load16(p + 1), case_bit), _mm_set1_epi8(a)),
                                     _mm_cmpeq_epi8(_mm_or_si128(load16(p + 2), case_bit), _mm_set1_epi8(b)));
  return movemask(_mm_and_si128(space, name));
}

/// mark16_any() of the vector `v`.
inline unsigned mark_any(__m128i v, char a, char b, char c, char d) noexcept {
  return movemask(
      _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(a)), _mm_cmpeq_epi8(v, _mm_set1_epi8(b))),
                   _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(c)), _mm_cmpeq_epi8(v, _mm_set1_epi8(d)))));
}

inline unsigned mark16_any(const char* p, char a, char b, char c, char d) noexcept {
  return mark_any(load16(p), a, b, c, d);
}

inline unsigned mark16_high_or(const char* p, char c) noexcept {
  const __m128i v = load16(p);
  return movemask(v) | movemask(_mm_cmpeq_epi8(v, _mm_set1_epi8(c)));
}

inline unsigned differ16(const char* a, const char* b) noexcept {
  return ~movemask(_mm_cmpeq_epi8(load16(a), load16(b))) & 0xFFFFu;
}

inline bool contains_any(const char* p, std::size_t n, char a, char b, char c, char d) noexcept {
  if (n < 16) return portable::contains_any(p, n, a, b, c, d);
  // The last block overlaps the one before.
  unsigned found = 0;
  for (; n > 16; p += 16, n -= 16) found |= mark16_any(p, a, b, c, d);
  return (found | mark16_any(p + n - 16, a, b, c, d)) != 0;
}

#ifdef TALLYFOLD_AVX2
/// True when this CPU, and the system with it, runs AVX2 code.
bool has_avx2() noexcept;

/// move_plain_blocks() with AVX2 instructions.
std::size_t move_plain_blocks_avx2(const char* in, std::size_t n, char* out, char c) noexcept;

/// find_mark_block() thirty-two positions at a time (no lambdas: their code
/// would not be built for AVX2).
template <const auto& kMarks>
TALLYFOLD_TARGET_AVX2 MarkBlock find_mark_block_avx2(const char* data, std::size_t size,
                                                     std::size_t pos) noexcept {
  constexpr std::size_t kLongest = longest_mark(kMarks);
  for (; size - pos >= 32 + kLongest; pos += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + pos));
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + pos + 1));
    // The first two bytes alone rule out most blocks; the last byte is
    // compared only in the rest.
    __m256i starts = _mm256_setzero_si256();
    for (std::string_view m : kMarks)
      starts = _mm256_or_si256(starts, _mm256_and_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(m[0])),
                                                        _mm256_cmpeq_epi8(next, _mm256_set1_epi8(m[1]))));
    if (_mm256_movemask_epi8(starts) == 0) continue;
    __m256i candidates = _mm256_setzero_si256();
    for (std::string_view m : kMarks) {
      const __m256i at_last = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + pos + m.size() - 1));
      candidates = _mm256_or_si256(
          candidates, _mm256_and_si256(_mm256_and_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(m[0])),
                                                        _mm256_cmpeq_epi8(next, _mm256_set1_epi8(m[1]))),
                                       _mm256_cmpeq_epi8(at_last, _mm256_set1_epi8(m.back()))));
    }
    if (auto mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(candidates)); mask != 0)
      return {pos, mask, pos + 32};
  }
  return {pos, 0, pos};
}
#else
inline bool has_avx2() noexcept { return false; }
#endif

inline std::size_t move_plain_blocks(const char* in, std::size_t n, char* out, char c, bool wide) noexcept {
  std::size_t i = 0;
#ifdef TALLYFOLD_AVX2
  if (wide) i = move_plain_blocks_avx2(in, n, out, c);
#endif
  // Lines of markup run for hundreds of plain bytes: four blocks are
  // tested at once, and stored (all four read before) unless in place.
  const __m128i special = _mm_set1_epi8(c);
  for (; n - i >= 64; i += 64) {
    __m128i b0 = load16(in + i), b1 = load16(in + i + 16), b2 = load16(in + i + 32), b3 = load16(in + i + 48);
    __m128i found = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(b0, special), _mm_cmpeq_epi8(b1, special)),
                                 _mm_or_si128(_mm_cmpeq_epi8(b2, special), _mm_cmpeq_epi8(b3, special)));
    __m128i high = _mm_or_si128(_mm_or_si128(b0, b1), _mm_or_si128(b2, b3));
    if (movemask(_mm_or_si128(found, high)) != 0) break;
    if (out != in) {
      auto* w = reinterpret_cast<__m128i*>(out + i);
      _mm_storeu_si128(w, b0);
      _mm_storeu_si128(w + 1, b1);
      _mm_storeu_si128(w + 2, b2);
      _mm_storeu_si128(w + 3, b3);
    }
  }
  return i;
}

template <const auto& kMarks>
MarkBlock find_mark_block(const char* data, std::size_t size, std::size_t pos,
                          [[maybe_unused]] bool wide) noexcept {
  constexpr std::size_t kLongest = longest_mark(kMarks);
#ifdef TALLYFOLD_AVX2
  if (wide) {
    MarkBlock block = find_mark_block_avx2<kMarks>(data, size, pos);
    if (block.candidates != 0) return block;
    pos = block.end;
  }
#endif
  auto load = [&](std::size_t at) { return load16(data + at); };
  for (; size - pos >= 16 + kLongest; pos += 16) {
    __m128i starts = _mm_setzero_si128();
    for (std::string_view m : kMarks)
      starts = _mm_or_si128(starts, _mm_and_si128(_mm_cmpeq_epi8(load(pos), _mm_set1_epi8(m[0])),
                                                  _mm_cmpeq_epi8(load(pos + 1), _mm_set1_epi8(m[1]))));
    if (movemask(starts) == 0) continue;
    __m128i candidates = _mm_setzero_si128();
    for (std::string_view m : kMarks) {
      __m128i first = _mm_cmpeq_epi8(load(pos), _mm_set1_epi8(m[0]));
      __m128i second = _mm_cmpeq_epi8(load(pos + 1), _mm_set1_epi8(m[1]));
      __m128i last = _mm_cmpeq_epi8(load(pos + m.size() - 1), _mm_set1_epi8(m.back()));
      candidates = _mm_or_si128(candidates, _mm_and_si128(first, _mm_and_si128(second, last)));
    }
    if (unsigned mask = movemask(candidates); mask != 0) return {pos, mask, pos + 16};
  }
  return {pos, 0, pos};
}

}  // namespace tallyfold::engine::simd::x86
