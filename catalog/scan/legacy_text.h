// Text that an old tagger wrote in GBK (code page 936) while declaring it Latin-1, as
// ID3v1 tags and ID3v2 frames often hold for Chinese names, and the other readings of
// 8-bit text whose encoding is declared wrongly or not at all.
//
// How GBK is told from Latin-1. Bytes of 0x80 and above come in runs between ASCII
// bytes. Chinese text in GBK consists of pairs of such bytes (both bytes of a common
// character are 0xA1 or above), so it shows as runs of two or more, which read as
// Latin-1 give strings such as "ÕÅÑ§ÓÑ" (张学友) or "°®" (爱). Latin-1 names show an
// accented letter on its own inside a word ("Motörhead", "Sigur Rós"), or at most two
// accented letters side by side next to an unaccented one ("Größe", "Canção"). So:
//  - a run of one byte, or of two accented letters (À..ÿ without × and ÷) next to an
//    ASCII letter, is Latin-1 evidence;
//  - any other run (three bytes or more, a sign such as "§" or "°" beside another high
//    byte, two accented letters standing alone) is evidence against Latin-1;
//  - the text reads as plausible Latin-1 when its Latin-1 evidence is at least as
//    strong (counted in runs) as the evidence against it.
// Text that is not plausible Latin-1, is valid GBK (GB 18030) and holds at least one
// CJK character (an ideograph, CJK punctuation or a full-width form) is GBK. One tag
// written by one tagger uses one code page, so when one of its fields is GBK, its other
// fields that are valid GBK are read as GBK too (DecodeLatin1DeclaredTag).
//
// Known limits: a single Chinese character whose two bytes both read as accented letters
// and that touches an ASCII letter ("A王") stays Latin-1 unless another field of its tag
// is GBK; a two-letter Latin-1 word of accented letters only ("Þú") alone in its text
// reads as GBK; EUC-KR and Big5 text also forms valid GBK and is read as (wrong) GBK.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace catalog {

// When `latin1Bytes` (one byte per character, as the tag declared it) form valid GBK
// holding at least one CJK character and do not read as plausible Latin-1 text, the
// text as GBK in UTF-8; nothing otherwise (the caller keeps the Latin-1 reading). An
// incomplete character at the very end (a fixed-width ID3v1 field cut a GBK text in the
// middle of a character) is dropped.
std::optional<std::string> DecodeGbkDeclaredLatin1(std::string_view latin1Bytes);

// Plain GBK (or GB 18030) bytes to UTF-8; nothing when they are not valid GBK, hold a
// zero byte, or decode to private-use characters (GB 18030's user-defined areas, which
// no real text uses).
std::optional<std::string> DecodeGbk(std::string_view bytes);

// True when `bytes` read as Latin-1 look like text that a person wrote (see above).
// ASCII text is plausible.
bool IsPlausibleLatin1(std::string_view bytes);

// The Latin-1 reading of `bytes` in UTF-8. Bytes 0x80..0x9F, control codes in Latin-1,
// are read as Windows-1252 punctuation ("’", "…", "€"), which is what taggers that
// declare Latin-1 put there; the five bytes that Windows-1252 leaves undefined are dropped.
std::string DecodeLatin1(std::string_view bytes);

// The UTF-8 text of each field of one tag whose fields are declared Latin-1 (or declare
// nothing and are 8-bit). Per field: ASCII stays; valid UTF-8 (written by a tagger that
// did not say so) is UTF-8; GBK as DecodeGbkDeclaredLatin1 decides; otherwise Latin-1.
// When any field is GBK, every field that decodes as GBK is GBK.
std::vector<std::string> DecodeLatin1DeclaredTag(std::span<const std::string> fields);

}  // namespace catalog
