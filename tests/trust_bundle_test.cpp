// scripts/trust-bundle.sh: the trust of a program on another machine than the service
// (README), the system's certificates and the service's authority in one SSL_CERT_FILE,
// as the program's download client and its media service read it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/http/http_read_file.h"
#include "platform/mci/mci_send_string.h"
#include "support/catalog_server.h"
#include "support/local_http_server.h"
#include "support/temp_dir.h"
#include "support/test_tls.h"

namespace {

using vorel::test::LocalHttpServer;

// The test reads this system store whole and compares it against the start of the bundle, so the
// file must exist and be non-empty on the machine that runs the test.
const char kSystemStore[] = "/etc/ssl/certs/ca-certificates.crt";

// Reads a file whole, in binary so every byte stays exact; a missing file yields an empty string
// rather than an error, which is why callers assert non-empty.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Builds a bundle with the script and checks its layout, then serves the sample song over TLS
// under each trust file; the download client and the media service must both accept the server
// only when the bundle is the trust file.
TEST(TrustBundle, HoldsTheSystemStoreAndTheServiceAuthority) {
  vorel::test::TestTls tls;
  ASSERT_TRUE(tls.ok()) << tls.log();
  vorel::test::TempDir dir("vorel-bundle");
  ASSERT_FALSE(dir.path().empty());
  const std::string bundle = dir.path() + "/trust-bundle.pem";
  // Each path is single-quoted so a directory with spaces stays one argument; the script takes the
  // output file first and the authority's file second.
  const std::string command =
      "bash '" VOREL_SOURCE_DIR "/scripts/trust-bundle.sh' '" + bundle + "' '" + tls.caFile() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);

  const std::string system = ReadFile(kSystemStore);
  ASSERT_FALSE(system.empty());
  const std::string text = ReadFile(bundle);
  // compare(0, system.size(), system) is zero only when the bundle starts with every byte of the
  // system store, so a truncated or reordered copy fails here.
  EXPECT_EQ(text.compare(0, system.size(), system), 0) << "the system's certificates come first, whole";
  // Searching from system.size() requires the authority's text to come after the system part, not
  // inside it.
  EXPECT_NE(text.find(ReadFile(tls.caFile()), system.size()), std::string::npos);

  const std::string song = ReadFile(vorel::test::SampleMusicDir() + "/李娜娜 - 雪花.mp3");
  ASSERT_FALSE(song.empty());
  LocalHttpServer server(LocalHttpServer::Tls{tls.server().certFile, tls.server().keyFile});
  ASSERT_TRUE(server.running());
  server.Handle("/song.mp3", [&song](const vorel::test::ReceivedRequest&) {
    vorel::test::Reply reply;
    reply.headerLines = {"Content-Type: audio/mpeg"};
    reply.body = song;
    return reply;
  });
  // The URL names the host as localhost, so verification checks a host name rather than an
  // address.
  const std::string url = server.url("/song.mp3", "localhost");
  struct Case {
    const char* what;
    std::string trustFile;
    bool trusted;
  };
  // The refusal first: a server reached with trust may resume its TLS session unchecked.
  const Case cases[] = {
      {"the system store alone", kSystemStore, false},
      {"the bundle", bundle, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    vorel::test::ScopedTrustFile trust(c.trustFile);
    std::string saved;
    // The sink appends each piece and returns true to keep reading; comparing the saved copy with
    // the song shows that an untrusted download never delivers the whole song.
    const auto download = vorel::platform::HttpReadFile(url, [&saved](std::string_view piece) {
      saved.append(piece);
      return true;
    });
    EXPECT_EQ(download.complete, c.trusted) << download.error;
    EXPECT_EQ(saved == song, c.trusted);
    // Each case opens under its own alias, so the second open cannot meet an alias the first one
    // left behind.
    const std::string alias = c.trusted ? "trusted" : "untrusted";
    // A zero return means the media service opened the URL itself, showing that the same trust
    // file reaches its reader too.
    const int opened =
        vorel::platform::MciSendString("open \"" + url + "\" type MPEGVideo alias " + alias, nullptr, 0);
    EXPECT_EQ(opened == 0, c.trusted) << opened;
    // Close is sent in every case and its result is ignored; in the refused case the alias was
    // never opened.
    vorel::platform::MciSendString("close " + alias, nullptr, 0);
  }
}

}  // namespace
