// raw-to-wav: turns the raw float samples an ALSA file device writes (Wine's
// mix, when DirectSound plays through it) into a float WAV file, and says
// where the sound in it lies. The demonstration uses it to keep the card's
// output as a file anyone can play.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/raw-to-wav/sound_span.h"
#include "tools/sonbridge-host/wav_file.h"

namespace {

// Returns the exit code as well as printing, so that a refusal in main is a single return: 2 marks
// a wrong command line, 1 a file that could not be read or written.
int usage() {
  std::fprintf(stderr,
               "usage: raw-to-wav IN.raw OUT.wav [--channels N] [--rate HZ]\n"
               "Reads 32-bit float little-endian interleaved samples (default 2 channels at\n"
               "48000 Hz, as Wine mixes) and writes them as a 32-bit float WAV file.\n");
  return 2;
}

// Leaves value untouched unless the whole text is a number from 1 to max. An empty text parses as
// 0 and fails the lower bound; "48k" fails because parsing stops at the k.
bool positive(const char* text, int max, int& value) {
  char* end = nullptr;
  const long parsed = std::strtol(text, &end, 10);
  if (*end != '\0' || parsed < 1 || parsed > max) return false;
  value = static_cast<int>(parsed);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace sonbridge_host;
  std::vector<std::string> paths;
  int channels = 2;
  int rate = 48000;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--channels") == 0 && i + 1 < argc) {
      if (!positive(argv[++i], kMaxWavChannels, channels)) return usage();
    } else if (std::strcmp(argv[i], "--rate") == 0 && i + 1 < argc) {
      if (!positive(argv[++i], 1000000, rate)) return usage();
    } else if (argv[i][0] == '-') {
      // An option given last, without its value, also ends here, since the tests above need an
      // argument after it.
      return usage();
    } else {
      paths.push_back(argv[i]);
    }
  }
  if (paths.size() != 2) return usage();

  std::vector<uint8_t> raw;
  std::string error;
  if (!readWholeFile(paths[0], kMaxWavFileBytes, raw, error)) {
    std::fprintf(stderr, "raw-to-wav: %s\n", error.c_str());
    return 1;
  }
  WavAudio audio;
  audio.encoding = WavEncoding::kFloat32;
  audio.channels = channels;
  audio.sampleRate = rate;
  const size_t frameBytes = 4u * static_cast<size_t>(channels);
  // Dividing first keeps whole frames: with 2 channels a frame is 8 bytes, so 20 bytes of input
  // give 2 frames, or 4 samples, and the last 4 bytes are dropped.
  audio.samples.resize(raw.size() / frameBytes * channels);
  int64_t clipped = 0;
  for (size_t i = 0; i < audio.samples.size(); ++i) {
    float x;
    std::memcpy(&x, raw.data() + 4 * i, 4);
    audio.samples[i] = floatToScale(x, clipped);
  }
  if (!writeWavFile(paths[1], audio, error)) {
    std::fprintf(stderr, "raw-to-wav: %s\n", error.c_str());
    return 1;
  }

  const raw_to_wav::SoundSpan span = raw_to_wav::measureSound(audio.samples, channels, rate);
  std::printf("%.2f s, %d channels at %d Hz", static_cast<double>(audio.frames()) / rate, channels,
              rate);
  if (span.any) {
    // span.last is itself a sounding frame, hence the + 1: frames 0 to 47999 at 48000 Hz make 1.00
    // s. The logarithm is finite, because the nonzero sample that sets any also raises peak above
    // 0.
    std::printf("; sound from %.2f s to %.2f s (%.2f s), peak %.1f dBFS, about %.0f Hz\n",
                static_cast<double>(span.first) / rate, static_cast<double>(span.last + 1) / rate,
                static_cast<double>(span.last + 1 - span.first) / rate, 20 * std::log10(span.peak),
                span.hertz);
  } else {
    std::printf("; silent\n");
  }
  return 0;
}
