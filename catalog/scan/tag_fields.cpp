#include "catalog/scan/tag_fields.h"

#include <taglib/apetag.h>
#include <taglib/id3v1genres.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4tag.h>
#include <taglib/tag.h>
#include <taglib/tbytevectorlist.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tpropertymap.h>
#include <taglib/unknownframe.h>
#include <taglib/unsynchronizedlyricsframe.h>
#include <taglib/xiphcomment.h>

#include <algorithm>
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

constexpr unsigned int kMaxYear = 9999;

int Year(unsigned int year) { return year <= kMaxYear ? static_cast<int>(year) : 0; }

// A genre as people read it: ID3 genres given by number ("17", "(17)", "(17)Rock") by
// their name; any other text as it is.
std::string GenreName(const TagLib::String& value) {
  std::string text = CleanText(Clipped(value).to8Bit(true));
  std::string_view digits = text;
  if (digits.size() > 2 && digits.front() == '(') {
    const std::size_t close = digits.find(')');
    if (close != std::string_view::npos) {
      const std::string_view rest = TrimBlanks(digits.substr(close + 1));
      if (!rest.empty()) return std::string(rest);
      digits = digits.substr(1, close - 1);
    }
  }
  if (!digits.empty() && digits.size() <= 3 &&
      std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    const TagLib::String name = TagLib::ID3v1::genre(std::stoi(std::string(digits)));
    if (!name.isEmpty()) return name.to8Bit(true);
  }
  return text;
}

// Appends one genre to the genres joined so far, once.
void AddGenre(std::string& genres, const std::string& genre) {
  if (genre.empty() || genres.size() + genre.size() > kMaxTextBytes) return;
  std::size_t start = 0;
  while (start <= genres.size() && !genres.empty()) {
    const std::size_t end = genres.find(kGenreSeparator, start);
    const std::string_view one =
        std::string_view(genres).substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (one == genre) return;
    if (end == std::string::npos) break;
    start = end + kGenreSeparator.size();
  }
  if (!genres.empty()) genres += kGenreSeparator;
  genres += genre;
}

// Lyrics as the service keeps them: valid UTF-8, lines ended by "\n", no other control
// characters, no blank lines at either end, at most kMaxLyricsBytes.
std::string CleanLyrics(const TagLib::String& value) {
  std::string text = MakeValidUtf8(value.substr(0, kMaxLyricsBytes).to8Bit(true));
  std::string clean;
  clean.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\r') {
      clean += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\n' || c == '\t' || c >= 0x20) {
      if (c != 0x7F) clean += static_cast<char>(c);
    }
  }
  const std::size_t first = clean.find_first_not_of(" \t\n");
  if (first == std::string::npos) return {};
  clean = clean.substr(first, clean.find_last_not_of(" \t\n") - first + 1);
  ClipUtf8(clean, kMaxLyricsBytes);
  return clean;
}

// 1 for a flag that says yes ("1", "true"), 0 for any other value.
int Flag(const TagLib::String& value) {
  const std::string text = value.stripWhiteSpace().upper().to8Bit(true);
  return text == "1" || text == "TRUE" || text == "YES" ? 1 : 0;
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

bool TagHoldsPicture(const TagLib::Tag& tag) {
  if (const auto* xiph = dynamic_cast<const TagLib::Ogg::XiphComment*>(&tag)) {
    return !const_cast<TagLib::Ogg::XiphComment*>(xiph)->pictureList().isEmpty() ||
           xiph->contains("COVERART");
  }
  if (const auto* mp4 = dynamic_cast<const TagLib::MP4::Tag*>(&tag)) return mp4->contains("covr");
  if (const auto* ape = dynamic_cast<const TagLib::APE::Tag*>(&tag)) {
    return ape->itemListMap().contains("COVER ART (FRONT)");
  }
  return false;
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
  fields.year = Year(tag.year());
  for (const TagLib::ID3v2::Frame* frame : tag.frameList("TCON")) {
    if (const auto* text = dynamic_cast<const TagLib::ID3v2::TextIdentificationFrame*>(frame)) {
      for (const TagLib::String& value : text->fieldList()) AddGenre(fields.genre, GenreName(value));
    }
  }
  const TagLib::ID3v2::FrameList& compilation = tag.frameList("TCMP");
  if (!compilation.isEmpty()) fields.compilation = Flag(compilation.front()->toString());
  for (const TagLib::ID3v2::Frame* frame : tag.frameList("USLT")) {
    if (const auto* lyrics = dynamic_cast<const TagLib::ID3v2::UnsynchronizedLyricsFrame*>(frame)) {
      fields.lyrics = CleanLyrics(lyrics->text());
      if (!fields.lyrics.empty()) break;
    }
  }
  fields.picture = !tag.frameList("APIC").isEmpty();
  return fields;
}

TagFields FieldsFromLegacyTag(const TagLib::Tag& tag) {
  TagFields fields;
  fields.artist = LegacyText(tag.artist());
  fields.title = LegacyText(tag.title());
  fields.album = LegacyText(tag.album());
  fields.trackNumber = TrackNumber(tag.track());
  fields.year = Year(tag.year());
  AddGenre(fields.genre, GenreName(tag.genre()));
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
  fields.year = Year(tag.year());
  if (const auto genres = properties.find("GENRE"); genres != properties.end()) {
    for (const TagLib::String& value : genres->second) AddGenre(fields.genre, GenreName(value));
  }
  if (const auto flag = properties.find("COMPILATION"); flag != properties.end() && !flag->second.isEmpty()) {
    fields.compilation = Flag(flag->second.front());
  }
  for (const char* key : {"LYRICS", "UNSYNCEDLYRICS"}) {
    const auto found = properties.find(key);
    if (found == properties.end() || found->second.isEmpty()) continue;
    fields.lyrics = CleanLyrics(found->second.front());
    if (!fields.lyrics.empty()) break;
  }
  fields.picture = TagHoldsPicture(tag);
  return fields;
}

MergedNames MergeTags(std::vector<TagFields>& tags) {
  MergedNames names;
  int compilation = -1;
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
    if (names.year == 0) names.year = tag.year;
    if (names.genre.empty()) names.genre = std::move(tag.genre);
    if (compilation < 0) compilation = tag.compilation;
    names.picture = names.picture || tag.picture;
    if (names.lyrics.empty()) names.lyrics = std::move(tag.lyrics);
  }
  names.compilation = compilation > 0;
  return names;
}

}  // namespace catalog
