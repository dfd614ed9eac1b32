// The rows of the search service's result page, cut out with the markers the program
// uses, and a client for the service's own requests.
#pragma once

#include <httplib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/catalog_server.h"

namespace vorel::test {

struct Row {
  std::string nameText;            // "SINGER - SONG" as the page has it
  std::vector<std::string> links;  // in page order
};

// The rows of `page`; a failed expectation when name and quality cells do not pair up.
std::vector<Row> Scrape(const std::string& page);

std::vector<std::string> NameTexts(const std::vector<Row>& rows);

// An HTTPS client of `server` that trusts its authority, sends targets exactly as written,
// does not follow redirects and waits up to a minute for an answer.
std::unique_ptr<httplib::SSLClient> ClientFor(const CatalogServer& server);

// The rows that `target` ("/?kw=...") lists; a failed expectation unless it answers 200.
std::vector<Row> RowsOf(httplib::SSLClient& client, const std::string& target);

// Every byte of `file`.
std::string ReadFileBytes(const std::filesystem::path& file);

}  // namespace vorel::test
