/*
 * Streams a recording to disk: open writes a header for zero frames, append encodes and adds
 * samples, and finish goes back to replace the header with the final sizes. A failure closes the
 * file and clears `file_`, after which append and finish do nothing and return true.
 */
#include "tools/sonbridge-host/wav_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tools/sonbridge-host/text_encoding.h"

namespace sonbridge_host {

WavWriter::~WavWriter() {
  // A file dropped without finish keeps a data size of 0, which decodeWav reads as running to the
  // end of the file.
  if (file_) std::fclose(file_);
}

bool WavWriter::fail(const std::string& what, std::string& error) {
  // The message is built before fclose, which may change errno.
  error = what + " " + path_ + ": " + std::strerror(errno);
  if (file_) std::fclose(file_);
  file_ = nullptr;
  return false;
}

bool WavWriter::open(const std::string& path, WavEncoding encoding, int channels, int32_t rate,
                     std::string& error, const std::string& shownPath) {
  path_ = shownPath.empty() ? path : shownPath;
  encoding_ = encoding;
  channels_ = channels;
  rate_ = rate;
  frames_ = 0;
  levels_.reset(channels);
  file_ = openFile(path, "wb");
  if (!file_) return fail("cannot create", error);
  const std::vector<uint8_t> header = wavHeader(encoding, channels, rate, 0);
  if (std::fwrite(header.data(), 1, header.size(), file_) != header.size()) {
    return fail("cannot write", error);
  }
  return true;
}

bool WavWriter::append(const int32_t* samples, size_t frames, std::string& error) {
  if (!file_) return true;
  int64_t room = maxWavFrames(encoding_, channels_) - frames_;
  // A negative limit means none. With a limit of 1000 and 900 frames written, a call with 200
  // takes 100.
  if (limit_ >= 0) room = std::min(room, limit_ - frames_);
  const size_t taken = static_cast<size_t>(std::max<int64_t>(0, std::min<int64_t>(room, frames)));
  if (taken == 0) return true;
  bytes_.clear();
  encodeSamples(samples, taken * channels_, encoding_, bytes_);
  if (std::fwrite(bytes_.data(), 1, bytes_.size(), file_) != bytes_.size()) {
    return fail("cannot write", error);
  }
  frames_ += static_cast<int64_t>(taken);
  levels_.add(samples, taken);
  return true;
}

bool WavWriter::finish(std::string& error) {
  if (!file_) return true;
  const std::vector<uint8_t> header = wavHeader(encoding_, channels_, rate_, frames_);
  const uint8_t pad = 0;
  // Only three-byte samples make an odd data size; RIFF pads it to even.
  const bool odd = encoding_ == WavEncoding::kPcm24 && ((frames_ * channels_) & 1);
  // The pad goes out before the seek, while the position is still at the end of the samples.
  if (odd && std::fwrite(&pad, 1, 1, file_) != 1) return fail("cannot write", error);
  if (std::fseek(file_, 0, SEEK_SET) != 0) return fail("cannot rewind", error);
  // Header length depends only on the encoding, so this ends exactly where the samples begin.
  if (std::fwrite(header.data(), 1, header.size(), file_) != header.size()) {
    return fail("cannot write", error);
  }
  const int closed = std::fclose(file_);
  // Cleared whatever fclose answered, so the destructor does not close it again.
  file_ = nullptr;
  if (closed != 0) {
    error = "cannot write " + path_ + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace sonbridge_host
