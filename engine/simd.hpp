// The byte kernels of the scanners: small searches and comparisons over a
// block of bytes that the row scanner, its row shapes, the UTF-8 decoding,
// the MT5 look and the CSV writer repeat in their inner loops. Each kernel
// has a portable version (engine/simd-portable.hpp, always built) and, on
// x86 with TALLYFOLD_SIMD on, a vector version (engine/simd-x86.hpp, the
// only place that uses intrinsics) giving the same answers; simd:: names
// the one this build uses, simd::portable:: and simd::x86:: each version.
//
// A mask has bit k set for the byte at position k. A kernel that reads a
// block (mark16(): sixteen bytes from `p`, and so on) needs those bytes
// readable, whatever it answers; the others read only [p, end).
//
//   find_byte(p, end, c)         the first `c` in [p, end), or `end`
//   find_either(p, end, a, b)    the first `a` or `b` in [p, end), or `end`
//   mark16(p, c)                 positions k < 16 where p[k] == c
//   mark64(p, c)                 the same for k < 64 (64 bytes read)
//   mark16_folded(p, lower)      positions where (p[k] | 0x20) == lower:
//                                an ASCII letter in either case
//   mark16_space_then(p, a, b)   positions where p[k] is ASCII white space
//                                (blank, or \t to \r) followed by `a` and
//                                `b`, each in either case (18 bytes read)
//   mark16_any(p, a, b, c, d)    positions where p[k] is one of the four
//   mark16_high_or(p, c)         positions where p[k] is 0x80 or above, or `c`
//   differ16(a, b)               positions where a[k] != b[k]
//   contains_any(p, n, a, b, c, d)
//                                whether one of the `n` bytes at `p` is one of
//                                the four
//   move_plain_blocks(in, n, out, c, wide)
//                                the whole blocks of sixty-four bytes at `in`
//                                (of the `n` there) that hold neither a byte
//                                0x80 or above nor `c`, up to the first that
//                                does, moved to `out` (unless it is `in`;
//                                `out` is at most `in`); returns their size
//   find_mark_block<kMarks>(data, size, pos, wide)
//                                from `pos`, while a block and the longest of
//                                kMarks (strings of two bytes or more) remain
//                                in the `size` bytes at `data`: the first
//                                block of positions where a mark's first two
//                                bytes and its last byte agree (MarkBlock)
//
// `wide` lets a kernel take thirty-two bytes at a time where the CPU can
// (has_wide()); the answers are the same either way.
#pragma once

#include "engine/simd-portable.hpp"

#if TALLYFOLD_SIMD && (defined(__SSE2__) || defined(_M_X64))
#include "engine/simd-x86.hpp"
#define TALLYFOLD_SIMD_X86 1
#endif

namespace tallyfold::engine::simd {

#ifdef TALLYFOLD_SIMD_X86
using namespace x86;
/// True when the kernels may take thirty-two bytes at a time here.
inline bool has_wide() noexcept { return x86::has_avx2(); }
#else
using namespace portable;
inline bool has_wide() noexcept { return false; }
#endif

}  // namespace tallyfold::engine::simd
