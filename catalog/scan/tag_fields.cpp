#include "catalog/scan/tag_fields.h"

#include <taglib/apetag.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4tag.h>
#include <taglib/tag.h>
#include <taglib/tbytevectorlist.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tpropertymap.h>
#include <taglib/unknownframe.h>
#include <taglib/xiphcomment.h>

#include <array>

#include "catalog/scan/clean_text.h"
#include "catalog/scan/legacy_text.h"
#include "catalog/text/utf8.h"

namespace catalog {
namespace {

constexpr int kMaxTrackNumber = 99999;
constexpr const char* kValueSeparator = " / ";

// The ID3v2 frames that hold the names the service reads.
bool IsNameFrame(const TagLib::ByteVector& id) {
  return id == "TPE1" || id == "TPE2" || id == "TIT2" || id == "TALB";
}

// Leaves the name frames unparsed (UnknownFrame keeps their field bytes, after TagLib has
// undone unsynchronisation and compression); every other frame as TagLib reads it.
class KeepNameBytesFactory final : public TagLib::ID3v2::FrameFactory {
  // TagLib keeps the frame header's type to itself (protected inside Frame); its hook
  // hands one over, so the type is taken from the hook.
  template <typename>
  struct HookArgument;
  template <typename Header>
  struct HookArgument<bool (FrameFactory::*)(Header*) const> {
    using type = Header;
  };
  using FrameHeader = HookArgument<decltype(&KeepNameBytesFactory::updateFrame)>::type;

 protected:
  bool updateFrame(FrameHeader* header) const override {
    return FrameFactory::updateFrame(header) && !IsNameFrame(header->frameID());
  }
};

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

// Appends `value` to the values joined so far.
template <typename Text>
void JoinValue(Text& joined, const Text& value) {
  if (value.isEmpty()) return;
  if (!joined.isEmpty()) joined += kValueSeparator;
  joined += value;
}

// A text frame's values from its field bytes: an encoding byte, then the values, each
// ended by a zero (two zero bytes in UTF-16).
TagText DecodeFrameBytes(const TagLib::ByteVector& field) {
  if (field.isEmpty()) return {};
  const char encoding = field[0];
  const TagLib::ByteVector body = field.mid(1, std::min<unsigned int>(field.size() - 1, kMaxTextBytes * 4));
  if (encoding == TagLib::String::UTF16 || encoding == TagLib::String::UTF16BE) {
    TagLib::String joined;
    for (const TagLib::ByteVector& piece :
         TagLib::ByteVectorList::split(body, TagLib::ByteVector(2, '\0'), 2)) {
      JoinValue(joined, TagLib::String(piece, static_cast<TagLib::String::Type>(encoding)));
    }
    return UnicodeText(joined);
  }
  std::string joined;
  for (const TagLib::ByteVector& piece : TagLib::ByteVectorList::split(body, TagLib::ByteVector(1, '\0'))) {
    if (piece.isEmpty()) continue;
    if (!joined.empty()) joined += kValueSeparator;
    joined.append(piece.data(), piece.size());
  }
  // UTF-8 that is not (GBK or Latin-1 written by a tagger that said UTF-8) is read like
  // the texts that declare Latin-1; so is text of an encoding byte that means nothing.
  if (encoding == TagLib::String::UTF8 && IsValidUtf8(joined)) {
    ClipUtf8(joined, kMaxTextBytes);
    return {joined, false};
  }
  if (joined.size() > kMaxTextBytes) joined.resize(kMaxTextBytes);
  return {joined, true};
}

TagText Id3v2Text(const TagLib::ID3v2::Tag& tag, const char* frameId) {
  for (const TagLib::ID3v2::Frame* frame : tag.frameList(frameId)) {
    if (const auto* raw = dynamic_cast<const TagLib::ID3v2::UnknownFrame*>(frame)) {
      TagText text = DecodeFrameBytes(raw->data());
      if (!text.text.empty()) return text;
      continue;
    }
    const auto* textFrame = dynamic_cast<const TagLib::ID3v2::TextIdentificationFrame*>(frame);
    if (!textFrame) continue;
    TagLib::String joined;
    for (const TagLib::String& value : textFrame->fieldList()) {
      JoinValue(joined, value);
      if (joined.size() > kMaxTextBytes) break;
    }
    if (joined.isEmpty()) continue;
    return textFrame->textEncoding() == TagLib::String::Latin1 ? LegacyText(joined) : UnicodeText(joined);
  }
  return {};
}

// The values of `keys` (the first that has any) of a property map, joined.
TagText JoinedProperty(const TagLib::PropertyMap& properties, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    const auto found = properties.find(key);
    if (found == properties.end()) continue;
    TagLib::String joined;
    for (const TagLib::String& value : found->second) {
      JoinValue(joined, value);
      if (joined.size() > kMaxTextBytes) break;
    }
    if (!joined.isEmpty()) return UnicodeText(joined);
  }
  return {};
}

// Every value of every field. TagLib 1's Tag::properties() is not virtual (its own gives
// one value per name), so the kinds of tag that hold several are asked themselves.
TagLib::PropertyMap PropertiesOf(const TagLib::Tag& tag) {
  if (const auto* xiph = dynamic_cast<const TagLib::Ogg::XiphComment*>(&tag)) return xiph->properties();
  if (const auto* ape = dynamic_cast<const TagLib::APE::Tag*>(&tag)) return ape->properties();
  if (const auto* mp4 = dynamic_cast<const TagLib::MP4::Tag*>(&tag)) return mp4->properties();
  return tag.properties();
}

}  // namespace

const TagLib::ID3v2::FrameFactory* NameFrameFactory() {
  static const KeepNameBytesFactory factory;
  return &factory;
}

TagFields FieldsFromId3v2(const TagLib::ID3v2::Tag& tag) {
  TagFields fields;
  fields.artist = Id3v2Text(tag, "TPE1");
  fields.albumArtist = Id3v2Text(tag, "TPE2");
  fields.title = Id3v2Text(tag, "TIT2");
  fields.album = Id3v2Text(tag, "TALB");
  fields.trackNumber = TrackNumber(tag.track());
  const TagLib::ID3v2::FrameList& disc = tag.frameList("TPOS");
  if (!disc.isEmpty()) fields.discNumber = DiscNumber(disc.front()->toString());
  return fields;
}

TagFields FieldsFromLegacyTag(const TagLib::Tag& tag) {
  TagFields fields;
  fields.artist = LegacyText(tag.artist());
  fields.title = LegacyText(tag.title());
  fields.album = LegacyText(tag.album());
  fields.trackNumber = TrackNumber(tag.track());
  return fields;
}

TagFields FieldsFromUnicodeTag(const TagLib::Tag& tag) {
  const TagLib::PropertyMap properties = PropertiesOf(tag);
  TagFields fields;
  fields.artist = JoinedProperty(properties, {"ARTIST"});
  fields.title = JoinedProperty(properties, {"TITLE"});
  fields.album = JoinedProperty(properties, {"ALBUM"});
  fields.albumArtist = JoinedProperty(properties, {"ALBUMARTIST", "ALBUM ARTIST"});
  fields.trackNumber = TrackNumber(tag.track());
  fields.discNumber = UnicodeTagDisc(tag);
  return fields;
}

MergedNames MergeTags(std::vector<TagFields>& tags) {
  MergedNames names;
  for (TagFields& tag : tags) {
    std::array<TagText*, 4> texts = {&tag.artist, &tag.title, &tag.album, &tag.albumArtist};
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
    std::array<std::string*, 4> targets = {&names.artist, &names.title, &names.album, &names.albumArtist};
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (targets[i]->empty()) *targets[i] = CleanText(texts[i]->text);
    }
    if (names.trackNumber == 0) names.trackNumber = tag.trackNumber;
    if (names.discNumber == 0) names.discNumber = tag.discNumber;
  }
  return names;
}

}  // namespace catalog
