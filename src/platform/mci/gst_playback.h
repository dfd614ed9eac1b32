// One opened media item played through a GStreamer playbin (audio only).
//
// Open() returns once the media is prerolled and ready to play, or has failed (not
// reachable, no such file, no audio in it, no answer within the time limit). Open, Play,
// Seek and Step say why they failed: a reason and, when the pipeline gave one,
// GStreamer's own message. Positions and lengths are milliseconds. The mode follows the media control model:
// "stopped" after opening, after Stop, after a seek and when the media played to its end or failed; "playing"
// after Play and Resume; "paused" after Pause and Step. Pause is refused unless the media plays or is paused.
// Every state change is waited for with a bounded time-out; nothing here needs a main loop.
//
// HTTPS addresses trust the file named by SSL_CERT_FILE when that is set; otherwise the
// system store and, for the host authority's host alone, its authority
// (platform/base/host_authority.h). Without a working sound device the sound goes to a clocked null sink, so
// positions advance in real time all the same.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vorel::platform {

enum class PlaybackMode { kStopped, kPaused, kPlaying };

enum class PlaybackError {
  kNone,
  kNotFound,    // the media could not be reached (opening)
  kNotAudio,    // the media holds no playable audio (opening)
  kOutOfRange,  // a position beyond the length, or an end before the start
  kFailed,      // the pipeline refused the change or reported an error
  kTimedOut,    // the pipeline did not settle within the time limit
  kGivenUp,     // the wait hook ended the wait
};

// What an operation came to: true when it succeeded; otherwise the reason and, when the
// pipeline posted an error, its message.
struct PlaybackResult {
  PlaybackError error = PlaybackError::kNone;
  std::string detail;
  explicit operator bool() const { return error == PlaybackError::kNone; }
};

class GstPlayback {
 public:
  struct OpenResult {
    std::unique_ptr<GstPlayback> playback;  // null on failure
    PlaybackResult status;
  };

  // How long WaitForLengthMs is given by those who need a length right after playing
  // starts.
  static constexpr std::chrono::milliseconds kLengthWait{1500};

  // `location`: a URI (http, https, file, ...) or a file name.
  static OpenResult Open(const std::string& location,
                         std::chrono::milliseconds limit = std::chrono::seconds(10));

  // Called about every 10 ms while a call waits for the pipeline (opening, a change of
  // state); returning false ends the wait and the call fails (an open with kGivenUp).
  // Set from the thread that makes the calls; the hook must not call in here itself.
  static void SetWaitHook(std::function<bool()> hook);

  struct Pipeline;
  class PassKey {
    friend class GstPlayback;
    PassKey() = default;
  };
  GstPlayback(PassKey, std::unique_ptr<Pipeline> pipeline);
  ~GstPlayback();
  GstPlayback(const GstPlayback&) = delete;
  GstPlayback& operator=(const GstPlayback&) = delete;

  // Plays from `fromMs` (default: the current position; from the start when the media
  // had played to its end) up to `toMs` (default: the end); `repeat` starts again at the
  // end. kOutOfRange when a position lies beyond the length (as far as it is known
  // within kLengthWait) or `toMs` before `fromMs`.
  PlaybackResult Play(std::optional<std::int64_t> fromMs, std::optional<std::int64_t> toMs, bool repeat);
  bool Pause();   // refused unless playing or paused
  bool Resume();  // refused unless paused or playing
  bool Stop();
  PlaybackResult Seek(std::int64_t positionMs);  // leaves the media stopped there
  PlaybackResult SeekToEnd();
  PlaybackResult Step(std::int64_t frames);  // frames of 40 ms; leaves the media paused

  PlaybackMode Mode() const;
  // The position; while the pipeline cannot tell it (it failed), the last one it told.
  std::int64_t PositionMs() const;
  // The length, without waiting; for a stream that states none yet (a constant-bitrate
  // MP3 without a header that gives its length), estimated from its size and bitrate. 0
  // when nothing tells it yet.
  std::int64_t LengthMs() const;
  // The same, but while the media plays and its length is not known yet, waits for the
  // pipeline to work it out, until `deadline`. Blocks the calling thread meanwhile.
  std::int64_t WaitForLengthMs(std::chrono::steady_clock::time_point deadline) const;

  void SetVolume(int level);  // 0 .. 1000
  int Volume() const { return volume_; }

 private:
  PlaybackResult StartPlaying(std::optional<std::int64_t> fromMs, std::optional<std::int64_t> toMs,
                              bool repeat);
  PlaybackResult MoveTo(std::int64_t positionMs);
  bool SwitchTo(PlaybackMode mode);  // between playing and paused; refused when stopped
  PlaybackResult ReprimeIfFailed();
  PlaybackResult SeekTo(std::int64_t positionMs, std::optional<std::int64_t> stopMs);
  bool OutsideLength(std::optional<std::int64_t> fromMs, std::optional<std::int64_t> toMs) const;

  std::unique_ptr<Pipeline> pipeline_;
  // The position last told by the pipeline: a cache that PositionMs() keeps.
  mutable std::int64_t lastPositionMs_ = 0;
  PlaybackMode mode_ = PlaybackMode::kStopped;
  bool hasStop_ = false;  // a "to" position bounds the current play
  int volume_ = 1000;
};

}  // namespace vorel::platform
