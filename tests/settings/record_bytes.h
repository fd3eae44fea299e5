// The saved settings record as the host keeps it: 180 bytes. Tests build
// records field by field and read saved ones back by byte offset, the way
// a project file holds them, independently of the plug-in's own struct.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace record_bytes {

constexpr size_t kSize = 180;
constexpr size_t kKind = 0, kFrames = 4, kRate = 8, kRole = 12, kCapture = 16, kPlayback = 32,
                 kName = 48, kNameBytes = 128, kReserved = 176;

// One record's fields; the name is copied into its 128-byte field as given
// (a text of 128 characters or more fills it without a terminator).
struct Fields {
  int32_t kind = -1;
  int32_t frames = 0;
  int32_t rate = 0;
  int32_t role = 0;
  GUID capture{};
  GUID playback{};
  std::string name;
  int32_t reserved = 0;
};

inline void putWord(std::vector<uint8_t>& bytes, size_t at, int32_t value) {
  for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * k));
}

inline int32_t wordAt(const std::vector<uint8_t>& bytes, size_t at) {
  uint32_t value = 0;
  for (int k = 0; k < 4; ++k) value |= static_cast<uint32_t>(bytes.at(at + k)) << (8 * k);
  return static_cast<int32_t>(value);
}

inline GUID guidAt(const std::vector<uint8_t>& bytes, size_t at) {
  (void)bytes.at(at + sizeof(GUID) - 1);  // throws before reading past the end
  GUID id;
  std::memcpy(&id, bytes.data() + at, sizeof id);
  return id;
}

// The name field up to its first zero byte, or all 128 bytes.
inline std::string nameAt(const std::vector<uint8_t>& bytes) {
  std::string name;
  for (size_t k = kName; k < kName + kNameBytes && bytes.at(k) != 0; ++k) name += static_cast<char>(bytes[k]);
  return name;
}

inline std::vector<uint8_t> encode(const Fields& f) {
  std::vector<uint8_t> bytes(kSize, 0);
  putWord(bytes, kKind, f.kind);
  putWord(bytes, kFrames, f.frames);
  putWord(bytes, kRate, f.rate);
  putWord(bytes, kRole, f.role);
  std::memcpy(&bytes[kCapture], &f.capture, sizeof(GUID));
  std::memcpy(&bytes[kPlayback], &f.playback, sizeof(GUID));
  std::memcpy(&bytes[kName], f.name.data(), f.name.size() < kNameBytes ? f.name.size() : kNameBytes);
  putWord(bytes, kReserved, f.reserved);
  return bytes;
}

inline bool allZero(const std::vector<uint8_t>& bytes, size_t from, size_t to) {
  for (size_t k = from; k < to; ++k) {
    if (bytes.at(k) != 0) return false;
  }
  return true;
}

// The bytes as hexadecimal digits, two a byte, as failures print records.
inline std::string hex(const std::vector<uint8_t>& bytes) {
  std::string text;
  char pair[4];
  for (uint8_t b : bytes) {
    std::snprintf(pair, sizeof pair, "%02x", b);
    text += pair;
  }
  return text;
}

}  // namespace record_bytes
