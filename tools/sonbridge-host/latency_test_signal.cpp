/*
 * Finds a loopback's round trip from samples alone: the input is cut into periods that each begin
 * where an impulse was sent, each period gives at most one delay, and medians over them settle the
 * result. The noise pass comes last because the median delay places its window.
 */
#include "tools/sonbridge-host/latency_test_signal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace sonbridge_host {

int64_t impulsePeriodFor(int32_t rate, int32_t reportedRoundTrip) {
  const int64_t oneSecond = rate > 0 ? rate : 48000;
  // At 48000 Hz a reported round trip of 40000 frames gives 60000; one of 20000 would give 30000,
  // so the second stands. The product is taken in 64 bits.
  return std::max<int64_t>(oneSecond, int64_t{std::max(reportedRoundTrip, 0)} * 3 / 2);
}

RoundTrip findRoundTrip(const std::vector<int32_t>& input, int64_t period, int32_t threshold) {
  RoundTrip trip;
  if (period <= 0) return trip;
  std::vector<int64_t> delays;
  std::vector<int64_t> peaks;
  const int64_t size = static_cast<int64_t>(input.size());
  for (int64_t start = 0; start < size; start += period) {
    const int64_t end = std::min(size, start + period);
    int64_t largest = 0;
    for (int64_t n = start; n < end; ++n) largest = std::max<int64_t>(largest, std::llabs(input[n]));
    if (largest < threshold) continue;
    int64_t at = start;
    while (at < end && std::llabs(input[at]) * 4 < largest) ++at;
    delays.push_back(at - start);
    peaks.push_back(largest);
  }
  if (delays.empty()) return trip;
  trip.found = static_cast<int>(delays.size());
  std::vector<int64_t> sorted = delays;
  std::sort(sorted.begin(), sorted.end());
  // The lower median: a delay that really occurred.
  trip.frames = sorted[(sorted.size() - 1) / 2];
  trip.shortest = sorted.front();
  trip.longest = sorted.back();
  for (int64_t delay : delays) {
    if (std::llabs(delay - trip.frames) <= 1) ++trip.agreeing;
  }
  std::sort(peaks.begin(), peaks.end());
  trip.peak = peaks[(peaks.size() - 1) / 2];
  // Away from the impulses: a window around each one's place holds its
  // rise, its ringing and a delay that wandered.
  const int64_t window = std::max<int64_t>(64, period / 16);
  double sum = 0;
  int64_t counted = 0;
  for (int64_t n = 0; n < size; ++n) {
    // With a period of 48000, a delay of 100 and a window of 3000, sample 50 has offset -50,
    // wrapped to 47950: just before an impulse, so left out.
    int64_t offset = (n % period) - trip.frames;
    if (offset < 0) offset += period;
    if (offset < window || offset >= period - window) continue;
    sum += static_cast<double>(input[n]) * input[n];
    ++counted;
  }
  trip.noiseRms = counted > 0 ? std::sqrt(sum / counted) : 0;
  return trip;
}

}  // namespace sonbridge_host
