#include "drivers/sample_conversion.h"

#include <emmintrin.h>

namespace sample_conversion {
namespace {

// Two host samples as truncated, saturated 32-bit integers in the low half.
// NaN is masked to 0 first, then the clamp keeps cvttpd2dq in range: the
// same results as hostToInt32, two at a time.
inline __m128i twoToInt32(const double* from) {
  __m128d x = _mm_loadu_pd(from);
  x = _mm_and_pd(x, _mm_cmpord_pd(x, x));
  x = _mm_max_pd(x, _mm_set1_pd(-2147483648.0));
  x = _mm_min_pd(x, _mm_set1_pd(2147483647.0));
  return _mm_cvttpd_epi32(x);
}

inline __m128i fourToInt32(const double* from) {
  return _mm_unpacklo_epi64(twoToInt32(from), twoToInt32(from + 2));
}

}  // namespace

void hostToCard16(const double* from, int16_t* to, int count) {
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    // Keep each value's low 16 bits, sign-extended, so the pack cannot
    // saturate: the 16-bit card wraps.
    __m128i a = fourToInt32(from + i);
    __m128i b = fourToInt32(from + i + 4);
    a = _mm_srai_epi32(_mm_slli_epi32(a, 16), 16);
    b = _mm_srai_epi32(_mm_slli_epi32(b, 16), 16);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_packs_epi32(a, b));
  }
  for (; i < count; ++i) to[i] = hostToInt16(from[i]);
}

void hostToCard32(const double* from, int32_t* to, int count) {
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), fourToInt32(from + i));
  }
  for (; i < count; ++i) to[i] = hostToInt32(from[i]);
}

void card16ToHost(const int16_t* from, double* to, int count) {
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from + i));
    v = _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);  // sign-extend to 32 bits
    _mm_storeu_pd(to + i, _mm_cvtepi32_pd(v));
    _mm_storeu_pd(to + i + 2, _mm_cvtepi32_pd(_mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2))));
  }
  for (; i < count; ++i) to[i] = from[i];
}

void card32ToHost(const int32_t* from, double* to, int count) {
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
    _mm_storeu_pd(to + i, _mm_cvtepi32_pd(v));
    _mm_storeu_pd(to + i + 2, _mm_cvtepi32_pd(_mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2))));
  }
  for (; i < count; ++i) to[i] = from[i];
}

void hostToCard24(const double* from, uint8_t* to, int count) {
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    alignas(16) int32_t values[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(values), _mm_srai_epi32(fourToInt32(from + i), 8));
    for (int k = 0; k < 4; ++k) {
      const uint32_t top = static_cast<uint32_t>(values[k]);
      to[3 * (i + k)] = static_cast<uint8_t>(top);
      to[3 * (i + k) + 1] = static_cast<uint8_t>(top >> 8);
      to[3 * (i + k) + 2] = static_cast<uint8_t>(top >> 16);
    }
  }
  for (; i < count; ++i) int32ToInt24(hostToInt32(from[i]), to + 3 * i);
}

void card24ToHost(const uint8_t* from, double* to, int count) {
  for (int i = 0; i < count; ++i) to[i] = int24ToInt32(from + 3 * i);
}

void hostToFloat32(const double* from, float* to, int count) {
  // Scaling by a power of two is exact, so rounding the 32-bit value to a
  // float and then scaling gives what rounding value / 2^31 gives.
  const __m128 scale = _mm_set1_ps(1.0f / 2147483648.0f);
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    _mm_storeu_ps(to + i, _mm_mul_ps(_mm_cvtepi32_ps(fourToInt32(from + i)), scale));
  }
  for (; i < count; ++i) to[i] = static_cast<float>(int32ToUnit(hostToInt32(from[i])));
}

void float32ToHost(const float* from, double* to, int count) {
  const __m128d scale = _mm_set1_pd(2147483648.0);
  int i = 0;
  for (; i + 2 <= count; i += 2) {
    const __m128 pair = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(from + i)));
    alignas(16) double scaled[2];
    _mm_store_pd(scaled, _mm_mul_pd(_mm_cvtps_pd(pair), scale));
    _mm_storeu_pd(to + i, _mm_cvtepi32_pd(twoToInt32(scaled)));
  }
  for (; i < count; ++i) to[i] = unitToInt32(from[i]);
}

}  // namespace sample_conversion
