#include "plugin/sample_conversion.h"

namespace sample_conversion {

void hostToCard16(const double* from, int16_t* to, int count) {
  for (int i = 0; i < count; ++i) to[i] = hostToInt16(from[i]);
}

void hostToCard32(const double* from, int32_t* to, int count) {
  for (int i = 0; i < count; ++i) to[i] = hostToInt32(from[i]);
}

void card16ToHost(const int16_t* from, double* to, int count) {
  for (int i = 0; i < count; ++i) to[i] = from[i];
}

void card32ToHost(const int32_t* from, double* to, int count) {
  for (int i = 0; i < count; ++i) to[i] = from[i];
}

}  // namespace sample_conversion
