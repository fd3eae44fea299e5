/*
 * Turns WAV bytes into interleaved 32-bit samples and back. Reading goes from readWavFile through
 * readWholeFile to decodeWav, which walks the chunks, lets readFormat fix the encoding and channel
 * count, and then decodes the data chunk with them. Writing goes through encodeWav, which joins
 * wavHeader and encodeSamples; those two can also be called separately for a file written in
 * pieces. Errors travel up as text, and readWavFile puts the path in front of what decodeWav says.
 */
#include "tools/sonbridge-host/wav_file.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "tools/sonbridge-host/output_file.h"
#include "tools/sonbridge-host/text_encoding.h"

namespace sonbridge_host {
namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;
// The tail the extensible format's sub-format GUID shares with every plain
// format tag: {xxxxxxxx-0000-0010-8000-00AA00389B71}, tag in the first word.
constexpr uint8_t kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Built byte by byte, so neither the alignment of `p` nor the byte order of the machine matters.
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
void put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
// Copies exactly four characters and no terminator, so `tag` must have at least four.
void putTag(std::vector<uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

// A chunk tag as it can be printed: its characters when they are printable
// ASCII, each other byte as \xNN, so that no control byte or broken UTF-8
// reaches the terminal.
std::string tagText(const uint8_t* p) {
  std::string text;
  for (int i = 0; i < 4; ++i) {
    // The backslash is escaped too, so a printed \xNN always stands for a byte and not for literal
    // text.
    if (p[i] >= 32 && p[i] < 127 && p[i] != '\\') {
      text += static_cast<char>(p[i]);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", p[i]);
      text += escaped;
    }
  }
  return text;
}

int bytesPerSample(WavEncoding encoding) {
  switch (encoding) {
    case WavEncoding::kPcm16:
      return 2;
    case WavEncoding::kPcm24:
      return 3;
    default:
      return 4;
  }
}

// Integer samples move to the top of the 32-bit word: 16-bit 0x8000 becomes 0x80000000, the most
// negative value. The shifts are done unsigned, since shifting into the sign bit of a signed value
// is not portable. Only float samples can raise `clipped`.
int32_t decodeSample(const uint8_t* p, WavEncoding encoding, int64_t& clipped) {
  switch (encoding) {
    case WavEncoding::kPcm16:
      return static_cast<int32_t>(static_cast<uint32_t>(le16(p)) << 16);
    case WavEncoding::kPcm24:
      return static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 8 |
                                  static_cast<uint32_t>(p[1]) << 16 |
                                  static_cast<uint32_t>(p[2]) << 24);
    case WavEncoding::kPcm32:
      return static_cast<int32_t>(le32(p));
    case WavEncoding::kFloat32: {
      const uint32_t bits = le32(p);
      float x;
      // memcpy reinterprets the bits without breaking the aliasing rules.
      std::memcpy(&x, &bits, sizeof x);
      return floatToScale(x, clipped);
    }
  }
  return 0;
}

// Narrower encodings drop the low bits without rounding: 0x12345678 is stored as 0x1234 in 16 bits
// and 0x123456 in 24. A sample that came from the same PCM width therefore returns unchanged.
void encodeSample(int32_t v, WavEncoding encoding, std::vector<uint8_t>& out) {
  const uint32_t bits = static_cast<uint32_t>(v);
  switch (encoding) {
    case WavEncoding::kPcm16:
      put16(out, bits >> 16);
      break;
    case WavEncoding::kPcm24:
      out.push_back(static_cast<uint8_t>(bits >> 8));
      out.push_back(static_cast<uint8_t>(bits >> 16));
      out.push_back(static_cast<uint8_t>(bits >> 24));
      break;
    case WavEncoding::kPcm32:
      put32(out, bits);
      break;
    case WavEncoding::kFloat32: {
      // A float holds 24 significant bits, so INT32_MAX rounds to 1.0, which floatToScale turns
      // back into INT32_MAX without counting a clip.
      const float x = static_cast<float>(v / 2147483648.0);
      uint32_t raw;
      std::memcpy(&raw, &x, sizeof raw);
      put32(out, raw);
      break;
    }
  }
}

const char* kSupported = "sonbridge-host plays 16, 24 or 32-bit PCM and 32-bit float";

// Reads the format chunk into `audio`; answers an error message or empty.
std::string readFormat(const uint8_t* p, uint32_t size, WavAudio& audio) {
  // The fields read below up to the bit depth fill 16 bytes, so this test must come first.
  if (size < 16) return "its format chunk is " + std::to_string(size) + " bytes, too short";
  uint16_t tag = le16(p);
  const uint16_t channels = le16(p + 2);
  const uint32_t rate = le32(p + 4);
  const uint16_t blockAlign = le16(p + 12);
  const uint16_t bits = le16(p + 14);
  if (tag == kFormatExtensible) {
    // The extension's own size is at offset 16 and is read only once the chunk is known to hold 40
    // bytes.
    if (size < 40 || le16(p + 16) < 22) return "its extensible format chunk is too short";
    if (std::memcmp(p + 26, kSubFormatTail, sizeof kSubFormatTail) != 0) {
      return std::string("its extensible sub-format is not PCM or float; ") + kSupported;
    }
    // The GUID's first two bytes are the real format tag; from here on the file is treated like a
    // plain one.
    tag = le16(p + 24);
  }
  if (tag == kFormatPcm) {
    if (bits == 16) {
      audio.encoding = WavEncoding::kPcm16;
    } else if (bits == 24) {
      audio.encoding = WavEncoding::kPcm24;
    } else if (bits == 32) {
      audio.encoding = WavEncoding::kPcm32;
    } else {
      return std::to_string(bits) + "-bit PCM is not supported; " + kSupported;
    }
  } else if (tag == kFormatFloat) {
    if (bits != 32) return std::to_string(bits) + "-bit float is not supported; " + kSupported;
    audio.encoding = WavEncoding::kFloat32;
  } else {
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%04X", tag);
    return std::string("it is not PCM (format tag ") + hex + "); " + kSupported;
  }
  if (channels < 1 || channels > kMaxWavChannels) {
    return "it has " + std::to_string(channels) + " channels; 1 to " +
           std::to_string(kMaxWavChannels) + " are supported";
  }
  // The upper bound also keeps the later cast to int32_t in range.
  if (rate < 1 || rate > 1000000) return "its sample rate " + std::to_string(rate) + " Hz is not usable";
  // Stereo 24-bit must state 6 bytes. A file that keeps 24-bit samples in 4-byte slots states 8
  // and is refused, as decoding steps by the packed width.
  if (blockAlign != channels * bytesPerSample(audio.encoding)) {
    return "its block size " + std::to_string(blockAlign) + " does not fit " +
           std::to_string(channels) + " channels of " + std::to_string(bits) + " bits";
  }
  audio.channels = channels;
  audio.sampleRate = static_cast<int32_t>(rate);
  return std::string();
}

}  // namespace

int32_t floatToScale(float x, int64_t& clipped) {
  // NaN must be caught first: it fails both range tests below, and converting it to an integer is
  // undefined.
  if (std::isnan(x)) {
    ++clipped;
    return 0;
  }
  // The product is exact in double, so the limits can be tested before the cast. An input of 1.0
  // gives INT32_MAX uncounted, while 1.5 gives the same value and counts as clipped.
  const double scaled = static_cast<double>(x) * 2147483648.0;
  if (scaled >= 2147483647.0) {
    // +1.0 is full scale, one step short of what 32 bits hold.
    if (scaled > 2147483648.0) ++clipped;
    return INT32_MAX;
  }
  // -1.0 scales to exactly INT32_MIN, which fits, so only values below it are counted.
  if (scaled < -2147483648.0) {
    ++clipped;
    return INT32_MIN;
  }
  return static_cast<int32_t>(scaled);
}

const char* encodingName(WavEncoding encoding) {
  switch (encoding) {
    case WavEncoding::kPcm16:
      return "16-bit PCM";
    case WavEncoding::kPcm24:
      return "24-bit PCM";
    case WavEncoding::kPcm32:
      return "32-bit PCM";
    case WavEncoding::kFloat32:
      return "32-bit float";
  }
  return "?";
}

bool decodeWav(const uint8_t* bytes, size_t size, WavAudio& audio, int64_t& clipped,
               std::string& error) {
  // Both results are reset first, so nothing from an earlier call survives a failure.
  audio = WavAudio();
  clipped = 0;
  if (size < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0) {
    error = "it is not a WAV file (no RIFF/WAVE header)";
    return false;
  }
  bool haveFormat = false;
  size_t at = 12;
  // A whole chunk header must be left, which also keeps `size - body` from going below zero.
  while (at + 8 <= size) {
    const uint8_t* header = bytes + at;
    uint32_t chunkSize = le32(header + 4);
    const size_t body = at + 8;
    // A recorder that is still writing leaves the data size 0 or at its
    // largest, to be set when it finishes: the samples then run to the end
    // of the file.
    const bool isData = std::memcmp(header, "data", 4) == 0;
    if (isData && (chunkSize == 0 || chunkSize == 0xFFFFFFFFu)) {
      chunkSize = static_cast<uint32_t>(std::min<size_t>(size - body, 0xFFFFFFFFu));
    }
    // Compared with the bytes left rather than as `body + chunkSize > size`, since that sum could
    // wrap where size_t is 32 bits.
    if (chunkSize > size - body) {
      error = "its \"" + tagText(header) + "\" chunk claims " + std::to_string(chunkSize) +
              " bytes but only " + std::to_string(size - body) + " follow: the file is truncated";
      return false;
    }
    if (std::memcmp(header, "fmt ", 4) == 0) {
      error = readFormat(bytes + body, chunkSize, audio);
      if (!error.empty()) return false;
      haveFormat = true;
    } else if (std::memcmp(header, "data", 4) == 0) {
      if (!haveFormat) {
        error = "its data comes before its format chunk";
        return false;
      }
      // readFormat let through at least one channel, so this divisor is not zero. For stereo
      // 24-bit it is 6, and 100 data bytes give 16 frames with 4 bytes left out.
      const size_t frameBytes = static_cast<size_t>(audio.channels) * bytesPerSample(audio.encoding);
      // A partial last frame is left out, not read past.
      const size_t frames = chunkSize / frameBytes;
      audio.samples.resize(frames * audio.channels);
      const uint8_t* p = bytes + body;
      const int width = bytesPerSample(audio.encoding);
      for (size_t i = 0; i < audio.samples.size(); ++i, p += width) {
        audio.samples[i] = decodeSample(p, audio.encoding, clipped);
      }
      // Decoding ends at the first data chunk; whatever follows it is not looked at.
      return true;
    }
    // Chunks are padded to an even length.
    at = body + chunkSize + (chunkSize & 1);
  }
  error = haveFormat ? "it has no data chunk" : "it has no format chunk";
  return false;
}

std::vector<uint8_t> wavHeader(WavEncoding encoding, int channels, int32_t rate, int64_t frames) {
  const bool isFloat = encoding == WavEncoding::kFloat32;
  const uint32_t width = static_cast<uint32_t>(bytesPerSample(encoding));
  // The product is taken in 32 bits, so `frames` must not exceed maxWavFrames for the same
  // encoding and channels.
  const uint32_t dataBytes = static_cast<uint32_t>(frames) * static_cast<uint32_t>(channels) * width;
  // Float adds a two-byte extension size to the 16 basic bytes, and a fact chunk of 8 header bytes
  // plus a 4-byte count.
  const uint32_t formatBytes = isFloat ? 18 : 16;
  const uint32_t factBytes = isFloat ? 12 : 0;  // float files carry their frame count
  std::vector<uint8_t> out;
  putTag(out, "RIFF");
  // The RIFF size leaves out its own tag and size field. For 100 frames of 16-bit mono it is 4 + 8
  // + 16 + 8 + 200 = 236, in a file of 244 bytes.
  put32(out, 4 + 8 + formatBytes + factBytes + 8 + dataBytes + (dataBytes & 1));
  putTag(out, "WAVE");
  putTag(out, "fmt ");
  put32(out, formatBytes);
  put16(out, isFloat ? kFormatFloat : kFormatPcm);
  put16(out, static_cast<uint32_t>(channels));
  put32(out, static_cast<uint32_t>(rate));
  put32(out, static_cast<uint32_t>(rate) * channels * width);
  put16(out, static_cast<uint32_t>(channels) * width);
  put16(out, width * 8);
  if (isFloat) {
    put16(out, 0);
    putTag(out, "fact");
    put32(out, 4);
    put32(out, static_cast<uint32_t>(frames));
  }
  putTag(out, "data");
  put32(out, dataBytes);
  return out;
}

void encodeSamples(const int32_t* samples, size_t count, WavEncoding encoding,
                   std::vector<uint8_t>& out) {
  // Appends after what `out` already holds, such as a header; the caller clears it when that is
  // not wanted.
  out.reserve(out.size() + count * bytesPerSample(encoding));
  for (size_t i = 0; i < count; ++i) encodeSample(samples[i], encoding, out);
}

int64_t maxWavFrames(WavEncoding encoding, int channels) {
  // The RIFF sizes are 32 bits; room is left for the header and a pad byte.
  const int64_t room = 0xFFFFFFFFll - 64;
  // 16-bit stereo takes 4 bytes a frame, which allows 1073741807 frames.
  return channels > 0 ? room / (static_cast<int64_t>(channels) * bytesPerSample(encoding)) : 0;
}

std::vector<uint8_t> encodeWav(const WavAudio& audio) {
  std::vector<uint8_t> out = wavHeader(audio.encoding, audio.channels, audio.sampleRate, audio.frames());
  encodeSamples(audio.samples.data(), audio.samples.size(), audio.encoding, out);
  // The header is 44 or 58 bytes, both even, so an odd total means odd sample data. The pad byte
  // is counted in the RIFF size but not in the data size.
  if (out.size() & 1) out.push_back(0);
  return out;
}

bool readWholeFile(const std::string& path, size_t limit, std::vector<uint8_t>& bytes,
                   std::string& error) {
  FILE* file = openFile(path, "rb");
  if (!file) {
    error = fileError("cannot open", path);
    return false;
  }
  bytes.clear();
  bool ok = true;
  uint8_t buffer[1 << 16];
  for (;;) {
    const size_t got = std::fread(buffer, 1, sizeof buffer, file);
    // Tested before the bytes are added, so the vector never holds more than `limit`; a file of
    // exactly that size passes.
    if (bytes.size() + got > limit) {
      error = path + " is larger than " + std::to_string(limit >> 20) + " MiB";
      ok = false;
      break;
    }
    bytes.insert(bytes.end(), buffer, buffer + got);
    // A short read means the end of the file or an error, and only ferror tells them apart.
    if (got < sizeof buffer) {
      if (std::ferror(file)) {
        error = "cannot read " + path;
        ok = false;
      }
      break;
    }
  }
  std::fclose(file);
  return ok;
}

bool writeWholeFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
  FILE* file = openFile(path, "wb");
  if (!file) {
    error = fileError("cannot create", path);
    return false;
  }
  const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // Closing flushes buffered bytes, so a full disk may show only here. It is done even after a
  // failed write, so the handle is not leaked.
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool readWavFile(const std::string& path, WavAudio& audio, int64_t& clipped, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!readWholeFile(path, kMaxWavFileBytes, bytes, error)) return false;
  std::string why;
  if (!decodeWav(bytes.data(), bytes.size(), audio, clipped, why)) {
    error = path + " cannot be played: " + why;
    return false;
  }
  return true;
}

bool writeWavFile(const std::string& path, const WavAudio& audio, std::string& error) {
  return writeWholeFile(path, encodeWav(audio), error);
}

}  // namespace sonbridge_host
