// The tag of a made file: the service's own names of the track (artist, title, album,
// track and disc number, as indexed), and from the source's tags its year (as a date),
// genre, album artist and front picture (the picture the source calls its front cover, else its
// first). Nothing else of the source's tags is carried over.
#pragma once

#include <string>

#include "catalog/tiers/gst_pass.h"

namespace catalog {

struct MadeTagNames {
  std::string artist;  // empty ones are left out
  std::string title;
  std::string album;
  int trackNumber = 0;  // 0: left out
  int discNumber = 0;
};

TagListPtr MadeTags(const MadeTagNames& names, const GstTagList& source);

}  // namespace catalog
