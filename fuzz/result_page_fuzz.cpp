// The service's result page against the program's reading of it: whatever names the
// songs have (markup, the page's own markers, " - ", line breaks, bytes that are not
// UTF-8), the program reads one row per song, each with its singer, song and links as
// the service meant them.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <vector>

#include "catalog/routes/result_page.h"
#include "catalog/text/utf8.h"
#include "fuzz_support.h"
#include "search/search_results_page.h"
#include "text/utf8_literal.h"

namespace {

// What a name could hold to break the page: its markers, parts of them, and more.
const char* const kMoreMarkup[] = {" -", "- ", "\n", "&amp;", "<", "\"", "张学友", "夜曲", "\xff"};

// A name made of fuzzed bytes and pieces that could break the page.
std::string MakeName(FuzzedDataProvider& provider) {
  std::string name;
  const int pieces = provider.ConsumeIntegralInRange(0, 6);
  for (int i = 0; i < pieces; ++i) {
    const int kind = provider.ConsumeIntegralInRange(0, 2);
    if (kind == 0) {
      const auto& markers = vorel::fuzz::kResultPageMarkers;
      name += markers[provider.ConsumeIntegralInRange<std::size_t>(0, std::size(markers) - 1)];
    } else if (kind == 1) {
      name += kMoreMarkup[provider.ConsumeIntegralInRange<std::size_t>(0, std::size(kMoreMarkup) - 1)];
    } else {
      name += provider.ConsumeRandomLengthString(8);
    }
  }
  return name;
}

// What the name cell should hold for `name`, worked out from the cell's documented rule
// on its own, naively: ill-formed UTF-8 repaired, control characters dropped (tabs and
// line breaks become blanks), each " - " written " \u2013 ", a singer's closing " -"
// written " \u2013", and the quality cell's opening marker written with "\uFF1C".
std::string ExpectedCell(const std::string& name, bool singer) {
  const std::string valid = catalog::MakeValidUtf8(name);
  std::string text;
  for (std::size_t i = 0; i < valid.size();) {
    const auto lead = static_cast<unsigned char>(valid[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    const std::string character = valid.substr(i, length);
    i += length;
    if (character == "\t" || character == "\n" || character == "\r") {
      text += ' ';
    } else if ((length == 1 && (lead < 0x20 || lead == 0x7F)) ||
               (length == 2 && lead == 0xC2 && static_cast<unsigned char>(character[1]) < 0xA0)) {
      continue;
    } else {
      text += character;
    }
  }
  const auto replaceEach = [&text](const std::string& from, const std::string& to) {
    for (std::size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), to);
  };
  replaceEach(" - ", " \u2013 ");
  if (singer && text.size() >= 2 && text.substr(text.size() - 2) == " -")
    text.replace(text.size() - 1, 1, "\u2013");
  replaceEach("<td class=\"song-bitrate\">", "\uFF1Ctd class=\"song-bitrate\">");
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  catalog::ResultPage page;
  page.keyword = MakeName(provider);
  const int rows = provider.ConsumeIntegralInRange(1, 3);
  for (int i = 0; i < rows; ++i) {
    catalog::ResultRow row{MakeName(provider), MakeName(provider), {}};
    if (row.name.empty()) row.name = "x";  // a song always has a title
    const int links = provider.ConsumeIntegralInRange(1, 3);
    for (int k = 0; k < links; ++k) {
      row.links.push_back(
          {"https://localhost:8443/song/" + std::to_string(i) + "/" + std::to_string(k), "standard", "标准"});
    }
    page.rows.push_back(std::move(row));
  }
  const std::string html = catalog::RenderResultPage(page);
  const std::vector<vorel::SongEntry> read = vorel::ParseSearchResults(vorel::FromUtf8(html));
  FUZZ_CHECK(read.size() == page.rows.size());
  for (std::size_t i = 0; i < read.size(); ++i) {
    const catalog::ResultRow& row = page.rows[i];
    FUZZ_CHECK(read[i].singer == vorel::FromUtf8(ExpectedCell(row.singer, true)));
    FUZZ_CHECK(read[i].songName == vorel::FromUtf8(ExpectedCell(row.name, false)));
    const vorel::Text links[] = {read[i].standardUrl, read[i].highUrl, read[i].losslessUrl};
    for (std::size_t k = 0; k < 3; ++k) {
      FUZZ_CHECK(links[k] == (k < row.links.size() ? vorel::FromUtf8(row.links[k].url) : vorel::Text()));
    }
  }
  return 0;
}
