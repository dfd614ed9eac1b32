/*
 * Carries out parsed commands on the open media, which are keyed by lower-cased alias and each
 * backed by a GstPlayback. Execute handles open and close itself and sends door commands for the
 * name cdaudio to SetDoor. For every other verb it looks up the device, calls the playback and
 * turns its results into error numbers through ErrorNumber, while Seek and Status fill in the
 * replies. The reply string is cleared first, so it stays empty for commands that answer nothing.
 */
#include "platform/mci/mci_device_table.h"

#include <chrono>
#include <utility>

#include "platform/base/ascii.h"
#include "platform/mci/mci_errors.h"

namespace vorel::platform {
namespace {

// Volume and brightness accept 0 to 1000; the parser already refuses negative levels.
constexpr std::int64_t kMaxLevel = 1000;

const char* ModeText(PlaybackMode mode) {
  switch (mode) {
    case PlaybackMode::kPlaying:
      return "playing";
    case PlaybackMode::kPaused:
      return "paused";
    case PlaybackMode::kStopped:
      break;
  }
  return "stopped";
}

// The error number of the reason an open, a play, a seek or a step failed.
int ErrorNumber(const PlaybackResult& result) {
  // Failures without a more specific number, timeouts included, map to kDeviceNotReady.
  switch (result.error) {
    case PlaybackError::kNone:
      return 0;
    case PlaybackError::kNotFound:
      return mci_error::kFileNotFound;
    case PlaybackError::kNotAudio:
      return mci_error::kInvalidFile;
    case PlaybackError::kOutOfRange:
      return mci_error::kOutOfRange;
    case PlaybackError::kFailed:
    case PlaybackError::kTimedOut:
    case PlaybackError::kGivenUp:
      break;
  }
  return mci_error::kDeviceNotReady;
}

}  // namespace

MciDeviceTable::MciDeviceTable(std::vector<std::string> cdDevices) : cdDevices_(std::move(cdDevices)) {}

int MciDeviceTable::Execute(const MciCommand& command, std::string& reply) {
  reply.clear();
  if (command.verb == MciVerb::kOpen) return Open(command);
  if (command.verb == MciVerb::kClose) return Close(command);
  const auto found = devices_.find(AsciiLowered(command.device));
  // Door commands are tried only when no media is open under that name. Since Open refuses the key
  // cdaudio, "set cdaudio door open" always reaches SetDoor, and a door command for an open alias
  // gives kUnsupportedFunction.
  if (command.verb == MciVerb::kSet && command.setItem != MciSetItem::kTimeFormat) {
    return found == devices_.end() ? SetDoor(command) : mci_error::kUnsupportedFunction;
  }
  if (found == devices_.end()) return mci_error::kInvalidDeviceName;
  Device& device = found->second;
  GstPlayback& playback = *device.playback;

  switch (command.verb) {
    case MciVerb::kPlay:
      return ErrorNumber(playback.Play(command.from, command.to, command.repeat));
    case MciVerb::kPause:
      return playback.Pause() ? 0 : mci_error::kUnsupportedFunction;
    case MciVerb::kResume:
      return playback.Resume() ? 0 : mci_error::kUnsupportedFunction;
    case MciVerb::kStop:
      return playback.Stop() ? 0 : mci_error::kDeviceNotReady;
    case MciVerb::kSeek:
      return Seek(device, command);
    case MciVerb::kStatus:
      return Status(device, command, reply);
    case MciVerb::kSet: {
      // Only milliseconds can be set, spelled "milliseconds" or "ms" in any case; the command
      // changes nothing, because positions are always given in milliseconds.
      const std::string format = AsciiLowered(command.timeFormat);
      return (format == "milliseconds" || format == "ms") ? 0 : mci_error::kBadTimeFormat;
    }
    case MciVerb::kStep:
      return ErrorNumber(playback.Step(command.stepFrames));
    case MciVerb::kSetAudio:
      if (command.level > kMaxLevel) return mci_error::kOutOfRange;
      playback.SetVolume(static_cast<int>(command.level));
      return 0;
    case MciVerb::kSetVideo:
      if (command.level > kMaxLevel) return mci_error::kOutOfRange;
      device.brightness = static_cast<int>(command.level);
      return 0;
    case MciVerb::kOpen:
    case MciVerb::kClose:
      break;
  }
  return mci_error::kUnrecognizedCommand;
}

int MciDeviceTable::Open(const MciCommand& command) {
  // The alias names the media when given; otherwise the device word does, e.g. after "open
  // Song.mp3" the media is found as song.mp3 in any case. The device word as typed is what
  // GstPlayback opens.
  const std::string key = AsciiLowered(command.alias.empty() ? command.device : command.alias);
  // These names are kept for "close all" and the door commands.
  if (key == "all" || key == "cdaudio") return mci_error::kInvalidDeviceName;
  if (devices_.count(key) != 0) return mci_error::kDuplicateAlias;
  if (!command.type.empty() && AsciiLowered(command.type) != "mpegvideo")
    return mci_error::kDeviceNotInstalled;
  GstPlayback::OpenResult opened = GstPlayback::Open(command.device);
  if (!opened.playback) return ErrorNumber(opened.status);
  // The map entry is created only after a successful open, so a failed open leaves no entry
  // behind.
  devices_[key].playback = std::move(opened.playback);
  return 0;
}

int MciDeviceTable::Close(const MciCommand& command) {
  const bool everyMedia = AsciiLowered(command.device) == "all";
  const auto found = devices_.find(AsciiLowered(command.device));
  // Even with the all flag the named alias must be open: "close X all" for an unknown X is refused
  // and closes nothing.
  if (!everyMedia && found == devices_.end()) return mci_error::kInvalidDeviceName;
  if (everyMedia || command.all) {
    devices_.clear();
  } else {
    devices_.erase(found);
  }
  return 0;
}

int MciDeviceTable::SetDoor(const MciCommand& command) {
  if (AsciiLowered(command.device) != "cdaudio") return mci_error::kInvalidDeviceName;
  return SetCdDoor(command.setItem == MciSetItem::kDoorOpen, cdDevices_) ? 0 : mci_error::kDeviceNotReady;
}

int MciDeviceTable::Seek(Device& device, const MciCommand& command) {
  GstPlayback& playback = *device.playback;
  switch (command.seekTarget) {
    case MciSeekTarget::kStart:
      return ErrorNumber(playback.Seek(0));
    case MciSeekTarget::kEnd:
      return ErrorNumber(playback.SeekToEnd());
    case MciSeekTarget::kPosition:
      break;
  }
  return ErrorNumber(playback.Seek(command.seekPosition));
}

int MciDeviceTable::Status(Device& device, const MciCommand& command, std::string& reply) {
  GstPlayback& playback = *device.playback;
  switch (command.statusItem) {
    case MciStatusItem::kPosition:
      reply = std::to_string(playback.PositionMs());
      return 0;
    case MciStatusItem::kLength:
      // Only track 1 exists; without the track word any length request is served.
      if (command.track && *command.track != 1) return mci_error::kOutOfRange;
      // Asked right after playing starts, a length may take a moment to be known.
      reply = std::to_string(
          playback.WaitForLengthMs(std::chrono::steady_clock::now() + GstPlayback::kLengthWait));
      return 0;
    case MciStatusItem::kMode:
      reply = ModeText(playback.Mode());
      return 0;
    case MciStatusItem::kTimeFormat:
      reply = "milliseconds";
      return 0;
    case MciStatusItem::kVolume:
      reply = std::to_string(playback.Volume());
      return 0;
    case MciStatusItem::kBrightness:
      reply = std::to_string(device.brightness);
      return 0;
    case MciStatusItem::kCurrentTrack:
      // The current track is always 1.
      reply = "1";
      return 0;
  }
  return mci_error::kUnrecognizedKeyword;
}

}  // namespace vorel::platform
