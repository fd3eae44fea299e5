// The block conversions of every card type, as one table per instruction
// set. Every table gives, bit for bit, what the one-sample rules of
// sample_conversion.h give; they differ only in speed. The SSE2 table runs on
// every processor a 32-bit host runs on; the SSSE3 and AVX2 ones exist only
// where the processor (and for AVX2 the system) has them, and the plug-in
// uses the best one there is, chosen when it loads.
#pragma once

#include <cstdint>

namespace sample_conversion {

// The card's side is untyped so that a channel's format can hold the
// functions themselves, with no wrapper call between.
using FromHostBlock = void (*)(const double* from, void* to, int count);
using ToHostBlock = void (*)(const void* from, double* to, int count);

struct TypeKernels {
  FromHostBlock fromHost;
  ToHostBlock toHost;
};

struct ConversionKernels {
  const char* name;
  TypeKernels int16;  // int16_t
  TypeKernels int24;  // three bytes, little-endian
  TypeKernels int32;  // int32_t
  TypeKernels float32;
  TypeKernels float64;
  // The Int32 containers of 16, 18, 20 and 24 significant bits, in that
  // order (containerSlot).
  TypeKernels container[4];
};

inline int containerSlot(int bits) { return bits == 24 ? 3 : (bits - 16) / 2; }

const ConversionKernels& sse2Kernels();
// Null when the processor lacks SSSE3.
const ConversionKernels* ssse3Kernels();
// Null when the processor lacks AVX2 or the system does not save its
// registers.
const ConversionKernels* avx2Kernels();
// The fastest table this processor runs, chosen once.
const ConversionKernels& bestKernels();

}  // namespace sample_conversion
