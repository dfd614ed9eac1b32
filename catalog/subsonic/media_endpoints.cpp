// stream and download. Both hand over to the Vorel routes (/media/FILE/NAME for a file as
// it is, /made/FILE/TIER/NAME for a quality made from one), so that the answer is what
// those give: the exact Content-Length, byte ranges from the first byte, HEAD without
// starting a making, the per-client bound on makings.
//
// stream chooses the quality by maxBitRate: 0 or absent (or format=raw) the original;
// else the highest quality the song offers whose bit rate is not above maxBitRate (a made
// MP3 is 128 or 320 kbit/s, a file of the song its own), so from 128 to 319 the 128 kbit/s
// MP3, from 320 the 320 kbit/s one, and the original once its own bit rate (as measured,
// 2 % over allowed) fits; below 128, the lowest offered. With format=mp3, only MP3s are
// chosen from (with maxBitRate 0: the best of them); other formats are not made, and are
// chosen from by maxBitRate alone. download gives the original.
#include <cstdint>

#include "catalog/routes/url_codec.h"
#include "catalog/subsonic/endpoints.h"
#include "catalog/subsonic/song_node.h"
#include "catalog/tiers/tier_offer.h"

namespace catalog::subsonic {
namespace {

std::string BaseName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The Vorel routes' answer for `target`, asked as `call`'s request asked (HEAD stays HEAD,
// its Range and client address go along).
front::Routed HandOver(const ApiContext& context, const Call& call, const std::string& target) {
  front::Request request = call.request;
  request.method = request.head ? "HEAD" : "GET";
  request.target = target;
  request.form.clear();
  return context.media.Route(request);
}

front::Routed Original(const ApiContext& context, const Call& call, const FileRecord& file) {
  return HandOver(
      context, call,
      "/media/" + std::to_string(file.id) + "/" + PercentEncodePath(BaseName(file.relativePath())));
}

const Song* SongOfCall(const ApiContext& context, const Call& call, std::shared_ptr<const SongTable>& songs,
                       front::Routed& refusal) {
  const auto id = call.Param("id");
  if (!id) {
    refusal = context.Error(call, ApiError::kMissingParameter, "Required parameter is missing: id");
    return nullptr;
  }
  songs = context.library.Snapshot();
  const Song* song = FindSongById(*songs, *id);
  if (!song) refusal = context.Error(call, ApiError::kNotFound, "Song not found");
  return song;
}

}  // namespace

front::Routed Stream(const ApiContext& context, const Call& call) {
  std::shared_ptr<const SongTable> songs;
  front::Routed refusal;
  const Song* song = SongOfCall(context, call, songs, refusal);
  if (!song) return refusal;
  const auto maxBitRate = call.IntParam("maxBitRate", 0);
  if (!maxBitRate || *maxBitRate < 0) return context.Error(call, ApiError::kGeneric, "Invalid maxBitRate");
  const std::string format = call.Param("format").value_or("");
  const bool mp3 = format == "mp3";
  if (format == "raw" || (*maxBitRate == 0 && !mp3)) return Original(context, call, song->BestFile());

  // standard, high, lossless; with format=mp3, only the MP3 ones (made, or files of their own)
  std::vector<OfferedTier> offered = OfferedTiers(*song);
  if (mp3) {
    std::vector<OfferedTier> mp3s;
    for (const OfferedTier& tier : offered) {
      if (!tier.original || tier.original->format == AudioFormat::kMp3) mp3s.push_back(tier);
    }
    if (!mp3s.empty()) offered = std::move(mp3s);
  }
  if (offered.empty()) return Original(context, call, song->BestFile());
  const std::int64_t limit = *maxBitRate == 0 ? INT64_MAX : *maxBitRate;
  const OfferedTier* chosen = &offered.front();
  for (const OfferedTier& tier : offered) {
    // A file's bit rate is measured (tags and headers count): 2 % over still fits.
    const std::int64_t bitrate =
        tier.original ? tier.original->bitrateKbps * 50 / 51 : MadeTierBitrate(tier.tier);
    if (bitrate <= limit) chosen = &tier;
  }
  if (chosen->original) return Original(context, call, *chosen->original);
  const FileRecord& source = *chosen->source;
  return HandOver(
      context, call,
      "/made/" + std::to_string(source.id) + "/" + std::string(TierWord(chosen->tier)) + "/" +
          PercentEncodePath(std::string(source.artist()) + " - " + std::string(source.title()) + ".mp3"));
}

front::Routed Download(const ApiContext& context, const Call& call) {
  std::shared_ptr<const SongTable> songs;
  front::Routed refusal;
  const Song* song = SongOfCall(context, call, songs, refusal);
  if (!song) return refusal;
  return Original(context, call, song->BestFile());
}

}  // namespace catalog::subsonic
