// Trust without setup: with no SSL_CERT_FILE, the host authority's certificate file is
// trusted for its one host and port, beside the system's store, by the HTTP client and
// by GStreamer's HTTPS source alike; a certificate of that authority for any other host
// (another name, another port, a redirect's target) is refused, and SSL_CERT_FILE, when
// set, decides alone. Real TLS servers on 127.0.0.1, real curl and GStreamer.
#include "platform/base/host_authority.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "platform/http/curl_client.h"
#include "platform/mci/gst_playback.h"
#include "support/catalog_server.h"
#include "support/local_http_server.h"
#include "support/result_page_rows.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/test_tls.h"

namespace vorel::platform {
namespace {

namespace fs = std::filesystem;

enum class TrustFile { kNone, kTestAuthority, kSystemBundle };

struct Case {
  const char* name;
  const char* ruleHost;  // "PORT" stands for the server's port; "" no rule
  const char* urlHost;   // the host the request names
  const char* path;      // /song.mp3, or /hop which redirects to 127.0.0.1
  TrustFile sslCertFile;
  bool accepted;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

const Case kCases[] = {
    {"built_in_host", "localhost:PORT", "localhost", "/song.mp3", TrustFile::kNone, true},
    {"host_letter_case", "LocalHost:PORT", "localhost", "/song.mp3", TrustFile::kNone, true},
    {"another_host_name", "localhost:PORT", "127.0.0.1", "/song.mp3", TrustFile::kNone, false},
    {"another_port", "localhost:1", "localhost", "/song.mp3", TrustFile::kNone, false},
    {"redirect_to_another_host", "localhost:PORT", "localhost", "/hop", TrustFile::kNone, false},
    {"no_rule", "", "localhost", "/song.mp3", TrustFile::kNone, false},
    {"ssl_cert_file_decides_alone", "localhost:PORT", "localhost", "/song.mp3", TrustFile::kSystemBundle,
     false},
    {"ssl_cert_file_for_every_host", "localhost:PORT", "127.0.0.1", "/song.mp3", TrustFile::kTestAuthority,
     true},
};

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  if (const auto at = text.find(from); at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

class HostAuthority : public ::testing::TestWithParam<Case> {
 protected:
  void TearDown() override { SetHostAuthority("", ""); }
};

TEST_P(HostAuthority, TrustsTheAuthorityForItsHostAlone) {
  const Case& c = GetParam();
  test::TestTls tls;
  ASSERT_TRUE(tls.ok()) << tls.log();
  test::LocalHttpServer server(test::LocalHttpServer::Tls{tls.server().certFile, tls.server().keyFile});
  ASSERT_TRUE(server.running());
  const std::string song = test::ReadFileBytes(test::SampleMusicDir() + "/李娜娜 - 雪花.mp3");
  ASSERT_FALSE(song.empty());
  server.Handle("/song.mp3", [&song](const test::ReceivedRequest&) {
    test::Reply reply;
    reply.headerLines = {"Content-Type: audio/mpeg"};
    reply.body = song;
    return reply;
  });
  const std::string elsewhere = server.url("/song.mp3", "127.0.0.1");
  server.Handle("/hop", [&elsewhere](const test::ReceivedRequest&) {
    test::Reply reply;
    reply.status = 302;
    reply.reason = "Found";
    reply.headerLines = {"Location: " + elsewhere};
    return reply;
  });

  const std::optional<std::string> trustFile =
      c.sslCertFile == TrustFile::kTestAuthority ? std::optional(tls.caFile())
      : c.sslCertFile == TrustFile::kSystemBundle
          ? std::optional<std::string>("/etc/ssl/certs/ca-certificates.crt")
          : std::nullopt;
  const test::ScopedEnv environment("SSL_CERT_FILE", trustFile);
  // The rule names the file before it exists: it is read when a certificate is checked.
  test::TempDir state("host-authority");
  const std::string caFile = state.path() + "/ca.pem";
  SetHostAuthority(Replaced(c.ruleHost, "PORT", std::to_string(server.port())), *c.ruleHost ? caFile : "");
  fs::copy_file(tls.caFile(), caFile);
  const std::string url = server.url(c.path, c.urlHost);

  HttpRequest request;
  request.url = url;
  const HttpResult fetched = CurlClient().Perform(request);
  if (c.accepted) {
    EXPECT_EQ(fetched.failure, HttpFailure::None) << fetched.error;
    EXPECT_EQ(fetched.body, song);
  } else {
    EXPECT_EQ(fetched.failure, HttpFailure::NotSent) << fetched.error;
    EXPECT_TRUE(fetched.body.empty());
  }

  const GstPlayback::OpenResult opened = GstPlayback::Open(url);
  if (c.accepted) {
    EXPECT_TRUE(opened.playback) << opened.status.detail;
  } else {
    EXPECT_FALSE(opened.playback);
    EXPECT_EQ(opened.status.error, PlaybackError::kNotFound) << opened.status.detail;
  }
}

INSTANTIATE_TEST_SUITE_P(Trust, HostAuthority, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vorel::platform
