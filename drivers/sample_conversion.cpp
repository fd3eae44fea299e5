/*
 * Routes each block conversion to one table of kernels, picked once per process to suit the
 * processor, so both directions of a format come from the same set. The wrappers keep no state and
 * pass pointers and counts on unchanged.
 */
#include "drivers/sample_conversion.h"

#include "drivers/conversion_kernels.h"

namespace sample_conversion {

const ConversionKernels& bestKernels() {
  // Widest instructions first; a null answer moves on to the next set, and SSE2, returned by
  // reference, is the fallback that needs no test.
  static const ConversionKernels& best =
      avx2Kernels() ? *avx2Kernels() : ssse3Kernels() ? *ssse3Kernels() : sse2Kernels();
  return best;
}

namespace {
// Chosen when the module loads: the first use of a function-local static
// may take a lock, which the streaming threads must not.
const ConversionKernels& chosenAtLoad = bestKernels();
}  // namespace

void hostToCard16(const double* from, int16_t* to, int count) { bestKernels().int16.fromHost(from, to, count); }
void card16ToHost(const int16_t* from, double* to, int count) { bestKernels().int16.toHost(from, to, count); }
// `count` is in samples, not bytes: 64 samples fill 192 bytes of `to`.
void hostToCard24(const double* from, uint8_t* to, int count) { bestKernels().int24.fromHost(from, to, count); }
void card24ToHost(const uint8_t* from, double* to, int count) { bestKernels().int24.toHost(from, to, count); }
void hostToCard32(const double* from, int32_t* to, int count) { bestKernels().int32.fromHost(from, to, count); }
void card32ToHost(const int32_t* from, double* to, int count) { bestKernels().int32.toHost(from, to, count); }
void hostToFloat32(const double* from, float* to, int count) { bestKernels().float32.fromHost(from, to, count); }
void float32ToHost(const float* from, double* to, int count) { bestKernels().float32.toHost(from, to, count); }
// Not a copy, though both sides are doubles: 1073741824.0 leaves as 0.5.
void hostToFloat64(const double* from, double* to, int count) { bestKernels().float64.fromHost(from, to, count); }
void float64ToHost(const double* from, double* to, int count) { bestKernels().float64.toHost(from, to, count); }
// Low bits are lost: with 24 bits, 300.0 becomes 1 and returns as 256.0.
void hostToContainer(const double* from, int32_t* to, int count, int bits) {
  bestKernels().container[containerSlot(bits)].fromHost(from, to, count);
}
void containerToHost(const int32_t* from, double* to, int count, int bits) {
  bestKernels().container[containerSlot(bits)].toHost(from, to, count);
}

}  // namespace sample_conversion
