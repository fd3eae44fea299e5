// The block conversions where SSSE3 does better than SSE2: Int24, whose
// three-byte samples one byte shuffle packs or spreads. The other types keep
// their SSE2 functions. Used only when the processor says it has SSSE3.
#include <cpuid.h>
#include <emmintrin.h>

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>

#include "drivers/conversion_kernels.h"
#include "drivers/sample_conversion.h"

// Up to the pop below the compiler may use SSSE3. What came before stays
// plain: the one-sample rules and the standard library, whose templates are
// shared with the rest of the program, are included above for that reason.
// What is compiled for SSSE3 has internal linkage, so none of it can stand
// in for code another processor runs.
#pragma GCC push_options
#pragma GCC target("ssse3")
#include <tmmintrin.h>

#include "drivers/conversion_blocks.h"

namespace sample_conversion {
namespace {

using blocks::convert;
using blocks::invalidIn;
using blocks::storeFourDoubles;
using blocks::storeLastInt24Group;
using blocks::truncateFour;

// Byte k of the result is byte index[k] of the source; -1 gives 0.
inline __m128i bytes(int b0, int b1, int b2, int b3, int b4, int b5, int b6, int b7, int b8,
                     int b9, int b10, int b11, int b12, int b13, int b14, int b15) {
  return _mm_setr_epi8(b0, b1, b2, b3, b4, b5, b6, b7, b8, b9, b10, b11, b12, b13, b14, b15);
}

// Each group of four: one byte shuffle gathers the top 24 bits of each lane
// into 12 bytes, stored as 16 whose last four the next group writes over;
// the last group stores eight bytes and four.
void int24Out(const double* from, void* card, int count) {
  uint8_t* to = static_cast<uint8_t*>(card);
  const int _ = -1;
  const __m128i top24 = bytes(1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15, _, _, _, _);
  int i = convert<4, 2>(
      count,
      [&](int i, auto sat) {
        const __m128i v = truncateFour<decltype(sat)>(from + i);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 3 * i), _mm_shuffle_epi8(v, top24));
        return invalidIn(v);
      },
      [](int) {});
  if (i + 4 <= count) {
    __m128i v = truncateFour(from + i);
    if (_mm_movemask_epi8(invalidIn(v))) v = truncateFour<blocks::Saturating>(from + i);
    storeLastInt24Group(to + 3 * i, _mm_shuffle_epi8(v, top24));
    i += 4;
  }
  for (; i < count; ++i) int32ToInt24(hostToInt32(from[i]), to + 3 * i);
}

// Sixteen samples from exactly their 48 bytes: three loads, and each group
// of four spread to the top 24 bits of its lanes.
void int24In(const void* card, double* to, int count) {
  const uint8_t* from = static_cast<const uint8_t*>(card);
  const int _ = -1;
  const __m128i spread = bytes(_, 0, 1, 2, _, 3, 4, 5, _, 6, 7, 8, _, 9, 10, 11);
  int i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m128i* in = reinterpret_cast<const __m128i*>(from + 3 * i);
    const __m128i l0 = _mm_loadu_si128(in);
    const __m128i l1 = _mm_loadu_si128(in + 1);
    const __m128i l2 = _mm_loadu_si128(in + 2);
    storeFourDoubles(to + i, _mm_shuffle_epi8(l0, spread));
    storeFourDoubles(to + i + 4, _mm_shuffle_epi8(_mm_alignr_epi8(l1, l0, 12), spread));
    storeFourDoubles(to + i + 8, _mm_shuffle_epi8(_mm_alignr_epi8(l2, l1, 8), spread));
    storeFourDoubles(to + i + 12, _mm_shuffle_epi8(_mm_srli_si128(l2, 4), spread));
  }
  // The rest through SSE2, which never reads past the last sample.
  sse2Kernels().int24.toHost(from + 3 * i, to + i, count - i);
}

#pragma GCC pop_options
// The choice and the table run on every processor: plain code again.

bool hasSSSE3() {
  unsigned eax, ebx, ecx, edx;
  return __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & bit_SSSE3);
}

ConversionKernels makeTable() {
  ConversionKernels table = sse2Kernels();
  table.name = "SSSE3";
  table.int24 = {int24Out, int24In};
  return table;
}

}  // namespace

const ConversionKernels* ssse3Kernels() {
  static const bool present = hasSSSE3();
  static const ConversionKernels table = makeTable();
  return present ? &table : nullptr;
}

}  // namespace sample_conversion
