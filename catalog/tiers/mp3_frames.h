// MPEG audio frame headers, as far as a made MP3 needs them: reading the header of a
// Layer III frame, and the "Info" frame (the Xing header of a constant-bitrate stream)
// that tells players the stream's length before they have it all.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace catalog {

struct Mp3FrameHeader {
  std::uint32_t bits = 0;  // the four header bytes, big-endian
  int bitrateKbps = 0;
  int sampleRate = 0;
  int samplesPerFrame = 0;  // 1152 (MPEG-1) or 576
  bool mono = false;
};

// The header at the start of `bytes` when it is a valid Layer III frame header.
std::optional<Mp3FrameHeader> ReadMp3FrameHeader(std::string_view bytes);

// The bytes of the MP3 that LAME makes at a constant `bitrateKbps` from `samples` samples
// per channel at `sampleRate` (32, 44.1 or 48 kHz, MPEG-1 Layer III): one frame per 1152
// samples begun, plus one for the encoder's delay, each padded or not as LAME's padding
// rule decides. Known before the encoding, so the length can be announced.
std::uint64_t LameCbrBytes(std::uint64_t samples, int sampleRate, int bitrateKbps);
std::uint64_t LameCbrFrames(std::uint64_t samples);

// An Info frame in the format of `first` (the stream's first audio frame) that says the
// stream holds `frames` audio frames and `bytes` bytes: the same size as an unpadded
// frame of that format.
std::string MakeInfoFrame(const Mp3FrameHeader& first, std::uint32_t frames, std::uint32_t bytes);

}  // namespace catalog
