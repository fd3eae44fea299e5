// The block conversions in AVX2: four host doubles are one register, so one
// instruction truncates, converts or scales four samples where SSE2 takes
// two. That makes the saturating form cheap enough to be the only one for
// most types: NaN and the limits cost two or three instructions a group,
// about what the test of the SSE2 form costs, and a loud signal costs what a
// clean one does. Int16 and Float32 to the card, whose plain steps are the
// shortest, and Int32 and the containers to the card, whose saturating
// form costs an eighth more than the plain one on a clean block, convert
// plainly under a one-instruction watch instead (measured: a plain Int24
// under the watch was slower than its saturating form, which stays). SSE4.1's
// 32-bit min and max limit the containers. Used only when the processor has
// AVX2 and the system saves the upper halves of its registers (xgetbv).
#include <cpuid.h>
#include <emmintrin.h>

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>

#include "drivers/conversion_kernels.h"
#include "drivers/sample_conversion.h"

// As in the SSSE3 file: from here to the pop the compiler may use AVX2, and
// all of it has internal linkage; what came before stays plain.
#pragma GCC push_options
#pragma GCC target("avx2")
#include <immintrin.h>

namespace sample_conversion {
namespace {

// Four doubles truncated as the rule does: NaN is 0, and above the 32-bit
// range the value stops at INT32_MAX (below it, the conversion's own
// 0x80000000 is INT32_MIN already).
inline __m128i truncate4(__m256d x) {
  x = _mm256_and_pd(x, _mm256_cmp_pd(x, x, _CMP_ORD_Q));
  return _mm256_cvttpd_epi32(_mm256_min_pd(x, _mm256_set1_pd(2147483647.0)));
}
inline __m128i truncate4(const double* from) { return truncate4(_mm256_loadu_pd(from)); }

inline void store4(double* to, __m128i v) { _mm256_storeu_pd(to, _mm256_cvtepi32_pd(v)); }

inline __m128i load128(const void* from) { return _mm_loadu_si128(static_cast<const __m128i*>(from)); }

// `body(i)` over `Step` samples at a time, two steps an iteration; the last
// `Slack` samples, for bodies whose stores or loads run that far past their
// own samples, and the tail go one at a time through `exact(i)`. Answers
// where the steps stopped. Each iteration asks for the source's line 512
// bytes ahead: a frame of many channels is more than the first-level cache
// holds, and without the hint the conversions wait on the second level
// where a plain copy does not.
template <int Step, int Slack = 0, class Source, class Body, class Exact>
inline int each(int count, const Source* from, Body body, Exact exact) {
  const int room = count - Slack;
  int i = 0;
  for (; i + 2 * Step <= room; i += 2 * Step) {
    _mm_prefetch(reinterpret_cast<const char*>(from + i) + 512, _MM_HINT_T0);
    body(i);
    body(i + Step);
  }
  for (; i + Step <= room; i += Step) body(i);
  const int stepped = i;
  for (; i < count; ++i) exact(i);
  return stepped;
}

// For conversions whose plain form is right for every value within 32
// bits: `plain(i)` converts `Step` samples with the plain conversion and
// answers the least of their 32-bit values; NaN and values beyond 32 bits
// come out as 0x80000000, the least there is, so one min a step keeps watch.
// A block of 32 samples with such a lane is converted again by
// `saturating(i)`; so are the steps after the last block, and the tail goes
// through `exact(i)`.
template <int Step, class Plain, class Saturating, class Exact>
inline void checked(int count, Plain plain, Saturating saturating, Exact exact) {
  static_assert(32 % Step == 0, "a block holds whole steps");
  const __m128i invalid = _mm_set1_epi32(INT32_MIN);
  int i = 0;
  for (; i + 32 <= count; i += 32) {
    __m128i least = plain(i);
    for (int k = Step; k < 32; k += Step) least = _mm_min_epi32(least, plain(i + k));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(least, invalid))) {
      for (int k = 0; k < 32; k += Step) saturating(i + k);
    }
  }
  for (; i + Step <= count; i += Step) saturating(i);
  for (; i < count; ++i) exact(i);
}

inline __m128i plain4(const double* from) { return _mm256_cvttpd_epi32(_mm256_loadu_pd(from)); }

// Eight host samples a step through `checked`, plainly under the watch and
// saturating on a redo: `store(i, a, b)` writes the step's two groups of
// four 32-bit values, whichever form made them.
template <class Store, class Exact>
inline void watched(const double* from, int count, Store store, Exact exact) {
  checked<8>(
      count,
      [&](int i) {
        _mm_prefetch(reinterpret_cast<const char*>(from + i) + 512, _MM_HINT_T0);
        const __m128i a = plain4(from + i);
        const __m128i b = plain4(from + i + 4);
        store(i, a, b);
        return _mm_min_epi32(a, b);
      },
      [&](int i) { store(i, truncate4(from + i), truncate4(from + i + 4)); }, exact);
}

// The pack limits each 32-bit value to the 16-bit range, as the rule does,
// so a loud signal needs nothing more: only NaN and values beyond 32 bits
// need the saturating form.
void int16Out(const double* from, void* card, int count) {
  int16_t* to = static_cast<int16_t*>(card);
  watched(
      from, count,
      [&](int i, __m128i a, __m128i b) { _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_packs_epi32(a, b)); },
      [&](int i) { to[i] = hostToInt16(from[i]); });
}

void int16In(const void* card, double* to, int count) {
  const int16_t* from = static_cast<const int16_t*>(card);
  each<4>(
      count, from,
      [&](int i) { store4(to + i, _mm_cvtepi16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(from + i)))); },
      [&](int i) { to[i] = from[i]; });
}

// One byte shuffle a group of four. Each group's 16-byte store runs four
// bytes into the next group, which writes over them; the last group, which
// must not, stores eight bytes and four.
void int24Out(const double* from, void* card, int count) {
  uint8_t* to = static_cast<uint8_t*>(card);
  const __m128i top24 = _mm_setr_epi8(1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15, -1, -1, -1, -1);
  auto group = [&](int i) { return _mm_shuffle_epi8(truncate4(from + i), top24); };
  int i = each<4, 2>(
      count, from, [&](int i) { _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 3 * i), group(i)); },
      [&](int) {});
  if (i + 4 <= count) {
    const __m128i last = group(i);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to + 3 * i), last);
    const int32_t high = _mm_extract_epi32(last, 2);
    std::memcpy(to + 3 * i + 8, &high, 4);
    i += 4;
  }
  for (; i < count; ++i) int32ToInt24(hostToInt32(from[i]), to + 3 * i);
}

// Each group of four from a 16-byte load at its own 12 bytes; the load runs
// four bytes past them, so the last group loads eight bytes and four.
void int24In(const void* card, double* to, int count) {
  const uint8_t* from = static_cast<const uint8_t*>(card);
  const __m128i spread = _mm_setr_epi8(-1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11);
  int i = each<4, 2>(
      count, from, [&](int i) { store4(to + i, _mm_shuffle_epi8(load128(from + 3 * i), spread)); }, [&](int) {});
  if (i + 4 <= count) {
    int32_t high;
    std::memcpy(&high, from + 3 * i + 8, 4);
    const __m128i bytes = _mm_insert_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(from + 3 * i)), high, 2);
    store4(to + i, _mm_shuffle_epi8(bytes, spread));
    i += 4;
  }
  for (; i < count; ++i) to[i] = int24ToInt32(from + 3 * i);
}

// Plainly under a watch too: the conversion alone is the whole work, and
// the saturating form's two extra instructions a group cost an eighth.
void int32Out(const double* from, void* card, int count) {
  int32_t* to = static_cast<int32_t*>(card);
  watched(
      from, count,
      [&](int i, __m128i a, __m128i b) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), a);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i + 4), b);
      },
      [&](int i) { to[i] = hostToInt32(from[i]); });
}

void int32In(const void* card, double* to, int count) {
  const int32_t* from = static_cast<const int32_t*>(card);
  each<4>(
      count, from, [&](int i) { store4(to + i, load128(from + i)); }, [&](int i) { to[i] = from[i]; });
}

// Eight samples a step, so that the conversion to float and the scaling
// take one instruction for eight; the plain conversion with a watch, as for
// Int16, since the saturating one costs a quarter more.
void float32Out(const double* from, void* card, int count) {
  float* to = static_cast<float*>(card);
  // Scaling by a power of two is exact (see the SSE2 file).
  const __m256 scale = _mm256_set1_ps(1.0f / 2147483648.0f);
  watched(
      from, count,
      [&](int i, __m128i a, __m128i b) {
        _mm256_storeu_ps(to + i, _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_set_m128i(b, a)), scale));
      },
      [&](int i) { to[i] = static_cast<float>(int32ToUnit(hostToInt32(from[i]))); });
}

// Eight floats a step: x 2^31 is exact in single precision (an overflow is
// infinity); NaN is 0, and at or above 2^31, where the conversion gives
// 0x80000000, the mask of those lanes turns it into 0x7FFFFFFF.
void float32In(const void* card, double* to, int count) {
  const float* from = static_cast<const float*>(card);
  const __m256 scale = _mm256_set1_ps(2147483648.0f);
  each<8>(
      count, from,
      [&](int i) {
        __m256 x = _mm256_mul_ps(_mm256_loadu_ps(from + i), scale);
        x = _mm256_and_ps(x, _mm256_cmp_ps(x, x, _CMP_ORD_Q));
        const __m256i high = _mm256_castps_si256(_mm256_cmp_ps(x, scale, _CMP_GE_OQ));
        const __m256i v = _mm256_xor_si256(_mm256_cvttps_epi32(x), high);
        store4(to + i, _mm256_castsi256_si128(v));
        store4(to + i + 4, _mm256_extracti128_si256(v, 1));
      },
      [&](int i) { to[i] = unitToInt32(from[i]); });
}

// Float64 never needs the 32-bit integer itself: the value is truncated
// and limited in doubles, where rounding toward zero is one instruction and
// the two conversions to integers and back would be four. One ordered
// comparison with zero then clears NaN (to 0) and the -0.0 that truncating
// a small negative value gives (to the +0.0 the integer rule gives) at once.
inline __m256d truncatedDoubles(__m256d x) {
  __m256d t = _mm256_round_pd(x, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
  t = _mm256_and_pd(t, _mm256_cmp_pd(t, _mm256_setzero_pd(), _CMP_NEQ_OQ));
  return _mm256_min_pd(_mm256_max_pd(t, _mm256_set1_pd(-2147483648.0)), _mm256_set1_pd(2147483647.0));
}

void float64Out(const double* from, void* card, int count) {
  double* to = static_cast<double*>(card);
  const __m256d scale = _mm256_set1_pd(1.0 / 2147483648.0);
  each<4>(
      count, from,
      [&](int i) { _mm256_storeu_pd(to + i, _mm256_mul_pd(truncatedDoubles(_mm256_loadu_pd(from + i)), scale)); },
      [&](int i) { to[i] = int32ToUnit(hostToInt32(from[i])); });
}

void float64In(const void* card, double* to, int count) {
  const double* from = static_cast<const double*>(card);
  const __m256d scale = _mm256_set1_pd(2147483648.0);
  each<4>(
      count, from,
      [&](int i) { _mm256_storeu_pd(to + i, truncatedDoubles(_mm256_mul_pd(_mm256_loadu_pd(from + i), scale))); },
      [&](int i) { to[i] = unitToInt32(from[i]); });
}

// As Int32, with the shift to the container's bits.
template <int Bits>
void containerOut(const double* from, void* card, int count) {
  int32_t* to = static_cast<int32_t*>(card);
  watched(
      from, count,
      [&](int i, __m128i a, __m128i b) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_srai_epi32(a, 32 - Bits));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i + 4), _mm_srai_epi32(b, 32 - Bits));
      },
      [&](int i) { to[i] = int32ToContainer(hostToInt32(from[i]), Bits); });
}

template <int Bits>
void containerIn(const void* card, double* to, int count) {
  const int32_t* from = static_cast<const int32_t*>(card);
  const __m128i high = _mm_set1_epi32((1 << (Bits - 1)) - 1);
  const __m128i low = _mm_set1_epi32(-(1 << (Bits - 1)));
  each<4>(
      count, from,
      [&](int i) {
        const __m128i c = _mm_min_epi32(_mm_max_epi32(load128(from + i), low), high);
        store4(to + i, _mm_slli_epi32(c, 32 - Bits));
      },
      [&](int i) { to[i] = containerToInt32(from[i], Bits); });
}

#pragma GCC pop_options
// The choice and the table run on every processor: plain code again.

// AVX2 in the processor, and the system saving the full registers across
// thread switches (XCR0 bits 1 and 2, read by xgetbv once the processor
// says the system enabled it).
bool hasAVX2() {
  unsigned eax, ebx, ecx, edx;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  if (!(ecx & bit_OSXSAVE) || !(ecx & bit_AVX)) return false;
  unsigned low, high;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  if ((low & 6u) != 6u) return false;
  if (__get_cpuid_max(0, nullptr) < 7) return false;
  __cpuid_count(7, 0, eax, ebx, ecx, edx);
  return (ebx & bit_AVX2) != 0;
}

const ConversionKernels kAVX2 = {
    "AVX2",
    {int16Out, int16In},
    {int24Out, int24In},
    {int32Out, int32In},
    {float32Out, float32In},
    {float64Out, float64In},
    {{containerOut<16>, containerIn<16>},
     {containerOut<18>, containerIn<18>},
     {containerOut<20>, containerIn<20>},
     {containerOut<24>, containerIn<24>}},
};

}  // namespace

const ConversionKernels* avx2Kernels() {
  static const bool present = hasAVX2();
  return present ? &kAVX2 : nullptr;
}

}  // namespace sample_conversion
