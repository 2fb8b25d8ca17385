// SSE2 where the target has it (every x86-64 CPU): TALLYFOLD_SSE2 is defined
// then, and load16() reads sixteen bytes from any address. Scans that look at
// bytes sixteen at a time keep a plain loop for the rest and for other CPUs.
#pragma once

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define TALLYFOLD_SSE2 1

namespace tallyfold::engine {

/// The sixteen bytes at `p`, which need no alignment.
inline __m128i load16(const char* p) noexcept { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

}  // namespace tallyfold::engine
#endif
