/*
 * Builds the API's description of a song and reads song ids. SongNode takes the names, numbers and
 * file facts from the song's best file, and adds the asking user's annotation when one is passed.
 * AnnotatedSongs reads every annotation for a batch of songs in one call, keyed by the decimal id
 * text, and then builds each node with SongNode. SongIdNumber accepts an id only when it is made
 * of 1 to 18 ASCII digits, and FindSongById looks that number up in the song table.
 */
#include "catalog/subsonic/song_node.h"

#include <algorithm>
#include <charconv>

#include "catalog/scan/track.h"
#include "catalog/subsonic/iso_time.h"

namespace catalog::subsonic {

std::optional<std::uint64_t> SongIdNumber(std::string_view id) {
  std::uint64_t value = 0;
  // The largest 18-digit number is below 2^63, so the value always fits and can never overflow. A
  // sign, a space or any other byte rejects the id.
  if (id.empty() || id.size() > 18 ||
      !std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  // The result of from_chars is not checked, because the test above leaves only digits that fit.
  // Leading zeros are accepted, so "007" and "7" give the same number.
  std::from_chars(id.data(), id.data() + id.size(), value);
  return value;
}

const Song* FindSongById(const SongTable& songs, std::string_view id) {
  const std::optional<std::uint64_t> value = SongIdNumber(id);
  return value ? songs.FindSong(*value) : nullptr;
}

std::string Suffix(std::string_view fileName) {
  // Only the last path component is examined, so a dot in a folder name ("Disc.1/Track") gives no
  // suffix.
  const std::size_t slash = fileName.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  // A name whose only dot is its first character (".flac") has no suffix. A trailing dot ("x.")
  // gives an empty one.
  if (dot == std::string_view::npos || dot == 0) return {};
  std::string suffix(name.substr(dot + 1));
  // Only ASCII letters are lowered; the other bytes of a UTF-8 name are kept as they are. For
  // example, "Music/Song.FLAC" gives "flac".
  std::transform(suffix.begin(), suffix.end(), suffix.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return suffix;
}

Node SongNode(const Song& song, const std::string& element, const Annotation* note) {
  const FileRecord& file = song.BestFile();
  Node node(element);
  node.Set("id", std::to_string(song.id)).Set("isDir", false).Set("title", file.title());
  // An empty album or artist, and a zero track, bit rate or disc number, are left out rather than
  // written as empty or 0.
  if (!file.album().empty()) node.Set("album", file.album());
  if (!file.artist().empty()) node.Set("artist", file.artist());
  if (file.trackNumber > 0) node.Set("track", file.trackNumber);
  node.Set("size", static_cast<std::int64_t>(file.size))
      .Set("contentType", MimeType(file.format))
      .Set("suffix", Suffix(file.relativePath()))
      .Set("duration", (file.durationMs + 500) / 1000);
  if (file.bitrateKbps > 0) node.Set("bitRate", file.bitrateKbps);
  node.Set("path", file.relativePath()).Set("isVideo", false);
  if (file.discNumber > 0) node.Set("discNumber", file.discNumber);
  node.Set("type", "music");
  // With no annotation the user fields are absent, and each zero field of an annotation is also
  // left out.
  if (note) {
    if (note->starredMs > 0) node.Set("starred", IsoTime(note->starredMs));
    if (note->rating > 0) node.Set("userRating", note->rating);
    if (note->playCount > 0) node.Set("playCount", note->playCount);
    if (note->playedMs > 0) node.Set("played", IsoTime(note->playedMs));
  }
  return node;
}

std::optional<std::vector<Node>> AnnotatedSongs(UserData& data, const std::string& user,
                                                const std::vector<const Song*>& songs,
                                                const std::string& element, std::string& error) {
  std::vector<std::string> ids;
  ids.reserve(songs.size());
  for (const Song* song : songs) ids.push_back(std::to_string(song->id));
  // The annotations are keyed by the same text ids, so ids[i] belongs to songs[i]. A song with no
  // entry gets a null note. On failure `error` is filled and no node is built.
  const auto notes = data.Annotations(user, ItemKind::kSong, ids, error);
  if (!notes) return std::nullopt;
  std::vector<Node> nodes;
  nodes.reserve(songs.size());
  for (std::size_t i = 0; i < songs.size(); ++i) {
    const auto note = notes->find(ids[i]);
    nodes.push_back(SongNode(*songs[i], element, note == notes->end() ? nullptr : &note->second));
  }
  return nodes;
}

}  // namespace catalog::subsonic
