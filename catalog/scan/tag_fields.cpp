#include "catalog/scan/tag_fields.h"

#include <taglib/apetag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4tag.h>
#include <taglib/tag.h>
#include <taglib/textidentificationframe.h>
#include <taglib/xiphcomment.h>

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

// The number that a disc text starts with ("2", "2/3", " 02"); 0 when none.
int DiscNumber(const TagLib::String& text) {
  const std::string digits = text.stripWhiteSpace().to8Bit(false);
  unsigned int number = 0;
  for (std::size_t i = 0; i < digits.size() && digits[i] >= '0' && digits[i] <= '9'; ++i) {
    number = number * 10 + static_cast<unsigned int>(digits[i] - '0');
    if (number > static_cast<unsigned int>(kMaxTrackNumber)) return 0;
  }
  return static_cast<int>(number);
}

int UnicodeTagDisc(const TagLib::Tag& tag) {
  if (const auto* xiph = dynamic_cast<const TagLib::Ogg::XiphComment*>(&tag)) {
    const auto field = xiph->fieldListMap().find("DISCNUMBER");
    return field != xiph->fieldListMap().end() && !field->second.isEmpty() ? DiscNumber(field->second.front())
                                                                           : 0;
  }
  if (const auto* mp4 = dynamic_cast<const TagLib::MP4::Tag*>(&tag)) {
    const int disc = mp4->contains("disk") ? mp4->item("disk").toIntPair().first : 0;
    return disc > 0 && disc <= kMaxTrackNumber ? disc : 0;
  }
  if (const auto* ape = dynamic_cast<const TagLib::APE::Tag*>(&tag)) {
    const auto item = ape->itemListMap().find("DISC");
    return item != ape->itemListMap().end() ? DiscNumber(item->second.toString()) : 0;
  }
  return 0;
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
  const TagLib::ID3v2::FrameList& disc = tag.frameList("TPOS");
  if (!disc.isEmpty()) fields.discNumber = DiscNumber(disc.front()->toString());
  return fields;
}

TagFields FieldsFromLegacyTag(const TagLib::Tag& tag) { return FieldsFromTag(tag, LegacyText); }

TagFields FieldsFromUnicodeTag(const TagLib::Tag& tag) {
  TagFields fields = FieldsFromTag(tag, UnicodeText);
  fields.discNumber = UnicodeTagDisc(tag);
  return fields;
}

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
    if (names.discNumber == 0) names.discNumber = tag.discNumber;
  }
  return names;
}

}  // namespace catalog
