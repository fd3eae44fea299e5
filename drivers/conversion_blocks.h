// What the SSE2 and SSSE3 conversions share: the plain truncating
// conversion, and the way the saturation rules stay off the hot path.
//
// cvttpd2dq answers 0x80000000 for NaN and for every value beyond the 32-bit
// range, and only for those and for the one exact value -2^31. So a block
// converts with the plain instruction, notes whether any lane came out as
// 0x80000000, and only then goes again one sample at a time under the full
// rules, which also covers -2^31 itself.
#pragma once

#include <emmintrin.h>

#include <algorithm>
#include <cstdint>

// Everything here has internal linkage: the SSSE3 file compiles it for SSSE3,
// and no copy of that may stand in for the SSE2 one.
namespace sample_conversion {
namespace blocks {
namespace {

// Samples per check: the redo of a block is rare, so it may be long enough
// that the check costs next to nothing.
constexpr int kBlock = 64;

// Marks the lanes of v that hold 0x80000000.
inline __m128i invalidIn(__m128i v) { return _mm_cmpeq_epi32(v, _mm_set1_epi32(INT32_MIN)); }

// Four host doubles truncated to 32-bit integers; lanes of out-of-range
// values come out as 0x80000000.
inline __m128i truncateFour(const double* from) {
  return _mm_unpacklo_epi64(_mm_cvttpd_epi32(_mm_loadu_pd(from)),
                            _mm_cvttpd_epi32(_mm_loadu_pd(from + 2)));
}

inline void storeFourDoubles(double* to, __m128i v) {
  _mm_storeu_pd(to, _mm_cvtepi32_pd(v));
  _mm_storeu_pd(to + 2, _mm_cvtepi32_pd(_mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2))));
}

// Runs `fast(i)` over `step` samples at a time; it converts them and answers
// a mask with all bits set in any lane whose answer must come from the
// rules. A block with such a lane is done again by `exact(i)`, one sample at
// a time, and so is the tail shorter than a step.
template <int Step, class Fast, class Exact>
inline void convert(int count, Fast fast, Exact exact) {
  static_assert(kBlock % Step == 0, "a block holds whole steps");
  const int vectorEnd = count - count % Step;
  int i = 0;
  while (i < vectorEnd) {
    const int end = std::min(i + kBlock, vectorEnd);
    __m128i redo = _mm_setzero_si128();
    for (int j = i; j < end; j += Step) redo = _mm_or_si128(redo, fast(j));
    if (_mm_movemask_epi8(redo)) {
      for (int j = i; j < end; ++j) exact(j);
    }
    i = end;
  }
  for (; i < count; ++i) exact(i);
}

}  // namespace
}  // namespace blocks
}  // namespace sample_conversion
