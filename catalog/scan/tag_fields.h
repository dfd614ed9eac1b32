// The names that one tag of a file holds, taken out of TagLib's tag objects, and how the
// tags of one file are decoded and merged into one set of names. Several values of one
// name (two ARTIST fields, a frame of two strings) are joined with " / ".
#pragma once

#include <string>
#include <vector>

#include "catalog/scan/track.h"

namespace TagLib {
class Tag;
namespace ID3v2 {
class FrameFactory;
class Tag;
}  // namespace ID3v2
}  // namespace TagLib

namespace catalog {

struct TagText {
  std::string text;     // UTF-8, or the stored bytes when `legacy`
  bool legacy = false;  // 8-bit text whose encoding is declared Latin-1, wrongly, or not at all
};

struct TagFields {
  TagText artist;
  TagText title;
  TagText album;
  TagText albumArtist;  // ID3v2 TPE2, ALBUMARTIST ("ALBUM ARTIST"), MP4 aART
  int trackNumber = 0;  // 0: none
  int discNumber = 0;   // 0: none
  // What albums, artists and genres are made of; texts already UTF-8.
  int year = 0;          // 0: none
  std::string genre;     // values joined by kGenreSeparator; numbered ID3 genres by name
  int compilation = -1;  // -1: the tag does not say; else 0 or 1
  bool picture = false;  // the tag holds a picture
  std::string lyrics;    // unsynced lyrics, at most kMaxLyricsBytes
};

// The frame factory to read ID3v2 tags with, so that FieldsFromId3v2 sees the stored
// bytes of the name frames (TPE1, TPE2, TIT2, TALB): TagLib drops a frame declared UTF-8
// whose bytes are not, and such frames hold GBK or Latin-1 written by old taggers.
// Process-wide and thread-safe.
const TagLib::ID3v2::FrameFactory* NameFrameFactory();

// ID3v2, frame by frame (the genre from TCON, the year from TDRC/TYER, the compilation
// flag from TCMP, lyrics from USLT, a picture from APIC): Latin-1 frames, and frames declared UTF-8 that are
// not valid UTF-8, as stored bytes (legacy). Reads tags made with NameFrameFactory or TagLib's own. The disc
// from TPOS ("2" or "2/3").
TagFields FieldsFromId3v2(const TagLib::ID3v2::Tag& tag);

// Tags whose texts are 8-bit and declare no encoding or Latin-1: ID3v1, RIFF INFO.
TagFields FieldsFromLegacyTag(const TagLib::Tag& tag);

// Tags whose texts TagLib has decoded as Unicode: Xiph comments, MP4 items, APE items;
// the disc from DISCNUMBER, "disk" and "Disc" respectively; GENRE, COMPILATION, LYRICS
// (else UNSYNCEDLYRICS) from their properties; pictures from Xiph METADATA_BLOCK_PICTURE,
// MP4 "covr" and APE "Cover Art (Front)".
TagFields FieldsFromUnicodeTag(const TagLib::Tag& tag);

// The names of one file: each tag's legacy texts decoded together (legacy_text.h), every
// text in its clean form (clean_text.h);
// then per name the first tag (in the order given) that has it.
struct MergedNames {
  std::string artist;
  std::string title;
  std::string album;
  std::string albumArtist;
  int trackNumber = 0;
  int discNumber = 0;
  int year = 0;
  std::string genre;
  bool compilation = false;
  bool picture = false;  // any tag holds one
  std::string lyrics;
};
MergedNames MergeTags(std::vector<TagFields>& tags);

}  // namespace catalog
