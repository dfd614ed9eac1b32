// Posting lists of one collection's songs, built with its snapshot, so that a search
// starts from the songs that can hold its rarest word instead of reading every name.
//
// The songs' folded names lie end to end in one text (song_table.h). Each key lists the
// songs, in collection order, whose names hold it, with where:
//  - a word's start (at a boundary, word_bounds.h, on anything but a blank): its first
//    character, its first two and its first three characters, and its first four when
//    they are ASCII (Latin words of four letters, "love" or "song", are common enough
//    in names that checking each candidate's names for them would cost most searches);
//  - a character of an unspaced script anywhere, and two such characters in a row.
// A word of a keyword that is itself a key is answered by the list alone; a longer one
// has its candidates there, and the names decide.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace catalog {

// Where the title and the album of one song begin in its collection's text.
struct SongFields {
  std::uint32_t title;
  std::uint32_t album;
};

// Where a key was found in one song, as bits.
enum KeyPlace : std::uint8_t {
  kInArtist = 1,
  kInTitle = 2,
  kInAlbum = 4,
  kWholeInArtist = 8,  // as a whole word (a boundary after it too)
  kWholeInTitle = 16,
  kWholeInAlbum = 32,
  kTitleStart = 64,  // at the very start of the title
};

struct Postings {
  std::span<const std::uint32_t> songs;  // positions in collection order, ascending
  std::span<const std::uint8_t> places;  // KeyPlace bits, one per song
};

class WordIndex {
 public:
  // The key of a word start (`wordStart`) or of unspaced characters found anywhere:
  // `first`, followed by `second` and `third` unless they are 0.
  static std::uint64_t Key(bool wordStart, std::uint32_t first, std::uint32_t second = 0,
                           std::uint32_t third = 0) {
    return (wordStart ? std::uint64_t{1} << 63 : 0) | (std::uint64_t{first} << 42) |
           (std::uint64_t{second} << 21) | third;
  }

  // Whether `code` may be one of the four characters of a StartKey4.
  static constexpr bool FitsStartKey4(std::uint32_t code) { return code > ' ' && code < 0x80; }
  // The key of a word start of four ASCII characters: a word-start key whose first
  // "character" lies above every code point.
  static std::uint64_t StartKey4(std::uint32_t first, std::uint32_t second, std::uint32_t third,
                                 std::uint32_t fourth) {
    return Key(true, 0x110000 | (first << 7) | second, third, fourth);
  }

  // Song k's names are text[starts[k], starts[k + 1]), "ARTIST\x1fTITLE\x1fALBUM\x1e".
  static WordIndex Build(std::string_view text, const std::vector<std::uint32_t>& starts,
                         const std::vector<SongFields>& fields);

  // The songs that hold `key`; empty when none does.
  Postings Find(std::uint64_t key) const;

 private:
  std::vector<std::uint64_t> keys_;     // sorted
  std::vector<std::uint32_t> offsets_;  // key i's songs are [offsets_[i], offsets_[i + 1])
  std::vector<std::uint32_t> songs_;
  std::vector<std::uint8_t> places_;
};

}  // namespace catalog
