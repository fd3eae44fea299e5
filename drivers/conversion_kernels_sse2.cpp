// The block conversions in SSE2, which every processor running a 32-bit
// host has. Each function gives what its one-sample rule gives.
#include <emmintrin.h>

#include "drivers/conversion_blocks.h"
#include "drivers/conversion_kernels.h"
#include "drivers/sample_conversion.h"

namespace sample_conversion {
namespace {

using blocks::convert;
using blocks::invalidIn;
using blocks::limitLanes;
using blocks::Plain;
using blocks::storeFourDoubles;
using blocks::storeLastInt24Group;
using blocks::truncateFloats;
using blocks::truncateFour;
using blocks::truncateTwo;

// The pack limits each 32-bit value to the 16-bit range, as the rule does;
// only NaN and values beyond 32 bits need the saturating form first.
void int16Out(const double* from, void* card, int count) {
  int16_t* to = static_cast<int16_t*>(card);
  convert<8>(
      count,
      [&](int i, auto sat) {
        using Sat = decltype(sat);
        const __m128i a = truncateFour<Sat>(from + i);
        const __m128i b = truncateFour<Sat>(from + i + 4);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_packs_epi32(a, b));
        return _mm_or_si128(invalidIn(a), invalidIn(b));
      },
      [&](int i) { to[i] = hostToInt16(from[i]); });
}

void int16In(const void* card, double* to, int count) {
  const int16_t* from = static_cast<const int16_t*>(card);
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
    storeFourDoubles(to + i, _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16));
    storeFourDoubles(to + i + 4, _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16));
  }
  for (; i < count; ++i) to[i] = from[i];
}

// The top 24 bits of each of four 32-bit values, as 12 bytes at the bottom of
// the register (the top four bytes zero): within each 64-bit half the two
// samples are shifted together to six bytes, then the halves are joined.
inline __m128i packTop24(__m128i v, __m128i firstMask, __m128i secondMask) {
  const __m128i first = _mm_and_si128(_mm_srli_epi64(v, 8), firstMask);
  const __m128i second = _mm_and_si128(_mm_srli_epi64(v, 16), secondMask);
  const __m128i pairs = _mm_or_si128(first, second);
  return _mm_or_si128(_mm_move_epi64(pairs), _mm_slli_si128(_mm_srli_si128(pairs, 8), 6));
}

// Each group of four is stored as 16 bytes, the last four of which the next
// group writes over; the last group stores eight bytes and four.
void int24Out(const double* from, void* card, int count) {
  uint8_t* to = static_cast<uint8_t*>(card);
  const __m128i firstMask = _mm_set_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF);
  const __m128i secondMask =
      _mm_set_epi32(0x0000FFFF, static_cast<int>(0xFF000000u), 0x0000FFFF, static_cast<int>(0xFF000000u));
  int i = convert<4, 2>(
      count,
      [&](int i, auto sat) {
        const __m128i v = truncateFour<decltype(sat)>(from + i);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 3 * i), packTop24(v, firstMask, secondMask));
        return invalidIn(v);
      },
      [](int) {});
  if (i + 4 <= count) {
    __m128i v = truncateFour(from + i);
    if (_mm_movemask_epi8(invalidIn(v))) v = truncateFour<blocks::Saturating>(from + i);
    storeLastInt24Group(to + 3 * i, packTop24(v, firstMask, secondMask));
    i += 4;
  }
  for (; i < count; ++i) int32ToInt24(hostToInt32(from[i]), to + 3 * i);
}

// Four Int24 samples from exactly their 12 bytes: two 8-byte loads put two
// samples in each 64-bit half, and two shifts move each sample to the top 24
// bits of its lane.
inline __m128i loadInt24Four(const uint8_t* from) {
  const __m128i low = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from));
  const __m128i high = _mm_srli_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(from + 4)), 16);
  const __m128i pairs = _mm_unpacklo_epi64(low, high);
  const __m128i first = _mm_and_si128(_mm_slli_epi64(pairs, 8), _mm_set_epi32(0, -256, 0, -256));
  const __m128i second = _mm_and_si128(_mm_slli_epi64(pairs, 16), _mm_set_epi32(-256, 0, -256, 0));
  return _mm_or_si128(first, second);
}

void int24In(const void* card, double* to, int count) {
  const uint8_t* from = static_cast<const uint8_t*>(card);
  int i = 0;
  for (; i + 4 <= count; i += 4) storeFourDoubles(to + i, loadInt24Four(from + 3 * i));
  for (; i < count; ++i) to[i] = int24ToInt32(from + 3 * i);
}

void int32Out(const double* from, void* card, int count) {
  int32_t* to = static_cast<int32_t*>(card);
  convert<4>(
      count,
      [&](int i, auto sat) {
        const __m128i v = truncateFour<decltype(sat)>(from + i);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), v);
        return invalidIn(v);
      },
      [&](int i) { to[i] = hostToInt32(from[i]); });
}

void int32In(const void* card, double* to, int count) {
  const int32_t* from = static_cast<const int32_t*>(card);
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    storeFourDoubles(to + i, _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
  }
  for (; i < count; ++i) to[i] = from[i];
}

void float32Out(const double* from, void* card, int count) {
  float* to = static_cast<float*>(card);
  // Scaling by a power of two is exact, so rounding the 32-bit value to a
  // float and then scaling gives what rounding value / 2^31 gives.
  const __m128 scale = _mm_set1_ps(1.0f / 2147483648.0f);
  convert<4>(
      count,
      [&](int i, auto sat) {
        const __m128i v = truncateFour<decltype(sat)>(from + i);
        _mm_storeu_ps(to + i, _mm_mul_ps(_mm_cvtepi32_ps(v), scale));
        return invalidIn(v);
      },
      [&](int i) { to[i] = static_cast<float>(int32ToUnit(hostToInt32(from[i]))); });
}

void float32In(const void* card, double* to, int count) {
  const float* from = static_cast<const float*>(card);
  // x 2^31 is exact in single precision too (an overflow becomes infinity,
  // which the saturating form takes as the rule does), so truncating the
  // float product gives what truncating the double product gives.
  const __m128 scale = _mm_set1_ps(2147483648.0f);
  convert<4>(
      count,
      [&](int i, auto sat) {
        const __m128i v = truncateFloats<decltype(sat)>(_mm_mul_ps(_mm_loadu_ps(from + i), scale));
        storeFourDoubles(to + i, v);
        return invalidIn(v);
      },
      [&](int i) { to[i] = unitToInt32(from[i]); });
}

void float64Out(const double* from, void* card, int count) {
  double* to = static_cast<double*>(card);
  const __m128d scale = _mm_set1_pd(1.0 / 2147483648.0);
  convert<4>(
      count,
      [&](int i, auto sat) {
        using Sat = decltype(sat);
        const __m128i a = truncateTwo<Sat>(_mm_loadu_pd(from + i));
        const __m128i b = truncateTwo<Sat>(_mm_loadu_pd(from + i + 2));
        _mm_storeu_pd(to + i, _mm_mul_pd(_mm_cvtepi32_pd(a), scale));
        _mm_storeu_pd(to + i + 2, _mm_mul_pd(_mm_cvtepi32_pd(b), scale));
        return invalidIn(_mm_unpacklo_epi64(a, b));
      },
      [&](int i) { to[i] = int32ToUnit(hostToInt32(from[i])); });
}

void float64In(const void* card, double* to, int count) {
  const double* from = static_cast<const double*>(card);
  const __m128d scale = _mm_set1_pd(2147483648.0);
  convert<4>(
      count,
      [&](int i, auto sat) {
        using Sat = decltype(sat);
        const __m128i a = truncateTwo<Sat>(_mm_mul_pd(_mm_loadu_pd(from + i), scale));
        const __m128i b = truncateTwo<Sat>(_mm_mul_pd(_mm_loadu_pd(from + i + 2), scale));
        _mm_storeu_pd(to + i, _mm_cvtepi32_pd(a));
        _mm_storeu_pd(to + i + 2, _mm_cvtepi32_pd(b));
        return invalidIn(_mm_unpacklo_epi64(a, b));
      },
      [&](int i) { to[i] = unitToInt32(from[i]); });
}

template <int Bits>
void containerOut(const double* from, void* card, int count) {
  int32_t* to = static_cast<int32_t*>(card);
  convert<4>(
      count,
      [&](int i, auto sat) {
        const __m128i v = truncateFour<decltype(sat)>(from + i);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_srai_epi32(v, 32 - Bits));
        return invalidIn(v);
      },
      [&](int i) { to[i] = int32ToContainer(hostToInt32(from[i]), Bits); });
}

// A container value is within its bits when, offset by 2^(Bits-1) and with
// the sign bit flipped, it is at most 2^Bits - 1 - 2^31 (an unsigned range
// test in signed lanes): one add and one compare. Values outside are
// limited by the saturating form.
template <int Bits>
void containerIn(const void* card, double* to, int count) {
  const int32_t* from = static_cast<const int32_t*>(card);
  const __m128i offset = _mm_set1_epi32(static_cast<int32_t>((1u << (Bits - 1)) + 0x80000000u));
  const __m128i last = _mm_set1_epi32(static_cast<int32_t>(0x80000000u + ((1u << Bits) - 1)));
  const __m128i high = _mm_set1_epi32((1 << (Bits - 1)) - 1);
  const __m128i low = _mm_set1_epi32(-(1 << (Bits - 1)));
  convert<4>(
      count,
      [&](int i, auto sat) {
        __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
        const __m128i outside = _mm_cmpgt_epi32(_mm_add_epi32(c, offset), last);
        if constexpr (decltype(sat)::value) c = limitLanes(c, low, high);
        storeFourDoubles(to + i, _mm_slli_epi32(c, 32 - Bits));
        return outside;
      },
      [&](int i) { to[i] = containerToInt32(from[i], Bits); });
}

// Sixteen bits need no test: the pack to 16 bits limits as the rule does,
// and unpacking under zeros puts the result in the top half of each lane.
template <>
void containerIn<16>(const void* card, double* to, int count) {
  const int32_t* from = static_cast<const int32_t*>(card);
  const __m128i zero = _mm_setzero_si128();
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m128i* in = reinterpret_cast<const __m128i*>(from + i);
    const __m128i packed = _mm_packs_epi32(_mm_loadu_si128(in), _mm_loadu_si128(in + 1));
    storeFourDoubles(to + i, _mm_unpacklo_epi16(zero, packed));
    storeFourDoubles(to + i + 4, _mm_unpackhi_epi16(zero, packed));
  }
  for (; i < count; ++i) to[i] = containerToInt32(from[i], 16);
}

const ConversionKernels kSSE2 = {
    "SSE2",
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

const ConversionKernels& sse2Kernels() { return kSSE2; }

}  // namespace sample_conversion
