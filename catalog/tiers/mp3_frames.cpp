#include "catalog/tiers/mp3_frames.h"

namespace catalog {
namespace {

// Kbit/s by bitrate index, for MPEG-1 and for MPEG-2/2.5 Layer III.
constexpr int kMpeg1Bitrates[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
constexpr int kMpeg2Bitrates[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
constexpr int kMpeg1Rates[4] = {44100, 48000, 32000, 0};

void PutBigEndian(std::string& out, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
}

}  // namespace

std::optional<Mp3FrameHeader> ReadMp3FrameHeader(std::string_view bytes) {
  if (bytes.size() < 4) return std::nullopt;
  std::uint32_t bits = 0;
  for (int i = 0; i < 4; ++i) bits = (bits << 8) | static_cast<unsigned char>(bytes[i]);
  if ((bits >> 21) != 0x7FF) return std::nullopt;
  const unsigned version = (bits >> 19) & 3;  // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
  const unsigned layer = (bits >> 17) & 3;    // 1: Layer III
  const unsigned bitrateIndex = (bits >> 12) & 15;
  const unsigned rateIndex = (bits >> 10) & 3;
  if (version == 1 || layer != 1 || rateIndex == 3) return std::nullopt;
  Mp3FrameHeader header;
  header.bits = bits;
  const bool mpeg1 = version == 3;
  header.bitrateKbps = (mpeg1 ? kMpeg1Bitrates : kMpeg2Bitrates)[bitrateIndex];
  header.sampleRate = kMpeg1Rates[rateIndex] / (mpeg1 ? 1 : version == 2 ? 2 : 4);
  if (header.bitrateKbps == 0) return std::nullopt;
  header.samplesPerFrame = mpeg1 ? 1152 : 576;
  header.mono = ((bits >> 6) & 3) == 3;
  return header;
}

std::uint64_t LameCbrFrames(std::uint64_t samples) { return (samples + 1151) / 1152 + 1; }

std::uint64_t LameCbrBytes(std::uint64_t samples, int sampleRate, int bitrateKbps) {
  const std::uint64_t frames = LameCbrFrames(samples);
  const std::uint64_t slot = 144000ull * static_cast<std::uint64_t>(bitrateKbps);
  const auto rate = static_cast<std::uint64_t>(sampleRate);
  // LAME pads a frame with one byte whenever the fraction it owes, counted down by the
  // remainder of every frame from where it starts, would go below zero.
  const std::int64_t fraction = static_cast<std::int64_t>(slot % rate);
  std::int64_t lag = fraction;
  std::uint64_t padded = 0;
  for (std::uint64_t i = 0; i < frames && fraction != 0; ++i) {
    if ((lag -= fraction) < 0) {
      lag += static_cast<std::int64_t>(rate);
      ++padded;
    }
  }
  return frames * (slot / rate) + padded;
}

std::string MakeInfoFrame(const Mp3FrameHeader& first, std::uint32_t frames, std::uint32_t bytes) {
  // Unpadded, without a checksum.
  const std::uint32_t bits = (first.bits & ~(std::uint32_t{1} << 9)) | (std::uint32_t{1} << 16);
  const bool mpeg1 = first.samplesPerFrame == 1152;
  const std::size_t size =
      static_cast<std::size_t>((mpeg1 ? 144000 : 72000) * first.bitrateKbps / first.sampleRate);
  std::string frame(size, '\0');
  PutBigEndian(frame, 0, bits);
  // The tag follows the side information, whose size depends on the version and channels.
  const std::size_t at = 4 + (mpeg1 ? (first.mono ? 17 : 32) : (first.mono ? 9 : 17));
  if (at + 16 > size) return frame;
  frame.replace(at, 4, "Info");
  PutBigEndian(frame, at + 4, 0x3);  // frames and bytes present
  PutBigEndian(frame, at + 8, frames);
  PutBigEndian(frame, at + 12, bytes);
  return frame;
}

}  // namespace catalog
