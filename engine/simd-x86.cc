// The AVX2 kernels of engine/simd-x86.hpp that are not templates, and the
// question whether the CPU runs them. Built only with TALLYFOLD_SIMD on.
#include "engine/simd-x86.hpp"

#ifdef TALLYFOLD_AVX2

namespace tallyfold::engine::simd::x86 {

bool has_avx2() noexcept {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
}

TALLYFOLD_TARGET_AVX2 std::size_t move_plain_blocks_avx2(const char* in, std::size_t n, char* out,
                                                         char c) noexcept {
  const __m256i special = _mm256_set1_epi8(c);
  std::size_t i = 0;
  for (; n - i >= 64; i += 64) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i + 32));
    const __m256i found = _mm256_or_si256(
        _mm256_or_si256(a, b), _mm256_or_si256(_mm256_cmpeq_epi8(a, special), _mm256_cmpeq_epi8(b, special)));
    if (_mm256_movemask_epi8(found) != 0) break;
    if (out != in) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), a);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + 32), b);
    }
  }
  return i;
}

}  // namespace tallyfold::engine::simd::x86

#endif
