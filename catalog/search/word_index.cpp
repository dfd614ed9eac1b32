#include "catalog/search/word_index.h"

#include <algorithm>
#include <utility>

#include "catalog/search/word_bounds.h"
#include "catalog/text/utf8.h"

namespace catalog {
namespace {

struct Char {
  std::uint32_t pos;
  std::uint32_t code;
  CharKind kind;
};

// One song's characters, with their kinds.
void ReadChars(std::string_view text, std::size_t start, std::size_t end, std::vector<Char>& chars) {
  chars.clear();
  for (std::size_t i = start; i < end;) {
    const auto pos = static_cast<std::uint32_t>(i);
    const CharKind kind = KindAt(text, i);
    const std::uint32_t code = NextCodePoint(text, i);
    chars.push_back({pos, code, kind});
  }
}

// The keys met so far, found through an open-addressing table (a collection has many
// keys, each looked up many times while its index is built), with what each pass over
// the songs keeps for them.
class KeyTable {
 public:
  static constexpr std::uint32_t kNone = ~std::uint32_t{0};
  struct Slot {
    std::uint64_t key = 0;
    std::uint32_t number = kNone;    // in order of first meeting; kNone: an empty slot
    std::uint32_t lastSong = kNone;  // the last song that held the key
    std::uint32_t at = 0;            // counting: its songs; filling: the last one's entry
  };

  KeyTable() : slots_(1 << 12) {}

  // The slot of `key`, made when new.
  Slot& SlotFor(std::uint64_t key) {
    if (count_ * 2 >= slots_.size()) Grow();
    std::size_t at = Home(key);
    while (slots_[at].number != kNone && slots_[at].key != key) at = (at + 1) & (slots_.size() - 1);
    Slot& slot = slots_[at];
    if (slot.number == kNone) {
      slot.key = key;
      slot.number = count_++;
    }
    return slot;
  }
  std::vector<Slot>& slots() { return slots_; }
  std::uint32_t count() const { return count_; }

 private:
  std::size_t Home(std::uint64_t key) const {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & (slots_.size() - 1);
  }
  void Grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    for (const Slot& slot : old) {
      if (slot.number == kNone) continue;
      std::size_t at = Home(slot.key);
      while (slots_[at].number != kNone) at = (at + 1) & (slots_.size() - 1);
      slots_[at] = slot;
    }
  }

  std::vector<Slot> slots_;
  std::uint32_t count_ = 0;
};

// Calls `emit(key, places)` for every key of one song, whose characters are `chars`; a
// key found twice is emitted twice.
template <typename Emit>
void SongKeys(const std::vector<Char>& chars, const SongFields& fields, Emit&& emit) {
  const std::size_t count = chars.size();
  // The song's text begins after a separator and ends with one.
  const auto boundary = [&](std::size_t i) {
    return i == 0 || i >= count || IsBoundary(chars[i - 1].kind, chars[i].kind);
  };
  for (std::size_t i = 0; i < count; ++i) {
    const Char& c = chars[i];
    if (c.code <= ' ') continue;  // blanks and the separators between names
    const std::uint8_t field = c.pos < fields.title ? kInArtist : c.pos < fields.album ? kInTitle : kInAlbum;
    const auto place = [&](bool whole) {
      return static_cast<std::uint8_t>(field | (whole ? field << 3 : 0) |
                                       (c.pos == fields.title ? kTitleStart : 0));
    };
    const bool startsWord = boundary(i);
    const bool pair = i + 1 < count && chars[i + 1].code > ' ';
    if (startsWord) {
      emit(WordIndex::Key(true, c.code), place(boundary(i + 1)));
      if (pair) emit(WordIndex::Key(true, c.code, chars[i + 1].code), place(boundary(i + 2)));
      if (pair && i + 2 < count && chars[i + 2].code > ' ')
        emit(WordIndex::Key(true, c.code, chars[i + 1].code, chars[i + 2].code), place(boundary(i + 3)));
      if (i + 3 < count && WordIndex::FitsStartKey4(c.code) && WordIndex::FitsStartKey4(chars[i + 1].code) &&
          WordIndex::FitsStartKey4(chars[i + 2].code) && WordIndex::FitsStartKey4(chars[i + 3].code)) {
        emit(WordIndex::StartKey4(c.code, chars[i + 1].code, chars[i + 2].code, chars[i + 3].code),
             place(boundary(i + 4)));
      }
    }
    if (c.kind == CharKind::kUnspaced) {
      emit(WordIndex::Key(false, c.code), place(startsWord && boundary(i + 1)));
      if (pair && chars[i + 1].kind == CharKind::kUnspaced)
        emit(WordIndex::Key(false, c.code, chars[i + 1].code), place(startsWord && boundary(i + 2)));
    }
  }
}

}  // namespace

WordIndex WordIndex::Build(std::string_view text, const std::vector<std::uint32_t>& starts,
                           const std::vector<SongFields>& fields) {
  // Two passes over the songs, so that no list of every (key, song) is held in between:
  // one counts each key's songs, the other writes them where the counts say.
  KeyTable table;
  std::vector<Char> chars;
  const auto eachSong = [&](auto&& emit) {
    for (std::uint32_t song = 0; song + 1 < starts.size(); ++song) {
      ReadChars(text, starts[song], starts[song + 1], chars);
      SongKeys(chars, fields[song], [&](std::uint64_t key, std::uint8_t places) { emit(song, key, places); });
    }
  };
  eachSong([&](std::uint32_t song, std::uint64_t key, std::uint8_t) {
    KeyTable::Slot& slot = table.SlotFor(key);
    if (slot.lastSong == song) return;
    slot.lastSong = song;
    ++slot.at;
  });

  // The keys sorted; each key's songs together, in song order.
  WordIndex index;
  std::vector<KeyTable::Slot*> sorted;
  sorted.reserve(table.count());
  for (KeyTable::Slot& slot : table.slots()) {
    if (slot.number != KeyTable::kNone) sorted.push_back(&slot);
  }
  std::sort(sorted.begin(), sorted.end(),
            [](const KeyTable::Slot* a, const KeyTable::Slot* b) { return a->key < b->key; });
  index.keys_.reserve(sorted.size());
  index.offsets_.reserve(sorted.size() + 1);
  std::uint32_t total = 0;
  for (KeyTable::Slot* slot : sorted) {
    index.keys_.push_back(slot->key);
    index.offsets_.push_back(total);
    total += std::exchange(slot->at, total);  // from here on: where its next song goes
    slot->lastSong = KeyTable::kNone;
  }
  index.offsets_.push_back(total);
  index.songs_.resize(total);
  index.places_.resize(total);
  eachSong([&](std::uint32_t song, std::uint64_t key, std::uint8_t places) {
    KeyTable::Slot& slot = table.SlotFor(key);
    if (slot.lastSong != song) {
      slot.lastSong = song;
      index.songs_[slot.at] = song;
      index.places_[slot.at++] = places;
    } else {
      index.places_[slot.at - 1] |= places;
    }
  });
  return index;
}

Postings WordIndex::Find(std::uint64_t key) const {
  const auto it = std::lower_bound(keys_.begin(), keys_.end(), key);
  if (it == keys_.end() || *it != key) return {};
  const auto i = static_cast<std::size_t>(it - keys_.begin());
  const std::size_t from = offsets_[i], size = offsets_[i + 1] - from;
  return {std::span<const std::uint32_t>(songs_).subspan(from, size),
          std::span<const std::uint8_t>(places_).subspan(from, size)};
}

}  // namespace catalog
