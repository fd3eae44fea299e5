// A WAV file written as it is recorded: samples are appended as they come,
// and the sizes in the header are set when the file is finished. A run of
// any length then costs no more memory than one drain of the capture ring.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/sonbridge-host/levels.h"
#include "tools/sonbridge-host/wav_file.h"

namespace sonbridge_host {

class WavWriter {
 public:
  WavWriter() = default;
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  // Messages name `shownPath` when it is given: the file the user named,
  // rather than the pending one written first.
  bool open(const std::string& path, WavEncoding encoding, int channels, int32_t rate,
            std::string& error, const std::string& shownPath = std::string());
  // Interleaved frames on the 32-bit scale. Frames beyond `limit` (set with
  // limitFrames, and never beyond what the format can describe) are left out.
  bool append(const int32_t* samples, size_t frames, std::string& error);
  // Writes the final sizes and closes the file.
  bool finish(std::string& error);

  void limitFrames(int64_t frames) { limit_ = frames; }
  int64_t frames() const { return frames_; }
  // The levels of the frames written.
  std::vector<ChannelLevel> levels() const { return levels_.levels(); }
  bool isOpen() const { return file_ != nullptr; }

 private:
  bool fail(const std::string& what, std::string& error);

  FILE* file_ = nullptr;
  std::string path_;
  WavEncoding encoding_ = WavEncoding::kPcm16;
  int channels_ = 0;
  int32_t rate_ = 0;
  int64_t frames_ = 0;
  int64_t limit_ = -1;
  std::vector<uint8_t> bytes_;
  LevelMeter levels_;
};

}  // namespace sonbridge_host
