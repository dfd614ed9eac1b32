// Texts in the encodings that old taggers, file systems and cue sheets use, made by
// glibc's iconv for tests.
#pragma once

#include <string>

namespace vorel::test {

// `utf8` in `encoding` ("GBK", "ISO-8859-1", "UTF-16LE"...); empty when iconv cannot.
std::string EncodeText(const char* encoding, const std::string& utf8);

}  // namespace vorel::test
