// The local search service on its sample library, run as its own process and asked over
// real HTTPS: the result page as the program scrapes it, paging, site folders, song links
// and media, bad requests and the access log.
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/bio.h>
#include <openssl/ssl.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/catalog_server.h"
#include "support/result_page_rows.h"
#include "support/wait_until.h"

namespace vorel::test {
namespace {

namespace fs = std::filesystem;

// Checks the sample-library search service through an httplib TLS client, and through raw OpenSSL
// connections where header bytes as sent or malformed requests matter. RowsOf and Scrape turn a
// result page into rows of a song name and quality links, which the tests follow from search to
// song link, redirect and media bytes. RawExchange reads until the service closes, so raw requests
// either send Connection: close or are requests the service refuses. Each test builds its own
// service, so access logs start empty.
int PortOf(const CatalogServer& server) { return server.port(); }

// Sends `request` over a fresh TLS connection and returns every byte of the answer until
// the service closes the connection; cpp-httplib's client decodes header values, this
// shows them as sent.
std::string RawExchange(const CatalogServer& server, const std::string& request) {
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
  SSL_CTX_load_verify_locations(ctx.get(), server.caFile().c_str(), nullptr);
  SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
  std::unique_ptr<BIO, decltype(&BIO_free_all)> bio(BIO_new_ssl_connect(ctx.get()), BIO_free_all);
  SSL* ssl = nullptr;
  BIO_get_ssl(bio.get(), &ssl);
  // SNI and the expected certificate name are set separately; without SSL_set1_host, the peer
  // check would accept any name the CA signed.
  SSL_set_tlsext_host_name(ssl, "localhost");
  SSL_set1_host(ssl, "localhost");
  BIO_set_conn_hostname(bio.get(), ("127.0.0.1:" + std::to_string(PortOf(server))).c_str());
  // BIO_do_connect does both the TCP connect and the TLS handshake. A failure there, or a short
  // write, returns an empty string, which fails the callers' prefix checks.
  if (BIO_do_connect(bio.get()) != 1 ||
      BIO_write(bio.get(), request.data(), static_cast<int>(request.size())) !=
          static_cast<int>(request.size())) {
    return "";
  }
  std::string answer;
  char buffer[4096];
  int got;
  // Reads until the peer closes or an error occurs, so a kept-alive connection would leave this
  // loop waiting.
  while ((got = BIO_read(bio.get(), buffer, sizeof buffer)) > 0)
    answer.append(buffer, static_cast<std::size_t>(got));
  return answer;
}

// The value of header `name` in the head of a raw answer, as sent.
std::string RawHeader(const std::string& answer, const std::string& name) {
  // The search starts at the \r\n ending the previous line, so the status line is never matched,
  // and names must match in case. The +4 skips "\r\n" and ": "; for Location, the value begins 12
  // bytes after start. A value with no \r\n after it runs to the end of the answer.
  const std::size_t start = answer.find("\r\n" + name + ": ");
  if (start == std::string::npos) return "";
  const std::size_t value = start + name.size() + 4;
  return answer.substr(value, answer.find("\r\n", value) - value);
}

// server_ is a plain member, so each test starts its own service process.
class CatalogTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.running());
    client_ = ClientFor(server_);
  }

  // GET of a target; the response, or a failed test when nothing came back.
  httplib::Result Get(const std::string& target, const httplib::Headers& headers = {}) {
    return client_->Get(target.c_str(), headers);
  }

  // Lets tests call the shared helper with this fixture's client.
  std::vector<Row> RowsOf(const std::string& target) { return vorel::test::RowsOf(*client_, target); }

  CatalogServer server_;
  std::unique_ptr<httplib::SSLClient> client_;
};

TEST_F(CatalogTest, ResultPageHasTheScrapedShape) {
  auto res = Get("/?kw=%E7%99%BE%E8%8A%B1%E9%A6%99&lx=kuwo");  // 百花香
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8");
  // Inert in a browser, whatever a tag holds.
  EXPECT_EQ(res->get_header_value("Content-Security-Policy"), "default-src 'none'; style-src 'unsafe-inline'");
  EXPECT_EQ(res->get_header_value("X-Content-Type-Options"), "nosniff");
  // A charset declaration only counts within the first 1024 bytes of an HTML page. 22 is the
  // length of the meta tag, so its end must fall inside that limit.
  const std::size_t meta = res->body.find("<meta charset=\"utf-8\">");
  ASSERT_NE(meta, std::string::npos);
  EXPECT_LT(meta + 22, 1024u);

  const auto rows = Scrape(res->body);
  ASSERT_EQ(rows.size(), 1u) << res->body;
  EXPECT_EQ(rows[0].nameText, "林小雨 - 百花香");
  const std::string base = server_.baseUrl() + "/song/";
  ASSERT_EQ(rows[0].links.size(), 3u);
  const char* qualities[] = {"/standard", "/high", "/lossless"};
  for (std::size_t i = 0; i < 3; ++i) {
    // rfind(base, 0) == 0 tests that the link starts with base.
    EXPECT_EQ(rows[0].links[i].rfind(base, 0), 0u) << rows[0].links[i];
    EXPECT_TRUE(rows[0].links[i].ends_with(qualities[i])) << rows[0].links[i];
  }
  // The row is written in one piece, labels in quality order, closed by the next row.
  EXPECT_NE(
      res->body.find("<tr><td width=70% class=\"song-name\">林小雨 - 百花香</td><td class=\"song-bitrate\">"
                     "<a href=\"" +
                     rows[0].links[0] +
                     "\" class=\"standard\">标准</a>"
                     "<a href=\"" +
                     rows[0].links[1] +
                     "\" class=\"high\">高品</a>"
                     "<a href=\"" +
                     rows[0].links[2] + "\" class=\"lossless\">无损</a></td></tr><tr>"),
      std::string::npos)
      << res->body;
}

TEST_F(CatalogTest, LinksUseTheRequestHostOnlyWhenItIsAPlainHostName) {
  struct Case {
    const char* host;
    std::string linkStart;
  } cases[] = {
      {"127.0.0.1:4321", "https://127.0.0.1:4321/song/"},
      {"evil\"><script>", server_.baseUrl() + "/song/"},
  };
  // A plain host:port from the request is used in links as given. A Host holding quotes and tags
  // is not used for links, and it must appear nowhere in the page.
  for (const Case& c : cases) {
    auto res = Get("/?kw=%E7%99%BE%E8%8A%B1%E9%A6%99", {{"Host", c.host}});
    ASSERT_TRUE(res) << c.host;
    const auto rows = Scrape(res->body);
    ASSERT_EQ(rows.size(), 1u) << c.host;
    for (const std::string& link : rows[0].links) EXPECT_EQ(link.rfind(c.linkStart, 0), 0u) << link;
    EXPECT_EQ(res->body.find("<script>"), std::string::npos);
  }
}

TEST_F(CatalogTest, PagesSplitTheMatchesTenAtATime) {
  const std::string flower = "/?kw=%E8%8A%B1";  // 花: thirteen songs in the main collection
  const auto first = RowsOf(flower + "&lx=kuwo");
  const auto explicitFirst = RowsOf(flower + "&p=0&lx=kuwo");
  const auto second = RowsOf(flower + "&p=1&lx=kuwo");
  const auto beyond = RowsOf(flower + "&p=2&lx=kuwo");
  // A page past the last gives an empty list rather than an error, even far past. A number too
  // large for 64 bits is a 400 in the bad-request test.
  const auto farBeyond = RowsOf(flower + "&p=123456789012&lx=kuwo");
  EXPECT_EQ(first.size(), 10u);
  EXPECT_EQ(NameTexts(explicitFirst), NameTexts(first));
  EXPECT_EQ(second.size(), 3u);
  EXPECT_TRUE(beyond.empty());
  EXPECT_TRUE(farBeyond.empty());
  std::set<std::string> names;
  for (const auto* rows : {&first, &second}) {
    for (const Row& row : *rows) {
      EXPECT_NE(row.nameText.find("花"), std::string::npos) << row.nameText;
      names.insert(row.nameText);
    }
  }
  // Thirteen distinct names across both pages: no row repeats and none is lost.
  EXPECT_EQ(names.size(), 13u);

  // The empty keyword lists every song of the main collection.
  EXPECT_EQ(RowsOf("/?kw=&lx=kuwo").size(), 10u);
  // Sixteen songs in all: 10 on the first page and 6 on the second.
  EXPECT_EQ(RowsOf("/?kw=&p=1&lx=kuwo").size(), 6u);
}

TEST_F(CatalogTest, SiteKeySelectsItsFolderWhenThereIsOne) {
  struct Case {
    const char* siteKey;
    const char* expected;
  } cases[] = {
      {"&lx=wy", "赵雷 - 百花香"},   {"&lx=kuwo", "林小雨 - 百花香"}, {"&lx=migu", "林小雨 - 百花香"},
      {"", "林小雨 - 百花香"},       {"&lx=..", "林小雨 - 百花香"},   {"&lx=wy%2F..", "林小雨 - 百花香"},
      {"&lx=WY", "林小雨 - 百花香"},
  };
  // Only wy picks another folder. No key, a key without a folder, "..", "wy/.." and upper-case WY
  // all fall back to the main collection.
  for (const Case& c : cases) {
    const auto rows = RowsOf(std::string("/?kw=%E7%99%BE%E8%8A%B1%E9%A6%99") + c.siteKey);
    ASSERT_EQ(rows.size(), 1u) << c.siteKey;
    EXPECT_EQ(rows[0].nameText, c.expected) << c.siteKey;
  }
}

TEST_F(CatalogTest, SampleLibraryHoldsWhatPlaybackNeeds) {
  const fs::path music = SampleMusicDir();
  const auto threeQualities = RowsOf("/?kw=%E7%99%BE%E8%8A%B1%E9%A6%99&lx=kuwo");
  ASSERT_EQ(threeQualities.size(), 1u);
  EXPECT_EQ(threeQualities[0].links.size(), 3u);
  // fLaC is the marker a FLAC stream starts with.
  EXPECT_EQ(ReadFileBytes(music / "林小雨 - 百花香.flac").substr(0, 4), "fLaC");

  // A plain constant-bitrate stream of at least four seconds: no Xing/Info/LAME header
  // in its first frame, only frame headers of the same bitrate.
  const std::string plain = ReadFileBytes(music / "陈静 - 花开.mp3");
  // 64000 bytes, four seconds at 128 kbit/s.
  ASSERT_GT(plain.size(), 4u * 128000 / 8);
  // 0xFF followed by a byte with its top three bits set is the 11-bit MPEG frame sync, so the file
  // starts with a frame and not with an ID3 tag.
  EXPECT_EQ(static_cast<unsigned char>(plain[0]), 0xFF);
  EXPECT_EQ(static_cast<unsigned char>(plain[1]) & 0xE0, 0xE0);
  // 417 bytes is one unpadded 128 kbit/s frame at 44.1 kHz (144 * 128000 / 44100 = 417.96).
  const std::string firstFrame = plain.substr(0, 417);
  for (const char* tag : {"Xing", "Info", "LAME"}) EXPECT_EQ(firstFrame.find(tag), std::string::npos) << tag;
  const auto single = RowsOf("/?kw=%E9%99%88%E9%9D%99");  // 陈静
  ASSERT_EQ(single.size(), 1u);
  // A song with a single file gets a single link.
  EXPECT_EQ(single[0].links.size(), 1u);

  // A large file to play, between 4.5 and 7 MB.
  const auto bigSize = fs::file_size(music / "白云乐队 - 长夜.mp3");
  EXPECT_GT(bigSize, 4'500'000u);
  EXPECT_LT(bigSize, 7'000'000u);
}

TEST_F(CatalogTest, SongLinkRedirectsToMediaServedWithRanges) {
  const auto rows = RowsOf("/?kw=%E7%99%BE%E8%8A%B1%E9%A6%99&lx=kuwo");
  ASSERT_EQ(rows.size(), 1u);
  ASSERT_EQ(rows[0].links.size(), 3u);
  struct Case {
    std::size_t link;
    const char* file;
    const char* type;
  } cases[] = {
      {0, "林小雨 - 百花香.mp3", "audio/mpeg"},
      {1, "林小雨 - 百花香.hq.mp3", "audio/mpeg"},
      {2, "林小雨 - 百花香.flac", "audio/flac"},
  };
  for (const Case& c : cases) {
    // Links are absolute, so only the path after baseUrl is requested.
    const std::string target = rows[0].links[c.link].substr(server_.baseUrl().size());
    // The redirect is not followed; the 302 and its Location are what is checked.
    const std::string redirect = RawExchange(
        server_, "GET " + target + " HTTP/1.1\r\nHost: " + server_.host() + "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(redirect.rfind("HTTP/1.1 302 ", 0), 0u) << redirect;
    const std::string location = RawHeader(redirect, "Location");
    ASSERT_EQ(location.rfind(server_.baseUrl() + "/media/", 0), 0u) << location;
    const std::string mediaTarget = location.substr(server_.baseUrl().size());
    // Only unreserved characters, '/' and '%' may appear, so the Chinese file name must come
    // percent-encoded.
    EXPECT_EQ(
        mediaTarget.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~/%"),
        std::string::npos)
        << "percent-encoded: " << mediaTarget;

    const std::string bytes = ReadFileBytes(fs::path(SampleMusicDir()) / c.file);
    ASSERT_GT(bytes.size(), 100u);
    auto whole = Get(mediaTarget);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->status, 200);
    EXPECT_EQ(whole->get_header_value("Content-Type"), c.type);
    EXPECT_EQ(whole->get_header_value("Content-Length"), std::to_string(bytes.size()));
    EXPECT_TRUE(whole->body == bytes) << c.file;

    auto part = Get(mediaTarget, {{"Range", "bytes=10-19"}});
    ASSERT_TRUE(part);
    EXPECT_EQ(part->status, 206);
    // Content-Range gives the inclusive span and the file size.
    EXPECT_EQ(part->get_header_value("Content-Range"), "bytes 10-19/" + std::to_string(bytes.size()));
    EXPECT_EQ(part->body, bytes.substr(10, 10));
  }
}

TEST_F(CatalogTest, RangesAreBoundedByTheFile) {
  const std::string bytes = ReadFileBytes(fs::path(SampleMusicDir()) / "陈静 - 花开.mp3");
  const std::string size = std::to_string(bytes.size());
  const std::string target = server_.MediaUrl("陈静 - 花开.mp3").substr(server_.baseUrl().size());
  struct Case {
    std::string range;
    int status;
    std::string contentRange;
    std::string body;
  } cases[] = {
      {"bytes=" + std::to_string(bytes.size() - 5) + "-99999999", 206,
       "bytes " + std::to_string(bytes.size() - 5) + "-" + std::to_string(bytes.size() - 1) + "/" + size,
       bytes.substr(bytes.size() - 5)},
      {"bytes=-7", 206,
       "bytes " + std::to_string(bytes.size() - 7) + "-" + std::to_string(bytes.size() - 1) + "/" + size,
       bytes.substr(bytes.size() - 7)},
      {"bytes=1000-", 206, "bytes 1000-" + std::to_string(bytes.size() - 1) + "/" + size, bytes.substr(1000)},
      {"bytes=" + size + "-", 416, "bytes */" + size, ""},
      {"bytes=99999999-99999999", 416, "bytes */" + size, ""},
  };
  for (const Case& c : cases) {
    auto res = Get(target, {{"Range", c.range}});
    ASSERT_TRUE(res) << c.range;
    EXPECT_EQ(res->status, c.status) << c.range;
    EXPECT_EQ(res->get_header_value("Content-Range"), c.contentRange) << c.range;
    // A 416 body is not compared.
    if (c.status == 206) {
      EXPECT_TRUE(res->body == c.body) << c.range;
    }
  }
}

TEST_F(CatalogTest, BadRequestsAreAnsweredAndServingGoesOn) {
  struct Case {
    const char* target;
    int status;
  } cases[] = {
      {"/nope", 404},
      {"/song/99999/standard", 404},
      {"/song/0/best", 404},
      {"/media/nothing.mp3", 404},
      {"/media/..%2F..%2F..%2Fetc%2Fpasswd", 404},
      {"/media/%ZZ", 404},
      {"/?kw=abc&p=abc", 400},
      {"/?kw=abc&p=-1", 400},
      {"/?kw=abc&p=", 400},
      {"/?kw=abc&p=1.5", 400},
      {"/?kw=abc&p=99999999999999999999999", 400},
      {"/?kw=%ZZ", 400},
      {"/?kw=abc%", 400},
      {"/?kw=%E7%99", 400},  // cut-off UTF-8
      {"/?kw=%FF", 400},
  };
  for (const Case& c : cases) {
    auto res = Get(c.target);
    ASSERT_TRUE(res) << c.target;
    EXPECT_EQ(res->status, c.status) << c.target;
    EXPECT_FALSE(res->body.empty()) << c.target;
    // Every refusal is a short, non-empty plain-text body, never a page.
    EXPECT_LT(res->body.size(), 200u) << c.target;
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/plain; charset=utf-8") << c.target;
  }
  // After all the refusals, a normal search still gets its one row.
  EXPECT_EQ(RowsOf("/?kw=%E7%99%BE%E8%8A%B1%E9%A6%99&lx=kuwo").size(), 1u);
}

TEST_F(CatalogTest, AccessLogHasOneLinePerRequest) {
  // Three requests, answered 200, 404 and 400.
  const std::string targets[] = {"/?kw=%E8%8A%B1&p=1&lx=kuwo", "/nope", "/?kw=&p=x"};
  for (const std::string& target : targets) ASSERT_TRUE(Get(target));
  // Control bytes in a target are malformed HTTP (400); the line that came is still logged,
  // with them shown escaped, so that a line stays one line.
  const std::string answer =
      RawExchange(server_, "GET /nope\x1b[2J\x7f HTTP/1.1\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(answer.rfind("HTTP/1.1 400 ", 0), 0u) << answer;
  // Each line holds the method, the target as received and the status. \x1b shows as %1B and \x7f
  // as %7F, while the printable [2J stays as it is.
  const std::vector<std::string> expected = {"GET /?kw=%E8%8A%B1&p=1&lx=kuwo 200", "GET /nope 404",
                                             "GET /?kw=&p=x 400", "GET /nope%1B[2J%7F 400"};
  // Waits for four lines, then requires exactly these in order, so no request may add a second
  // line.
  EXPECT_TRUE(WaitUntil([&] { return server_.accessLog().size() >= expected.size(); }));
  EXPECT_EQ(server_.accessLog(), expected);
}

}  // namespace
}  // namespace vorel::test
