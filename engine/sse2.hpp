// SSE2 where the target has it (every x86-64 CPU): TALLYFOLD_SSE2 is defined
// then, and load16() reads sixteen bytes from any address. Scans that look at
// bytes sixteen at a time keep a plain loop for the rest and for other CPUs.
//
// AVX2 where GCC can build single functions for it (TALLYFOLD_AVX2): such a
// function carries TALLYFOLD_TARGET_AVX2 and runs only when has_avx2() says
// the CPU and the system support it. (MinGW's GCC keeps its stack aligned
// to 16 bytes only, so the Windows build has the assembler turn aligned
// vector moves into unaligned ones: windows/windows.cmake.)
#pragma once

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define TALLYFOLD_SSE2 1

namespace tallyfold::engine {

/// The sixteen bytes at `p`, which need no alignment.
inline __m128i load16(const char* p) noexcept { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

}  // namespace tallyfold::engine
#endif

#if defined(TALLYFOLD_SSE2) && defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define TALLYFOLD_AVX2 1
#define TALLYFOLD_TARGET_AVX2 __attribute__((target("avx2")))

namespace tallyfold::engine {

/// True when this CPU, and the system with it, runs AVX2 code.
inline bool has_avx2() noexcept {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
}

}  // namespace tallyfold::engine
#endif
