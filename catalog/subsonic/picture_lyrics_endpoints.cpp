// getCoverArt, getLyrics, getLyricsBySongId: what the collection holds beside the sound.
//
// getCoverArt answers the picture of a cover id (album_table.h: an album's id, or a
// song's), as it is or, with `size`, scaled to at most that many pixels on its longer
// side and kept in the cache folder (cover_art.h); error 70 for an id without a picture.
//
// getLyrics finds the first song whose folded artist and title equal those asked (either
// may be left out) and answers its lyrics as plain text; an empty `lyrics` when none.
// getLyricsBySongId (OpenSubsonic songLyrics) answers a song's lyrics as lines, with
// their start times in milliseconds when synced.
#include <algorithm>

#include "catalog/art/cover_art.h"
#include "catalog/art/picture_scaler.h"
#include "catalog/search/song_lyrics.h"
#include "catalog/subsonic/endpoints.h"
#include "catalog/subsonic/song_node.h"
#include "catalog/text/fold.h"

namespace catalog::subsonic {
namespace {

Node StructuredLyrics(const SongLyrics& lyrics, const FileRecord& file) {
  Node node("structuredLyrics");
  node.Set("displayArtist", lyrics.artist.empty() ? file.artist() : std::string_view(lyrics.artist))
      .Set("displayTitle", lyrics.title.empty() ? file.title() : std::string_view(lyrics.title))
      .Set("lang", "xxx")  // not known: ISO 639's "undetermined"
      .Set("offset", 0)
      .Set("synced", lyrics.synced);
  std::vector<Node>& lines = node.List("line");
  for (const LyricLine& line : lyrics.lines) {
    Node each("line");
    if (lyrics.synced && line.startMs >= 0) each.Set("start", line.startMs);
    each.SetText(line.text);
    lines.push_back(std::move(each));
  }
  return node;
}

}  // namespace

front::Routed GetCoverArt(const ApiContext& context, const Call& call) {
  const auto id = call.Param("id");
  if (!id) return context.Error(call, ApiError::kMissingParameter, "Required parameter is missing: id");
  const auto size = call.IntParam("size", 0);
  if (!size || *size < 0) return context.Error(call, ApiError::kGeneric, "Invalid size");
  const std::shared_ptr<const AlbumTable> table = context.library.Albums();
  ArtAnswer art =
      context.art.Get(*table, *id, static_cast<int>(std::min<std::int64_t>(*size, kMaxScaledSize)));
  switch (art.error) {
    case ArtError::kNone:
      break;
    case ArtError::kNotFound:
      return context.Error(call, ApiError::kNotFound, "Cover art not found");
    case ArtError::kUnreadable:
    case ArtError::kInvalid:
      return context.Error(call, ApiError::kGeneric, "Cover art cannot be given: " + art.detail);
  }
  front::Routed routed;
  routed.now.emplace();
  routed.now->headers.emplace_back("Content-Type", art.contentType);
  routed.now->headers.emplace_back("Cache-Control", "private, max-age=86400");
  routed.now->body = std::move(art.bytes);
  return routed;
}

front::Routed GetLyrics(const ApiContext& context, const Call& call) {
  const auto artist = call.Param("artist"), title = call.Param("title");
  const std::string foldedArtist = artist ? FoldForSearch(*artist) : std::string();
  const std::string foldedTitle = title ? FoldForSearch(*title) : std::string();
  Node node("lyrics");
  if (foldedArtist.empty() && foldedTitle.empty()) return context.Ok(call, std::move(node));
  const std::shared_ptr<const SongTable> songs = context.library.Snapshot();
  for (const Song& song : songs->songs()) {
    const FileRecord& file = song.BestFile();
    if ((!foldedArtist.empty() && file.foldedArtist() != foldedArtist) ||
        (!foldedTitle.empty() && file.foldedTitle() != foldedTitle)) {
      continue;
    }
    const SongLyrics lyrics = LyricsOfSong(*songs, song);
    if (lyrics.source == LyricsSource::kNone) continue;
    node.Set("artist", file.artist()).Set("title", file.title()).SetText(lyrics.PlainText());
    break;
  }
  return context.Ok(call, std::move(node));
}

front::Routed GetLyricsBySongId(const ApiContext& context, const Call& call) {
  const auto id = call.Param("id");
  if (!id) return context.Error(call, ApiError::kMissingParameter, "Required parameter is missing: id");
  const std::shared_ptr<const SongTable> songs = context.library.Snapshot();
  const Song* song = FindSongById(*songs, *id);
  if (!song) return context.Error(call, ApiError::kNotFound, "Song not found");
  const SongLyrics lyrics = LyricsOfSong(*songs, *song);
  Node list("lyricsList");
  std::vector<Node>& items = list.List("structuredLyrics");
  if (lyrics.source != LyricsSource::kNone) items.push_back(StructuredLyrics(lyrics, song->BestFile()));
  return context.Ok(call, std::move(list));
}

}  // namespace catalog::subsonic
