#include "catalog/scan/tag_fields.h"

#include <taglib/id3v2tag.h>
#include <taglib/tag.h>
#include <taglib/textidentificationframe.h>

#include <array>

#include "catalog/scan/clean_text.h"
#include "catalog/scan/legacy_text.h"

namespace catalog {
namespace {

constexpr int kMaxTrackNumber = 99999;

// At most kMaxTextBytes characters of a TagLib string: even a huge tag costs no more.
TagLib::String Clipped(const TagLib::String& text) {
  return text.size() > kMaxTextBytes ? text.substr(0, kMaxTextBytes) : text;
}

TagText UnicodeText(const TagLib::String& text) { return {Clipped(text).to8Bit(true), false}; }

// Latin-1 strings hold one character per stored byte, so to8Bit(false) gives the bytes.
TagText LegacyText(const TagLib::String& text) { return {Clipped(text).to8Bit(false), true}; }

int TrackNumber(unsigned int number) {
  return number <= static_cast<unsigned int>(kMaxTrackNumber) ? static_cast<int>(number) : 0;
}

TagText Id3v2Text(const TagLib::ID3v2::Tag& tag, const char* frameId) {
  const TagLib::ID3v2::FrameList& frames = tag.frameList(frameId);
  for (const TagLib::ID3v2::Frame* frame : frames) {
    const auto* textFrame = dynamic_cast<const TagLib::ID3v2::TextIdentificationFrame*>(frame);
    if (!textFrame) continue;
    const TagLib::StringList values = textFrame->fieldList();
    TagLib::String joined;
    for (const TagLib::String& value : values) {
      if (value.isEmpty()) continue;
      if (!joined.isEmpty()) joined += " / ";
      joined += value;
      if (joined.size() > kMaxTextBytes) break;
    }
    if (joined.isEmpty()) continue;
    return textFrame->textEncoding() == TagLib::String::Latin1 ? LegacyText(joined) : UnicodeText(joined);
  }
  return {};
}

// A plain tag's fields, its texts read by `read`.
TagFields FieldsFromTag(const TagLib::Tag& tag, TagText (*read)(const TagLib::String&)) {
  TagFields fields;
  fields.artist = read(tag.artist());
  fields.title = read(tag.title());
  fields.album = read(tag.album());
  fields.trackNumber = TrackNumber(tag.track());
  return fields;
}

}  // namespace

TagFields FieldsFromId3v2(const TagLib::ID3v2::Tag& tag) {
  TagFields fields;
  fields.artist = Id3v2Text(tag, "TPE1");
  if (fields.artist.text.empty()) fields.artist = Id3v2Text(tag, "TPE2");  // the album's artist
  fields.title = Id3v2Text(tag, "TIT2");
  fields.album = Id3v2Text(tag, "TALB");
  fields.trackNumber = TrackNumber(tag.track());
  return fields;
}

TagFields FieldsFromLegacyTag(const TagLib::Tag& tag) { return FieldsFromTag(tag, LegacyText); }

TagFields FieldsFromUnicodeTag(const TagLib::Tag& tag) { return FieldsFromTag(tag, UnicodeText); }

MergedNames MergeTags(std::vector<TagFields>& tags) {
  MergedNames names;
  for (TagFields& tag : tags) {
    std::array<TagText*, 3> texts = {&tag.artist, &tag.title, &tag.album};
    std::vector<std::string> legacy;
    for (const TagText* text : texts) {
      if (text->legacy) legacy.push_back(text->text);
    }
    if (!legacy.empty()) {
      std::vector<std::string> decoded = DecodeLatin1DeclaredTag(legacy);
      std::size_t next = 0;
      for (TagText* text : texts) {
        if (text->legacy) text->text = std::move(decoded[next++]);
      }
    }
    std::array<std::string*, 3> targets = {&names.artist, &names.title, &names.album};
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (targets[i]->empty()) *targets[i] = CleanText(texts[i]->text);
    }
    if (names.trackNumber == 0) names.trackNumber = tag.trackNumber;
  }
  return names;
}

}  // namespace catalog
