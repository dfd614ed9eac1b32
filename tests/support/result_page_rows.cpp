/*
 * Scrape cuts a result page into rows. It takes every text between the song-name markers and every
 * text between the bitrate markers, pairs them by index, and pulls each href out of the paired
 * bitrate cell. RowsOf fetches a target with the client that ClientFor builds, then scrapes the
 * body. Scrape reports unequal counts as a failed expectation, and it pairs only as many rows as
 * both lists hold.
 */
#include "support/result_page_rows.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string_view>

namespace vorel::test {
namespace {

// kNameRight contains kCellLeft, so a name's closing marker is also the next cell's opening one;
// the two Between passes scan the page separately, so sharing those bytes loses no cell.
constexpr std::string_view kNameLeft = "<td width=70% class=\"song-name\">";
constexpr std::string_view kNameRight = "</td><td class=\"song-bitrate\">";
constexpr std::string_view kCellLeft = "<td class=\"song-bitrate\">";
// A quality cell ends only where its row closes and the next one opens, so one cell's text can
// hold several links.
constexpr std::string_view kCellRight = "</a></td></tr><tr>";
constexpr std::string_view kLinkLeft = "<a href=\"";
constexpr std::string_view kLinkRight = "\" class=\"";

// Every text between `left` and the next `right`, scanning on after each `right`.
std::vector<std::string> Between(const std::string& text, std::string_view left, std::string_view right) {
  std::vector<std::string> found;
  std::size_t position = 0;
  for (;;) {
    const std::size_t start = text.find(left, position);
    if (start == std::string::npos) break;
    // The search for `right` starts after `left`. When no `right` follows, the scan stops and the
    // unclosed text is dropped. For example, two `<a href="x" class="` runs give {"x", ...}.
    const std::size_t end = text.find(right, start + left.size());
    if (end == std::string::npos) break;
    found.push_back(text.substr(start + left.size(), end - start - left.size()));
    // The scan resumes after `right`, so text inside a match is never found again as a new `left`.
    position = end + right.size();
  }
  return found;
}

}  // namespace

std::vector<Row> Scrape(const std::string& page) {
  const auto names = Between(page, kNameLeft, kNameRight);
  const auto cells = Between(page, kCellLeft, kCellRight);
  EXPECT_EQ(names.size(), cells.size()) << page;
  std::vector<Row> rows;
  // Both bounds are checked, so a count mismatch, already reported above, never indexes past the
  // shorter list.
  for (std::size_t i = 0; i < names.size() && i < cells.size(); ++i) {
    rows.push_back({names[i], Between(cells[i], kLinkLeft, kLinkRight)});
  }
  return rows;
}

std::vector<std::string> NameTexts(const std::vector<Row>& rows) {
  std::vector<std::string> names;
  for (const Row& row : rows) names.push_back(row.nameText);
  return names;
}

std::unique_ptr<httplib::SSLClient> ClientFor(const CatalogServer& server) {
  auto client = std::make_unique<httplib::SSLClient>("localhost", server.port());
  client->set_ca_cert_path(server.caFile().c_str());
  client->enable_server_certificate_verification(true);
  client->set_url_encode(false);  // targets go out exactly as written
  client->set_follow_location(false);
  // A made quality answers once its length is known, which takes a while on a busy machine.
  client->set_read_timeout(std::chrono::seconds(60));
  return client;
}

std::vector<Row> RowsOf(httplib::SSLClient& client, const std::string& target) {
  auto res = client.Get(target.c_str());
  EXPECT_TRUE(res) << target;
  // With no response there is nothing to scrape; the caller gets zero rows.
  if (!res) return {};
  EXPECT_EQ(res->status, 200) << target;
  return Scrape(res->body);
}

std::string ReadFileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  // A file that cannot be opened yields an empty string, because the stream iterator then starts
  // at its end.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace vorel::test
