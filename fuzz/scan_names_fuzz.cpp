// Fuzzes the names the scan takes from bytes without a trusted encoding: NamesFromPath
// and ReadableName over a path, and the decoding of 8-bit tag texts (GBK, Latin-1,
// UTF-8 declared Latin-1). Properties: every result is valid UTF-8 (the tag decoders
// keep a zero byte of their input, which TagLib's texts never hold, as it is); names hold
// no control characters; a path whose file name has any readable character gives a title;
// DecodeLatin1DeclaredTag keeps ASCII fields and valid UTF-8 fields of a tag that is not
// GBK as they are; DecodeGbkDeclaredLatin1 only answers for text that is not plausible
// Latin-1.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <vector>

#include "catalog/scan/legacy_text.h"
#include "catalog/scan/name_fallback.h"
#include "catalog/text/utf8.h"
#include "fuzz_support.h"

namespace {

void CheckClean(const std::string& text) {
  FUZZ_CHECK(catalog::IsValidUtf8(text));
  FUZZ_CHECK(catalog::WithoutControlCharacters(text) == text);
}

bool IsAscii(const std::string& text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  const std::string path = provider.ConsumeRandomLengthString(300);
  const catalog::PathNames names = catalog::NamesFromPath(path);
  CheckClean(names.artist);
  CheckClean(names.title);
  CheckClean(names.album);
  FUZZ_CHECK(names.trackNumber >= 0 && names.trackNumber <= 999);
  if (!path.empty() && path.back() != '/') FUZZ_CHECK(!names.title.empty());
  CheckClean(catalog::ReadableName(path));

  std::vector<std::string> fields;
  while (provider.remaining_bytes() > 0 && fields.size() < 4)
    fields.push_back(provider.ConsumeRandomLengthString(80));
  const std::vector<std::string> decoded = catalog::DecodeLatin1DeclaredTag(fields);
  FUZZ_CHECK(decoded.size() == fields.size());
  bool anyGbk = false;
  for (const std::string& field : fields) {
    const std::optional<std::string> gbk = catalog::DecodeGbkDeclaredLatin1(field);
    if (gbk) {
      FUZZ_CHECK(!catalog::IsPlausibleLatin1(field));
      FUZZ_CHECK(catalog::IsValidUtf8(*gbk));
      anyGbk = anyGbk || !catalog::IsValidUtf8(field);
    }
    FUZZ_CHECK(catalog::IsValidUtf8(vorel::fuzz::WithoutZeros(catalog::DecodeLatin1(field))));
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    FUZZ_CHECK(catalog::IsValidUtf8(vorel::fuzz::WithoutZeros(decoded[i])));
    if (IsAscii(fields[i])) FUZZ_CHECK(decoded[i] == fields[i]);
    if (!anyGbk && catalog::IsValidUtf8(fields[i])) FUZZ_CHECK(decoded[i] == fields[i]);
  }
  return 0;
}
