#include "app/download_file_name.h"

#include "platform/codepage/code_page_936.h"
#include "text/text_primitives.h"

namespace vorel {

std::string DownloadFileName(const Text& keyword) {
  // Cleaned after the conversion: in UTF-8 every byte below 0x80 is a character of its
  // own, while in code page 936 a byte of 0x80 or above may be a whole character (0x80
  // is the euro sign, 0xFF a private-use character) rather than the lead of a pair.
  std::string name = platform::Cp936ToUtf8(ConcatText(keyword, ".mp3"));
  for (char& c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '/' || byte < 0x20 || byte == 0x7F) c = '_';
  }
  return name;
}

}  // namespace vorel
