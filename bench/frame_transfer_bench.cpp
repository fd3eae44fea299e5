// Frame-transfer throughput: Process moving host frames into and out of ASIO
// buffer halves, next to a plain copy of the same bytes. Prints figures; it
// asserts nothing, since the machines it runs on are shared.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "drivers/asio/asio_driver.h"
#include "drivers/driver_state.h"
#include "plugin/plug_in.h"
#include "host/host_double.h"
#include "tests/linked_plugin.h"

namespace {

double seconds() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Runs `body` for at least 0.2 s and answers calls per second.
template <class Body>
double callsPerSecond(Body body) {
  long calls = 0;
  const double start = seconds();
  double elapsed = 0;
  do {
    for (int i = 0; i < 16; ++i) body();
    calls += 16;
    elapsed = seconds() - start;
  } while (elapsed < 0.2);
  return calls / elapsed;
}

struct Row {
  const char* name;
  ASIOSampleType type;
  int bytesPerSample;
};

}  // namespace

int main() {
  HostDouble host;
  host.recordMessages = false;
  PluginModule plugin = linkedPlugin();
  OzoEffect* output = host.create(plugin);  // card output side
  OzoEffect* input = host.create(plugin);   // card input side
  if (!output || !input || !sharedASIODriver) {
    std::fprintf(stderr, "cannot create the two instances\n");
    return 1;
  }
  activeDriverKind = driver_kind::kASIO;
  ASIODriver& asio = *sharedASIODriver;

  std::printf("frame transfer, samples per second (ratio to a plain copy of the host's bytes)\n");
  std::printf("%-9s %8s %6s %14s %14s %14s %9s %9s\n", "card", "channels", "frames", "to card",
              "from card", "plain copy", "to slower", "from slower");
  const Row rows[] = {{"int16", asio_sample_type::kInt16LSB, 2},
                      {"int24", asio_sample_type::kInt24LSB, 3},
                      {"int32", asio_sample_type::kInt32LSB, 4},
                      {"float32", asio_sample_type::kFloat32LSB, 4}};
  for (const Row& row : rows) {
    for (int channels : {2, 128}) {
      for (int frames : {64, 512, 8192}) {
        std::vector<double> hostSamples(static_cast<size_t>(channels) * frames);
        for (size_t i = 0; i < hostSamples.size(); ++i) hostSamples[i] = (i % 2000) - 1000.25;
        std::vector<double> copyTarget(hostSamples.size());
        std::vector<uint8_t> halves(hostSamples.size() * row.bytesPerSample);
        // Inputs and outputs share the one store: each channel's half is
        // published for both sides.
        std::vector<ASIOBufferInfo> buffers(2 * channels);
        std::vector<ASIOChannelInfo> infos(2 * channels);
        std::vector<PinRecord> records(channels);
        std::vector<PinRecord*> pins(channels);
        for (int c = 0; c < channels; ++c) {
          void* half = halves.data() + static_cast<size_t>(c) * frames * row.bytesPerSample;
          buffers[c].buffers[0] = buffers[channels + c].buffers[0] = half;
          records[c] = PinRecord{hostSamples.data() + static_cast<size_t>(c) * frames, 0, 0, frames};
          pins[c] = &records[c];
        }
        for (ASIOChannelInfo& info : infos) info.type = row.type;
        asio.outputChannels = asio.inputChannels = channels;
        asio.postOutput = false;
        if (!asio.halves().allocate(infos.data(), channels, channels, asio.sampleFormat, frames)) {
          std::fprintf(stderr, "no memory for the halves\n");
          return 1;
        }
        asio.halves().publish(buffers.data(), 0);
        host.setPins(output, channels, 0);
        host.setPins(input, 0, channels);
        uint8_t flags = 1;
        const double samples = static_cast<double>(channels) * frames;

        const double toCard = samples * callsPerSecond([&] { output->Process(pins.data(), nullptr, &flags); });
        const double fromCard = samples * callsPerSecond([&] { input->Process(nullptr, pins.data(), &flags); });
        const double copy = samples * callsPerSecond([&] {
          std::memcpy(copyTarget.data(), hostSamples.data(), hostSamples.size() * sizeof(double));
        });
        std::printf("%-9s %8d %6d %14.3e %14.3e %14.3e %7.2fx %7.2fx\n", row.name, channels, frames,
                    toCard, fromCard, copy, copy / toCard, copy / fromCard);
        asio.halves().release();
      }
    }
  }
  asio.outputChannels = asio.inputChannels = 0;
  host.destroy(input);
  host.destroy(output);
  activeDriverKind = driver_kind::kNone;
  return 0;
}
