// What the SSE2 and SSSE3 conversions share: the plain truncating
// conversion, its saturating twin, and the way the saturation rules stay off
// the hot path.
//
// cvttpd2dq answers 0x80000000 for NaN and for every value beyond the 32-bit
// range, and only for those and for the one exact value -2^31. So a block
// converts with the plain instruction and notes whether any lane came out as
// 0x80000000; only then is it converted again, still in vector code, with
// the saturating form, whose answers for those lanes are the one-sample
// rules' (and whose answer for -2^31 itself is the same).
#pragma once

#include <emmintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

// Everything here has internal linkage: each instruction set's file compiles
// it for its own target, and no copy of that may stand in for another.
namespace sample_conversion {
namespace blocks {
namespace {

// Samples per check. A block that holds one value beyond the limits is
// converted twice, so blocks are short enough that a loud signal, where such
// values are scattered, redoes few of them, and long enough that the branch
// costs next to nothing.
constexpr int kBlock = 16;

using Plain = std::false_type;
using Saturating = std::true_type;

// Marks the lanes of v that hold 0x80000000.
inline __m128i invalidIn(__m128i v) { return _mm_cmpeq_epi32(v, _mm_set1_epi32(INT32_MIN)); }

// Two doubles as the one-sample rule takes them: NaN is 0, and above the
// 32-bit range the value stops at INT32_MAX (below it, the conversion's own
// 0x80000000 is already INT32_MIN).
inline __m128d saturable(__m128d x) {
  const __m128d kept = _mm_and_pd(x, _mm_cmpord_pd(x, x));
  return _mm_min_pd(kept, _mm_set1_pd(2147483647.0));
}

// Two host doubles truncated to 32-bit integers in the low half.
template <class Sat>
inline __m128i truncateTwo(__m128d x) {
  if constexpr (Sat::value) x = saturable(x);
  return _mm_cvttpd_epi32(x);
}

// Four host doubles truncated to 32-bit integers; in the plain form lanes of
// out-of-range values come out as 0x80000000.
template <class Sat = Plain>
inline __m128i truncateFour(const double* from) {
  return _mm_unpacklo_epi64(truncateTwo<Sat>(_mm_loadu_pd(from)), truncateTwo<Sat>(_mm_loadu_pd(from + 2)));
}

// Four floats truncated as the one-sample rule does: NaN is 0, at or above
// 2^31 INT32_MAX (the conversion gives 0x80000000 there, and the mask of
// those lanes turns it into 0x7FFFFFFF).
template <class Sat>
inline __m128i truncateFloats(__m128 x) {
  if constexpr (!Sat::value) return _mm_cvttps_epi32(x);
  x = _mm_and_ps(x, _mm_cmpord_ps(x, x));
  const __m128 high = _mm_cmpge_ps(x, _mm_set1_ps(2147483648.0f));
  return _mm_xor_si128(_mm_cvttps_epi32(x), _mm_castps_si128(high));
}

// Each lane limited to low..high, in SSE2 (which has no 32-bit min or max).
inline __m128i limitLanes(__m128i v, __m128i low, __m128i high) {
  const __m128i above = _mm_cmpgt_epi32(v, high);
  const __m128i below = _mm_cmpgt_epi32(low, v);
  const __m128i inside = _mm_andnot_si128(_mm_or_si128(above, below), v);
  return _mm_or_si128(inside, _mm_or_si128(_mm_and_si128(above, high), _mm_and_si128(below, low)));
}

inline void storeFourDoubles(double* to, __m128i v) {
  _mm_storeu_pd(to, _mm_cvtepi32_pd(v));
  _mm_storeu_pd(to + 2, _mm_cvtepi32_pd(_mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2))));
}

// One block's steps in the plain form, written out, their masks joined.
template <int Step, class Fast, int... K>
inline __m128i plainSteps(Fast& fast, int i, std::integer_sequence<int, K...>) {
  __m128i redo = _mm_setzero_si128();
  ((redo = _mm_or_si128(redo, fast(i + K * Step, Plain()))), ...);
  return redo;
}

// Runs `fast(i, Plain())` over `Step` samples at a time; it converts them
// and answers a mask with bits set in any lane the plain form got wrong. A
// block with such a lane is converted again by `fast(i, Saturating())`. The
// tail shorter than a step goes through `exact(i)`, one sample at a time, and
// so do the last `Slack` samples, for conversions whose vector stores run
// that far past their own samples (later stores write over the excess).
// Whole blocks are written out step by step: 32-bit code has few registers,
// and a loop of its own inside each block would keep its counters in memory.
// Answers where the steps stopped.
template <int Step, int Slack = 0, class Fast, class Exact>
inline int convert(int count, Fast fast, Exact exact) {
  static_assert(kBlock % Step == 0, "a block holds whole steps");
  const int room = count - Slack;
  int i = 0;
  for (; i + kBlock <= room; i += kBlock) {
    if (_mm_movemask_epi8(plainSteps<Step>(fast, i, std::make_integer_sequence<int, kBlock / Step>()))) {
      for (int k = 0; k < kBlock; k += Step) fast(i + k, Saturating());
    }
  }
  for (; i + Step <= room; i += Step) {
    if (_mm_movemask_epi8(fast(i, Plain()))) fast(i, Saturating());
  }
  const int stepped = i;
  for (; i < count; ++i) exact(i);
  return stepped;
}

// The last group of four Int24 samples, packed into the low 12 bytes of
// `packed`, stored without running past them: eight bytes and four.
inline void storeLastInt24Group(uint8_t* to, __m128i packed) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(to), packed);
  const int32_t high = _mm_cvtsi128_si32(_mm_srli_si128(packed, 8));
  std::memcpy(to + 8, &high, 4);
}

}  // namespace
}  // namespace blocks
}  // namespace sample_conversion
