// The names that one tag of a file holds, taken out of TagLib's tag objects, and how the
// tags of one file are decoded and merged into one set of names.
#pragma once

#include <string>
#include <vector>

namespace TagLib {
class Tag;
namespace ID3v2 {
class Tag;
}
}  // namespace TagLib

namespace catalog {

struct TagText {
  std::string text;     // UTF-8, or the stored bytes when `legacy`
  bool legacy = false;  // 8-bit text declared Latin-1 (or not declared): decoded later
};

struct TagFields {
  TagText artist;
  TagText title;
  TagText album;
  int trackNumber = 0;  // 0: none
  int discNumber = 0;   // 0: none
};

// ID3v2: frame by frame, Latin-1 frames as stored bytes; several values of one frame
// joined with " / "; the disc from TPOS ("2" or "2/3").
TagFields FieldsFromId3v2(const TagLib::ID3v2::Tag& tag);

// Tags whose texts are 8-bit and declare no encoding or Latin-1: ID3v1, RIFF INFO.
TagFields FieldsFromLegacyTag(const TagLib::Tag& tag);

// Tags whose texts TagLib has decoded as Unicode: Xiph comments, MP4 items, APE items;
// the disc from DISCNUMBER, "disk" and "Disc" respectively.
TagFields FieldsFromUnicodeTag(const TagLib::Tag& tag);

// The names of one file: each tag's legacy texts decoded together (legacy_text.h), every
// text in its clean form (clean_text.h);
// then per name the first tag (in the order given) that has it.
struct MergedNames {
  std::string artist;
  std::string title;
  std::string album;
  int trackNumber = 0;
  int discNumber = 0;
};
MergedNames MergeTags(std::vector<TagFields>& tags);

}  // namespace catalog
