// Keeps what the users keep in step with the collection after each whole scan: the data of
// songs and albums that clearly moved follows them to their new ids (UserData::FollowMoves,
// by the prints of item_prints.h), then songs that left are swept (UserData::Sweep).
//
// It compares each scan's albums and songs with those of the scan before; the first scan
// is compared with what the index held at start, so a move made while the service was
// stopped is followed too. Used on the scan thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "catalog/search/album_table.h"
#include "catalog/users/user_data.h"

namespace catalog::subsonic {

class UserDataUpkeep {
 public:
  // `before`: the songs as the index held them before the first scan.
  UserDataUpkeep(UserData& data, std::shared_ptr<const SongTable> before);

  // After a whole scan that published `songs` (whose albums `albums` gives, built when first
  // asked for: only when the users keep anything), at `nowMs`; false (with `error`) when
  // the data could not be read or written, in which case the next scan tries again from
  // the same point.
  bool Scanned(const std::shared_ptr<const SongTable>& songs,
               const std::function<std::shared_ptr<const AlbumTable>()>& albums, std::int64_t nowMs,
               std::string& error);

 private:
  UserData& data_;
  std::shared_ptr<const SongTable> songs_;
  std::shared_ptr<const AlbumTable> albums_;  // of songs_, made when first needed
};

}  // namespace catalog::subsonic
