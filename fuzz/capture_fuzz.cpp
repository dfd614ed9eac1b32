// Fuzzes CaptureAllBetween against a naive reading of its rule over arbitrary texts and
// markers: byte by byte, the leftmost place where the left marker stands, then the
// shortest stretch after it that the right marker ends, as a lazy pattern would match.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>

#include "fuzz_support.h"
#include "text/capture_all_between.h"

namespace {

using vorel::Text;

// Whether `marker` stands in `text` at `at`, compared byte by byte.
bool StandsAt(const std::string& text, std::size_t at, const std::string& marker) {
  if (at + marker.size() > text.size()) return false;
  for (std::size_t i = 0; i < marker.size(); ++i) {
    if (text[at + i] != marker[i]) return false;
  }
  return true;
}

// Every match of left + "(.*?)" + right in turn, tried at each place from where the last
// one ended: a match starts where the left marker stands and ends at the first place,
// from the end of the left marker on, where the right marker stands. No match from some
// place on ends the search.
Text ReferenceCapture(const std::string& text, const std::string& left, const std::string& right,
                      std::vector<std::string>& pieces) {
  if (text.empty() || (left.empty() && right.empty())) return {};
  Text result;
  std::size_t from = 0;
  while (from <= text.size()) {
    bool matched = false;
    for (std::size_t start = from; start <= text.size() && !matched; ++start) {
      if (!StandsAt(text, start, left)) continue;
      for (std::size_t end = start + left.size(); end <= text.size(); ++end) {
        if (!StandsAt(text, end, right)) continue;
        pieces.push_back(text.substr(start + left.size(), end - start - left.size()));
        result += pieces.back() + "\r\n";
        from = end + right.size();
        matched = true;
        break;
      }
      // A left marker without a right marker after it: no later one has one either.
      if (!matched) return result;
    }
    if (!matched) break;
  }
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  const Text left = vorel::fuzz::WithoutZeros(provider.ConsumeRandomLengthString(12));
  const Text right = vorel::fuzz::WithoutZeros(provider.ConsumeRandomLengthString(12));
  const Text text = vorel::fuzz::WithoutZeros(provider.ConsumeRemainingBytesAsString());

  std::vector<std::string> pieces;
  const Text captured = vorel::CaptureAllBetween(text, left, right);
  FUZZ_CHECK(captured == ReferenceCapture(text, left, right, pieces));
  if (left.empty() && right.empty()) FUZZ_CHECK(captured.empty());
  for (const std::string& piece : pieces) {
    // The nearest right marker ends a piece, so none lies inside it.
    if (!right.empty()) FUZZ_CHECK(piece.find(right) == std::string::npos);
    FUZZ_CHECK(vorel::fuzz::IsSubstring(text, piece));
  }
  return 0;
}
