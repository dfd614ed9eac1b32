#include "catalog/scan/tag_fields.h"

#include <taglib/id3v2tag.h>
#include <taglib/tag.h>
#include <taglib/textidentificationframe.h>

#include <array>

#include "catalog/scan/legacy_text.h"
#include "catalog/text/utf8.h"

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

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

}  // namespace

void ClipUtf8(std::string& text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return;
  std::size_t cut = maxBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
}

std::string CleanText(std::string_view text) {
  std::string clean = WithoutControlCharacters(MakeValidUtf8(text));
  clean = std::string(Trimmed(clean));
  ClipUtf8(clean, kMaxTextBytes);
  return std::string(Trimmed(clean));
}

TagFields FieldsFromId3v2(const TagLib::ID3v2::Tag& tag) {
  TagFields fields;
  fields.artist = Id3v2Text(tag, "TPE1");
  if (fields.artist.text.empty()) fields.artist = Id3v2Text(tag, "TPE2");  // the album's artist
  fields.title = Id3v2Text(tag, "TIT2");
  fields.album = Id3v2Text(tag, "TALB");
  fields.trackNumber = TrackNumber(tag.track());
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
  TagFields fields;
  fields.artist = UnicodeText(tag.artist());
  fields.title = UnicodeText(tag.title());
  fields.album = UnicodeText(tag.album());
  fields.trackNumber = TrackNumber(tag.track());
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
  }
  return names;
}

}  // namespace catalog
