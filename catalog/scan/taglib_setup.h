// The process-wide TagLib settings that reading tags relies on, made once.
//
// TagLib keeps these settings for the whole process, so they affect every other user of
// TagLib in it too:
//  - its debug messages (printed to stderr for every odd byte of a damaged file) are
//    dropped: a scan reports what it skips through its own warnings;
//  - RIFF INFO texts (WAV files) are handed over byte for byte, one character per byte,
//    instead of being decoded as UTF-8 (which turns any other bytes into an empty text),
//    so that the reader can tell UTF-8, GBK and Latin-1 apart itself. Writing INFO texts
//    is unchanged (UTF-8).
#pragma once

namespace catalog {

// Makes the settings above; cheap after the first call, safe from any thread.
void PrepareTagLib();

}  // namespace catalog
