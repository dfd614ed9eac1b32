/*
 * Turns a cue sheet and its one image file into per-track readings. ReadCueSheet reads and parses
 * the sheet, requires every track to name the same FILE, looks for that image among the regular
 * files of the sheet's folder with FindImage, reads the image as one track with ReadTrackFile and
 * cuts it into sample ranges converted from CD frames. Readings from the image lookup on, skipped
 * ones included, carry a CuePlace with the image's path, size and modification time, or the
 * folder's time when the image is missing. CueImageUnchanged compares that record with the disk to
 * tell when the sheet must be read again.
 */
#include "catalog/scan/cue_reader.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <optional>

#include "catalog/scan/clean_text.h"
#include "catalog/scan/cue_sheet.h"
#include "catalog/scan/error_text.h"
#include "catalog/scan/name_fallback.h"
#include "catalog/scan/tag_reader.h"
#include "catalog/text/utf8.h"
#include "platform/base/ascii.h"
#include "platform/base/unique_fd.h"

namespace catalog {
namespace {

using vorel::platform::EqualsIgnoringAsciiCase;

constexpr std::array<std::string_view, 5> kImageExtensions = {"flac", "wv", "wav", "aiff", "aif"};
// Cue times count 75 frames per second: INDEX 01 at 00:02:00 is frame 150, which at 44100 Hz is
// 150 × 44100 / 75 = 88200 samples.
constexpr std::uint64_t kCdFramesPerSecond = 75;

std::string Joined(std::string_view root, std::string_view relative) {
  std::string path(root);
  // A slash is added only when missing, so "/music" and "/music/" both join "a/x.cue" as
  // "/music/a/x.cue"; an empty `relative` gives the root with a trailing slash.
  if (!path.ends_with('/')) path += '/';
  return path.append(relative);
}

// "A/B/" for "A/B/x.cue", "" for "x.cue".
std::string_view FolderOf(std::string_view relativePath) {
  const std::size_t slash = relativePath.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : relativePath.substr(0, slash + 1);
}

std::string_view StemOf(std::string_view name) {
  const std::size_t slash = name.find_last_of("/\\");  // a FILE may name a path of the ripping machine
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  const std::size_t dot = name.rfind('.');
  // A leading dot is not taken as an extension, so ".flac" is its own stem; "C:\rip\Album.wav"
  // gives "Album".
  return dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string_view BaseOf(std::string_view name) {
  const std::size_t slash = name.find_last_of("/\\");
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

bool HasImageExtension(std::string_view name, std::string_view stem) {
  // The stem must be followed by "." and a non-empty extension, compared without regard to ASCII
  // case: with stem "Album", "Album.FLAC" passes, "Album.flac.bak" and "Album." do not.
  if (name.size() <= stem.size() + 1 || name[stem.size()] != '.') return false;
  const std::string_view extension = name.substr(stem.size() + 1);
  return std::any_of(kImageExtensions.begin(), kImageExtensions.end(),
                     [&](std::string_view known) { return EqualsIgnoringAsciiCase(extension, known); });
}

struct FolderDeleter {
  void operator()(DIR* dir) const { closedir(dir); }
};

// The regular files of `folder` (names as on disk), hidden ones left out.
std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> files;
  const std::unique_ptr<DIR, FolderDeleter> dir(opendir(folder.c_str()));
  if (!dir) return files;
  while (const dirent* entry = readdir(dir.get())) {
    // Names starting with "." are skipped, "." and ".." among them; fstatat follows symbolic
    // links, so a link to a regular file is listed.
    if (entry->d_name[0] == '.') continue;
    struct stat st {};
    if (fstatat(dirfd(dir.get()), entry->d_name, &st, 0) == 0 && S_ISREG(st.st_mode))
      files.emplace_back(entry->d_name);
  }
  // Sorting makes the pick deterministic when several files pass the same test in FindImage: the
  // first in byte order wins.
  std::sort(files.begin(), files.end());
  return files;
}

// The name in `files` of the image that a sheet's FILE `named` means (see the header).
std::optional<std::string> FindImage(const std::vector<std::string>& files, std::string_view named,
                                     std::string_view sheetName) {
  const std::string_view base = BaseOf(named);
  using Test = bool (*)(const std::string& file, std::string_view base, std::string_view sheetName);
  const Test tests[] = {
      [](const std::string& file, std::string_view base, std::string_view) { return file == base; },
      [](const std::string& file, std::string_view base, std::string_view) {
        return ReadableName(file) == base;
      },
      [](const std::string& file, std::string_view base, std::string_view) {
        return EqualsIgnoringAsciiCase(ReadableName(file), base);
      },
      [](const std::string& file, std::string_view base, std::string_view) {
        const std::string readable = ReadableName(file);
        const std::string_view stem = StemOf(base);
        return EqualsIgnoringAsciiCase(std::string_view(readable).substr(0, stem.size()), stem) &&
               HasImageExtension(readable, stem);
      },
      [](const std::string& file, std::string_view, std::string_view sheetName) {
        const std::string_view stem = StemOf(sheetName);
        // This last fallback compares the on-disk name, case-sensitively, with the sheet file's
        // own stem: "Disc.cue" finds "Disc.wv".
        return file.starts_with(stem) && HasImageExtension(file, stem);
      },
  };
  // Tests run from strictest to loosest, each over all files before the next, so an exact name
  // beats a case-insensitive or stem-only match anywhere in the folder.
  for (const Test test : tests) {
    for (const std::string& file : files) {
      if (test(file, base, sheetName)) return file;
    }
  }
  return std::nullopt;
}

CueReading Skipped(SkipReason reason, std::string detail, bool quiet = false) {
  CueReading reading;
  reading.skip = reason;
  reading.detail = std::move(detail);
  reading.quiet = quiet;
  return reading;
}

// The bytes of the sheet; nothing (and `skip` set) when it cannot be read.
std::optional<std::string> ReadSheetBytes(const std::string& path, CueReading& skip) {
  // O_NONBLOCK keeps the open from waiting on a FIFO; the type check below then turns it away.
  const vorel::platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0) {
    skip = Skipped(SkipReason::kUnreadable, "cannot open: " + ErrorText(errno));
    return std::nullopt;
  }
  // Empty, non-regular and over-long sheets are kNotAudio rather than kUnreadable: they opened,
  // but are no sheet to read.
  if (!S_ISREG(st.st_mode) || st.st_size <= 0 || static_cast<std::uint64_t>(st.st_size) > kMaxCueSheetBytes) {
    skip = Skipped(SkipReason::kNotAudio, "not a cue sheet (empty, too long or no file)");
    return std::nullopt;
  }
  std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = ::pread(fd.get(), bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      skip = Skipped(SkipReason::kUnreadable, "cannot read: " + ErrorText(errno));
      return std::nullopt;
    }
    // A zero read means the file shrank after fstat; the buffer is then cut to what was read.
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  bytes.resize(done);
  return bytes;
}

std::int64_t MtimeNs(const struct stat& st) {
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

std::string TrackWord(int number) {
  // Numbers below 10 are padded: 7 gives "Track 07", 12 gives "Track 12".
  return std::string(number < 10 ? "Track 0" : "Track ") + std::to_string(number);
}

}  // namespace

CueReading ReadCueSheet(const std::string& rootPath, std::string_view relativePath) {
  CueReading failed;
  const std::optional<std::string> bytes = ReadSheetBytes(Joined(rootPath, relativePath), failed);
  if (!bytes) return failed;
  const std::optional<CueSheet> sheet = ParseCueSheet(*bytes);
  if (!sheet) return Skipped(SkipReason::kNotAudio, "not a cue sheet: it names no audio track");
  // ParseCueSheet gives nothing for a sheet without tracks, so front() always has an element here.
  const std::string& named = sheet->tracks.front().file;
  if (std::any_of(sheet->tracks.begin(), sheet->tracks.end(),
                  [&](const CueSheetTrack& track) { return track.file != named; })) {
    return Skipped(SkipReason::kNotAudio, "a cue sheet of several files, each listed on its own", true);
  }

  const std::string_view folder = FolderOf(relativePath);
  const std::string folderPath = Joined(rootPath, folder);
  CueReading reading;
  // The part of `relativePath` after its folder is the sheet's own file name, which FindImage's
  // last fallback uses.
  const std::optional<std::string> image =
      FindImage(FilesIn(folderPath), named, relativePath.substr(folder.size()));
  struct stat st {};
  if (!image || ::stat(Joined(folderPath, *image).c_str(), &st) != 0) {
    reading =
        Skipped(SkipReason::kNotAudio, "the image \"" + named + "\" that the cue sheet names is missing");
    struct stat folderSt {};
    // The folder's time is kept so that a file added later, which changes it, is noticed by
    // CueImageUnchanged; if the folder cannot be stat'ed the time stays 0, which CueImageUnchanged
    // treats as nothing to watch.
    if (::stat(folderPath.c_str(), &folderSt) == 0) reading.place.imageMtimeNs = MtimeNs(folderSt);
    return reading;
  }
  const std::string imagePath = std::string(folder) + *image;
  CuePlace place;
  place.image = imagePath;
  place.imageSize = static_cast<std::uint64_t>(st.st_size);
  place.imageMtimeNs = MtimeNs(st);

  const ReadResult read = ReadTrackFile(Joined(rootPath, imagePath), imagePath);
  // Failures from here on carry `place`, so a later change to the image lets the sheet be read
  // again.
  const auto fail = [&](std::string why) {
    CueReading skipped =
        Skipped(SkipReason::kNotAudio, "the cue sheet's image " + MakeValidUtf8(imagePath) + " " + why);
    skipped.place = place;
    return skipped;
  };
  if (read.skip != SkipReason::kNone) return fail("is not audio (" + read.detail + ")");
  if (!read.track.lossless || read.sampleFrames == 0 || read.track.sampleRate <= 0)
    return fail("is no lossless image (FLAC, WAV, WavPack, AIFF) whose length is known");

  const auto rate = static_cast<std::uint64_t>(read.track.sampleRate);
  std::vector<std::uint64_t> starts;
  for (const CueSheetTrack& track : sheet->tracks)
    starts.push_back(track.startFrame * rate / kCdFramesPerSecond);
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const std::uint64_t end = i + 1 < starts.size() ? starts[i + 1] : read.sampleFrames;
    // Starts must rise strictly and the last must lie before the image's end: starts 0, 88200 and
    // 500000 against 400000 frames fail on the third, skipping the whole sheet.
    if (starts[i] >= end)
      return fail("is shorter than its cue sheet, or the sheet's tracks are out of order");
  }
  for (std::size_t i = 0; i < sheet->tracks.size(); ++i) {
    const CueSheetTrack& entry = sheet->tracks[i];
    CueTrackReading track;
    track.place = place;
    // place.track counts positions from 1, while trackNumber keeps the sheet's TRACK number, which
    // may skip values.
    track.place.track = static_cast<int>(i) + 1;
    track.place.startSample = starts[i];
    track.place.endSample = i + 1 < starts.size() ? starts[i + 1] : read.sampleFrames;
    Track& t = track.track;
    t = read.track;    // the image's sound, year, genres, flag and picture
    t.lyrics.clear();  // the image's lyrics are not one track's
    if (t.albumArtist.empty()) t.albumArtist = sheet->performer;
    t.title = entry.title.empty() ? TrackWord(entry.number) : entry.title;
    t.artist = !entry.performer.empty()    ? entry.performer
               : !sheet->performer.empty() ? sheet->performer
                                           : read.track.artist;
    if (!sheet->title.empty()) t.album = sheet->title;
    t.trackNumber = entry.number;
    const std::uint64_t samples = track.place.endSample - track.place.startSample;
    // Rounded to the nearest millisecond and capped: 88200 samples at 44100 Hz give (88200000 +
    // 22050) / 44100 = 2000 ms.
    t.durationMs = static_cast<int>(std::min<std::uint64_t>((samples * 1000 + rate / 2) / rate, INT32_MAX));
    reading.tracks.push_back(std::move(track));
  }
  return reading;
}

bool CueImageUnchanged(const std::string& rootPath, std::string_view sheetPath, const CuePlace& place) {
  struct stat st {};
  if (place.image.empty()) {
    if (place.imageMtimeNs == 0) return true;  // the sheet named no single image: nothing to watch
    return ::stat(Joined(rootPath, FolderOf(sheetPath)).c_str(), &st) == 0 &&
           MtimeNs(st) == place.imageMtimeNs;
  }
  // A failed stat counts as a change; both size and time must equal the stored values.
  return ::stat(Joined(rootPath, place.image).c_str(), &st) == 0 &&
         static_cast<std::uint64_t>(st.st_size) == place.imageSize && MtimeNs(st) == place.imageMtimeNs;
}

}  // namespace catalog
