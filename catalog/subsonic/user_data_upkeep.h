// Keeps what the users keep in step with the collection after each whole scan: the data of
// songs and albums that clearly moved follows them to their new ids (UserData::FollowMoves,
// by the prints of item_prints.h), then songs that left are swept (UserData::Sweep).
//
// It compares each scan's albums and songs with those of the scan before; the first scan
// is compared with what the index held at start, so a move made while the service was
// stopped is followed too. Used on the scan thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "catalog/search/album_table.h"
#include "catalog/users/user_data.h"

namespace catalog::subsonic {

class UserDataUpkeep {
 public:
  // `before`: the songs as the index held them before the first scan.
  UserDataUpkeep(UserData& data, std::shared_ptr<const SongTable> before);

  // After a whole scan that published `albums` (and its songs), at `nowMs`; false (with
  // `error`) when the data could not be written, in which case the next scan tries again
  // from the same point.
  bool Scanned(const std::shared_ptr<const AlbumTable>& albums, std::int64_t nowMs, std::string& error);

 private:
  UserData& data_;
  std::shared_ptr<const SongTable> songs_;
  std::shared_ptr<const AlbumTable> albums_;  // of songs_, made when first needed
};

}  // namespace catalog::subsonic
