// The WASAPI hand-over played through whole runs without a device: periods
// consumed at the device's pace, the host's blocks written at the pace of
// the side that tells it of them, with wakes that come late, a device that
// moves frames in chunks and capture that arrives in whole periods. Once the
// host's first block is due, not one frame may play as silence.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "drivers/card_port.h"
#include "drivers/conversion_kernels.h"
#include "drivers/wasapi/wasapi_pacing.h"
#include "drivers/wasapi/wasapi_ring.h"

namespace {

DeviceSamples int16Mono() {
  const auto& k = sample_conversion::bestKernels();
  return {1, 2, k.int16.fromHost, k.int16.toHost};
}

struct Schedule {
  int32_t frameSize;
  int32_t periodMs;
  int32_t rate;
  bool capturePaces;     // both card sides in use: the capture side tells the host
  bool wholePeriods;     // capture arrives a period at a time, as from Wine
  uint32_t seed;
  // One wake this many periods late, a third into the run: the render
  // device runs dry and plays silence, the capture device's buffer
  // overflows and loses the oldest frames.
  int32_t hiccupPeriods = 0;
};

struct Outcome {
  int64_t starved = 0;        // frames played as silence once the host's first block was due
  int64_t gaps = 0;
  int64_t blocksDropped = 0;
  int64_t deviceUnderruns = 0;  // wakes that found the device's own queue empty
  int64_t blocksWritten = 0;
  int64_t wrongFrames = 0;    // frames that played out of the host's order
  int64_t starvedAtTheEnd = 0;  // in the run's last third
};

// The device's clock in frames, moved in chunks of `chunk` (a JACK period
// behind ALSA): what it has consumed, or produced, by frame time `t`.
int64_t chunked(double t, int32_t chunk) {
  if (t <= 0) return 0;
  return static_cast<int64_t>(t / chunk) * chunk;
}

Outcome play(const Schedule& s) {
  Outcome out;
  const int32_t period = periodFramesFor(static_cast<Duration100ns>(s.periodMs) * 10000, s.rate);
  const WasapiBlock block = wasapiBlockFor(s.frameSize, period);
  const int32_t length = block.blockLength;
  // Wine's shared buffers hold at least three periods.
  const int32_t buffer = 3 * period;
  const int32_t target = renderQueueTarget(period, buffer);
  const int32_t chunk = std::max(1, std::min(period, s.rate * 256 / 48000));

  RenderRing ring;
  if (!ring.allocate(int16Mono(), length, renderCushion(length, target, period), buffer)) {
    ADD_FAILURE() << "no memory";
    return out;
  }
  ring.restart();
  CaptureRing captured;
  if (!captured.allocate(int16Mono(), length, buffer)) {
    ADD_FAILURE() << "no memory";
    return out;
  }
  captured.restart();

  std::mt19937 random(s.seed);
  // Wakes come up to half a period late, never early, never out of order.
  std::uniform_real_distribution<double> late(0.0, 0.5 * period);
  // The capture stream starts a little after the render stream.
  const double captureStart = std::uniform_real_distribution<double>(0.0, period)(random);

  std::vector<uint8_t> device(static_cast<size_t>(buffer) * 2);
  std::vector<uint8_t> packet(static_cast<size_t>(period + chunk) * 2, 0);
  std::vector<double> host(s.frameSize);
  const ChannelView view[1] = {{host.data(), s.frameSize}};
  int32_t position = 0;
  int64_t hostFrame = 0;  // frames the host has written, numbered from 1 (0 is silence)

  // The queue handed to the device before it starts.
  const int32_t prefill = renderStartQueue(period, buffer);
  ring.take(device.data(), prefill);
  uint64_t queued = static_cast<uint64_t>(prefill);  // frames handed to the device
  const uint64_t origin = ring.framesTaken();
  uint64_t paceCounted = s.capturePaces ? 0 : origin;
  int64_t capturedFrames = 0;  // the device's, those it lost included
  bool firstTold = false;
  int64_t starvedBeforeFirst = 0;
  uint64_t firstFrame = 0;
  int64_t expected = 1;  // the host frame number the next played frame should carry

  const int64_t wakes = std::max<int64_t>(1500, 300LL * length / period);
  double lastWake = 0;
  double delay = 0;
  int64_t starvedTwoThirds = 0;
  for (int64_t n = 1; n <= wakes; ++n) {
    if (n == wakes / 3) delay += static_cast<double>(s.hiccupPeriods) * period;
    if (n == 2 * wakes / 3) starvedTwoThirds = ring.framesStarved();
    const double t = std::max(lastWake, static_cast<double>(n) * period + delay + late(random));
    lastWake = t;
    // Render: top the device's queue up to its target.
    const int64_t played = chunked(t, chunk);
    const int64_t padding = static_cast<int64_t>(queued) - played;
    if (padding < 0) {
      ++out.deviceUnderruns;
      queued = static_cast<uint64_t>(played);
    }
    const int32_t wanted = renderFramesWanted(static_cast<int32_t>(std::max<int64_t>(padding, 0)),
                                              target, buffer);
    if (wanted > 0) {
      const uint64_t from = ring.framesTaken();
      ring.take(device.data(), wanted);
      queued += static_cast<uint64_t>(wanted);
      // What played must be the host's frames in order, from its first on.
      const int16_t* samples = reinterpret_cast<const int16_t*>(device.data());
      for (int32_t f = 0; f < wanted; ++f) {
        if (!firstTold || from + f < firstFrame || s.hiccupPeriods > 0) continue;
        const int16_t want = static_cast<int16_t>(expected & 0x7fff);
        if (samples[f] != want) ++out.wrongFrames;
        ++expected;
      }
    }
    // Capture: what the device produced, in whole periods as Wine hands it.
    int64_t made = chunked(t - captureStart, chunk);
    if (s.wholePeriods) made = made / period * period;
    int64_t blocks = 0;
    if (made - capturedFrames > buffer) capturedFrames = made - buffer;  // overflowed
    while (capturedFrames < made) {
      const int32_t piece = static_cast<int32_t>(std::min<int64_t>(made - capturedFrames, period));
      blocks += captured.put(packet.data(), piece);
      capturedFrames += piece;
    }
    if (!s.capturePaces) {
      blocks = blocksCrossed(paceCounted, ring.framesTaken(), length);
      paceCounted = ring.framesTaken();
    }
    if (blocks > 0 && !firstTold) {
      firstTold = true;
      const int64_t pace = s.capturePaces ? static_cast<int64_t>(captured.framesPut())
                                          : static_cast<int64_t>(ring.framesTaken() - origin);
      firstFrame = firstBlockFrame(ring.framesTaken(), pace - length,
                                   placementMargin(s.capturePaces, target, period));
      ring.placeFirstBlock(firstFrame);
      starvedBeforeFirst = ring.framesStarved();
    }
    // The host answers each block at once, a host frame at a time.
    for (int64_t b = 0; b < blocks; ++b) {
      for (int32_t k = 0; k < block.framesPerBlock; ++k) {
        for (int32_t i = 0; i < s.frameSize; ++i) host[i] = static_cast<double>((++hostFrame) & 0x7fff);
        ring.writeFrame(view, 1, position);
      }
      ++out.blocksWritten;
    }
  }
  out.starved = ring.framesStarved() - starvedBeforeFirst;
  out.starvedAtTheEnd = ring.framesStarved() - starvedTwoThirds;
  out.gaps = ring.gaps();
  out.blocksDropped = ring.blocksDropped();
  return out;
}

std::string named(const Schedule& s) {
  return "frame size " + std::to_string(s.frameSize) + ", " + std::to_string(s.periodMs) +
         " ms periods at " + std::to_string(s.rate) + " Hz, " +
         (s.capturePaces ? "capture paces" : "render paces") +
         (s.wholePeriods ? ", capture in periods" : "") +
         (s.hiccupPeriods ? ", a wake " + std::to_string(s.hiccupPeriods) + " periods late" : "") +
         ", seed " + std::to_string(s.seed);
}

TEST(WasapiSchedule, NoFrameStarvesOnceTheHostsFirstBlockIsDue) {
  const int32_t frameSizes[] = {1, 7, 64, 100, 256, 441, 480, 512, 1000, 1024, 2048, 4096, 8192};
  const int32_t periods[] = {3, 10, 20};
  const int32_t rates[] = {44100, 48000, 96000, 192000};
  int failures = 0;
  for (int32_t frameSize : frameSizes) {
    for (int32_t periodMs : periods) {
      for (int32_t rate : rates) {
        for (int pacing = 0; pacing < 3; ++pacing) {
          const Schedule s{frameSize, periodMs, rate, pacing > 0, pacing == 2,
                           static_cast<uint32_t>(frameSize * 31 + periodMs * 7 + rate + pacing)};
          const Outcome o = play(s);
          EXPECT_GT(o.blocksWritten, 10) << named(s);
          const bool exact = o.starved == 0 && o.gaps == 0 && o.blocksDropped == 0 &&
                             o.deviceUnderruns == 0 && o.wrongFrames == 0;
          if (!exact && ++failures <= 20) {
            ADD_FAILURE() << named(s) << ": " << o.starved << " frames starved in " << o.gaps
                          << " gaps, " << o.blocksDropped << " blocks dropped, "
                          << o.deviceUnderruns << " device underruns, " << o.wrongFrames
                          << " frames out of order";
          }
        }
      }
    }
  }
  EXPECT_EQ(failures, 0);
}

// A wake far too late loses frames on both devices, which nothing can give
// back; the ring counts its own gap once and then plays every frame again:
// the host's blocks are not left so close to the device that their heads
// are lost block after block for the rest of the run.
TEST(WasapiSchedule, AfterAWakeFarTooLateEveryFramePlaysAgain) {
  const int32_t frameSizes[] = {1, 64, 256, 441, 1024, 8192};
  const int32_t rates[] = {44100, 48000, 192000};
  int failures = 0;
  for (int32_t frameSize : frameSizes) {
    for (int32_t rate : rates) {
      for (int32_t hiccup : {3, 5, 12}) {
        for (int pacing = 0; pacing < 3; ++pacing) {
          Schedule s{frameSize, 10, rate, pacing > 0, pacing == 2,
                     static_cast<uint32_t>(frameSize * 17 + rate + hiccup * 3 + pacing)};
          s.hiccupPeriods = hiccup;
          const Outcome o = play(s);
          if ((o.starvedAtTheEnd != 0 || o.gaps > 1) && ++failures <= 20) {
            ADD_FAILURE() << named(s) << ": " << o.starved << " frames starved in " << o.gaps
                          << " gaps, " << o.starvedAtTheEnd << " of them in the last third";
          }
        }
      }
    }
  }
  EXPECT_EQ(failures, 0);
}

}  // namespace
