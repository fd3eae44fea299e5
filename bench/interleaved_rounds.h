// Timing several candidates against each other on a shared machine: the
// candidates take turns within each round, so a slow moment of the machine
// falls on all of them alike, and each ratio is taken inside one round.
// Figures are the median over the rounds with the spread (lowest and highest
// round) beside them.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <tuple>
#include <vector>

namespace bench {

inline double seconds() {
  static const double tick = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return 1.0 / static_cast<double>(f.QuadPart);
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) * tick;
}

struct Spread {
  double median, low, high;
};

inline Spread spreadOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return {values[values.size() / 2], values.front(), values.back()};
}

template <class Body>
double secondsFor(Body& body, long calls) {
  const double start = seconds();
  for (long k = 0; k < calls; ++k) {
    body();
    asm volatile("" ::: "memory");  // every call's stores happen
  }
  return seconds() - start;
}

// Nanoseconds per sample of each body, one vector of rounds each. Each round
// gives every body the same number of calls, in turn, chosen once so that
// the first body takes about `roundSeconds`. The bodies are templates, not
// function objects behind a pointer, so a short call is not swamped by an
// indirect call the streaming path does not make.
template <class... Bodies>
std::vector<std::vector<double>> timeRounds(double samplesPerCall, int rounds, double roundSeconds,
                                            Bodies&... bodies) {
  long calls = 1;
  auto& first = std::get<0>(std::tie(bodies...));
  while (secondsFor(first, calls) < roundSeconds / 4 && calls < (1L << 24)) calls *= 2;
  calls *= 4;
  (secondsFor(bodies, 1), ...);  // warm every body's code and data
  std::vector<std::vector<double>> ns(sizeof...(Bodies));
  for (int r = 0; r < rounds; ++r) {
    size_t c = 0;
    ((ns[c++].push_back(secondsFor(bodies, calls) * 1e9 /
                        (static_cast<double>(calls) * samplesPerCall))), ...);
  }
  return ns;
}

// Round by round ratio of candidate a's time to candidate b's.
inline Spread ratioOf(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> r;
  for (size_t k = 0; k < a.size(); ++k) r.push_back(a[k] / b[k]);
  return spreadOf(r);
}

}  // namespace bench
