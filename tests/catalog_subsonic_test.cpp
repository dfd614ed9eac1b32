// The Subsonic API of vorel-catalog, run as its own process and asked over real HTTPS:
// every XML answer valid against the Subsonic 1.16.1 schema (with the OpenSubsonic
// attributes of the response taken away by name) and the same content in JSON; names
// with and without ".view", GET and form POST; logins by password and token, no user
// yet, wrong logins, secrets kept out of the access log; search3 with our folding and
// its pages; stream choosing the quality with exact lengths and ranges; download.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "catalog/tiers/mp3_frames.h"
#include "support/audio_fixture.h"
#include "support/catalog_server.h"
#include "support/loopback_client.h"
#include "support/result_page_rows.h"
#include "support/run_tool.h"
#include "support/subsonic_answers.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace vorel::test {
namespace {

namespace fs = std::filesystem;

// Starts one catalog service for the whole suite over a temporary library of four generated
// recordings, then checks its Subsonic endpoints through a TLS client made new for each test.
// SetUpTestSuite writes the files, starts the service on them and adds the one user whose name and
// password the auth string below carries. Each test then asks over HTTPS and compares XML, JSON,
// headers or bytes. SongsByTitle and SongId find ids through an empty search3, so every test that
// needs an id relies on search3 working. The login tests start their own services, with no user or
// another password.
constexpr const char* kUser = "alice";
constexpr const char* kPassword = "open sesame";
// Password login with the space percent-encoded, plus the API version the answers are checked to
// carry. Callers append it after a '?' or a '&'.
constexpr const char* kAuth = "u=alice&p=open%20sesame&v=1.16.1&c=test";

// One file to generate: where it goes under the library root, its tags and how it is encoded. A
// bitrateKbps of 0 leaves the recipe's own bit rate, as for the FLAC.
struct Recording {
  const char* path;
  const char* artist;
  const char* title;
  const char* album;
  int track;
  AudioKind kind;
  int bitrateKbps;
  double seconds;
};

// Four songs, so that a page of three leaves one for the next. The MP3s at 128 and 320 kbit/s and
// the FLAC give stream its choices, and the FLAC's 3 s is the length the stream test computes
// expected sizes from.
const Recording kCollection[] = {
    {"张学友/吻别.flac", "张学友", "吻别", "吻别", 1, AudioKind::kFlac, 0, 3.0},
    {"Eagles/Hotel California.mp3", "Eagles", "Hotel California", "Hotel California", 5, AudioKind::kMp3, 128,
     2.0},
    {"Björk/Hyperballad.mp3", "Björk", "Hyperballad", "Post", 4, AudioKind::kMp3, 320, 2.0},
    {"Muse/Uprising.mp3", "Muse", "Uprising", "The Resistance", 1, AudioKind::kMp3, 128, 1.0},
};

class Library {
 public:
  // Generates every recording under the temporary directory, creating its artist folder first.
  Library() {
    for (const Recording& recording : kCollection) {
      AudioRecipe recipe;
      recipe.kind = recording.kind;
      recipe.seconds = recording.seconds;
      if (recording.bitrateKbps > 0) recipe.bitrateKbps = recording.bitrateKbps;
      recipe.tags = {recording.artist, recording.title, recording.album, recording.track, 0};
      const fs::path file = fs::path(music_.path()) / recording.path;
      fs::create_directories(file.parent_path());
      // The && skips making any further file after the first failure. made() then reports false,
      // and SetUp fails every test instead of letting it run on a partial library.
      made_ = made_ && MakeAudioFile(file, recipe);
    }
  }
  bool made() const { return made_; }
  std::string path() const { return music_.path(); }
  // The temporary directory is the only library folder, which getMusicFolders lists as its single
  // folder and search3 accepts as musicFolderId 1. The other members are fixed values.
  CatalogOptions Options() const { return {{music_.path()}, {}, 0, "", true}; }

 private:
  // Removed when the Library is destroyed, so it must outlive any service reading it.
  TempDir music_{"vorel-subsonic-music"};
  bool made_ = true;
};

class SubsonicTest : public testing::Test {
 protected:
  // Runs once for all tests. The library is built before the service that reads it, and the user
  // is added before any test logs in.
  static void SetUpTestSuite() {
    library_ = std::make_unique<Library>();
    server_ = std::make_unique<CatalogServer>(library_->Options());
    AddUser(*server_, kUser, kPassword);
  }
  static void TearDownTestSuite() {
    // The service is dropped first, so it stops before its music directory is removed.
    server_.reset();
    library_.reset();
  }
  void SetUp() override {
    ASSERT_TRUE(library_->made());
    ASSERT_TRUE(server_->running());
    // A new client for each test, so no connection state carries from one test to the next.
    client_ = ClientFor(*server_);
  }

  // Fetches target and expects the given status. EXPECT failures let the test go on, and a call
  // with no response yields an empty body.
  std::string Get(const std::string& target, int status = 200) {
    auto res = client_->Get(target);
    EXPECT_TRUE(res) << target;
    if (!res) return {};
    EXPECT_EQ(res->status, status) << target << "\n" << res->body;
    return res->body;
  }
  // Every song's JSON object that an empty search3 lists, by title.
  std::map<std::string, QJsonObject> SongsByTitle() {
    std::map<std::string, QJsonObject> songs;
    // An empty query lists every song, so the map holds all four. If two songs shared a title, the
    // later one would win.
    const QJsonObject answer = JsonResponse(Get(std::string("/rest/search3?") + kAuth + "&f=json&query="));
    for (const auto& song : answer["searchResult3"].toObject()["song"].toArray()) {
      songs[song.toObject()["title"].toString().toStdString()] = song.toObject();
    }
    return songs;
  }
  std::string SongId(const std::string& title) {
    // For an unknown title, operator[] adds an empty object, so the id comes back empty; the first
    // test asserts it is not.
    return SongsByTitle()[title]["id"].toString().toStdString();
  }

  // Shared by every test of the suite and set in SetUpTestSuite.
  static inline std::unique_ptr<Library> library_;
  static inline std::unique_ptr<CatalogServer> server_;
  std::unique_ptr<httplib::SSLClient> client_;
};

TEST_F(SubsonicTest, EveryAnswerValidatesAndSaysTheSameInJson) {
  // The id comes from the service, because the service assigns ids.
  const std::string song = SongId("Hotel California");
  ASSERT_FALSE(song.empty());
  // One call and what both of its forms must say. The Subsonic error codes used are 10, for a
  // missing required parameter, and 70, for data not found. member is the key the JSON response
  // must hold.
  struct Case {
    std::string call;
    std::string status;
    int error;           // 0: none
    std::string member;  // what the answer holds
  } cases[] = {
      {"ping", "ok", 0, ""},
      {"getLicense", "ok", 0, "license"},
      {"getMusicFolders", "ok", 0, "musicFolders"},
      {"getOpenSubsonicExtensions", "ok", 0, "openSubsonicExtensions"},
      {"getSong?id=" + song, "ok", 0, "song"},
      {"search3?query=", "ok", 0, "searchResult3"},
      {"search3?query=%E5%BC%B5%E5%AD%B8%E5%8F%8B", "ok", 0, "searchResult3"},
      {"getSong?id=12345", "failed", 70, "error"},
      {"getSong", "failed", 10, "error"},
      {"search3", "failed", 10, "error"},
      {"stream?id=12345", "failed", 70, "error"},
      {"download", "failed", 10, "error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    // Joins the auth parameters with '&' when the call already has a query, and otherwise starts
    // one. E.g. "ping" gives /rest/ping?u=alice&..., and "getSong?id=7" gives
    // /rest/getSong?id=7&u=alice&....
    const std::string target =
        "/rest/" + c.call + (c.call.find('?') == std::string::npos ? "?" : "&") + kAuth;
    // Error answers still come with HTTP 200; the failure shows only in status and in the error
    // element.
    const std::string xml = Get(target);
    EXPECT_TRUE(ValidatesAgainstSchema(xml)) << xml;
    EXPECT_EQ(XmlAttribute(xml, "subsonic-response", "status"), c.status);
    EXPECT_EQ(XmlAttribute(xml, "subsonic-response", "version"), "1.16.1");
    // The OpenSubsonic attributes type, openSubsonic and serverVersion are checked here one by
    // one.
    EXPECT_EQ(XmlAttribute(xml, "subsonic-response", "type"), "vorel-catalog");
    EXPECT_EQ(XmlAttribute(xml, "subsonic-response", "openSubsonic"), "true");
    EXPECT_FALSE(XmlAttribute(xml, "subsonic-response", "serverVersion").empty());

    // The same target with f=json. The checks mirror the XML ones, but openSubsonic must be a real
    // boolean, not the string "true".
    const QJsonObject json = JsonResponse(Get(target + "&f=json"));
    EXPECT_EQ(json["status"].toString().toStdString(), c.status);
    EXPECT_EQ(json["version"].toString(), "1.16.1");
    EXPECT_EQ(json["type"].toString(), "vorel-catalog");
    EXPECT_TRUE(json["openSubsonic"].isBool() && json["openSubsonic"].toBool());
    // Only the member's presence is checked here; the contents are compared in the other tests.
    if (!c.member.empty()) {
      EXPECT_TRUE(json.contains(QString::fromStdString(c.member))) << c.member;
    }
    // The code is compared in both forms: as a number in JSON and as attribute text in XML.
    if (c.error != 0) {
      EXPECT_EQ(json["error"].toObject()["code"].toInt(), c.error);
      EXPECT_EQ(XmlAttribute(xml, "error", "code"), std::to_string(c.error));
    }
  }
}

TEST_F(SubsonicTest, JsonKeepsListsAsArraysAndValuesTyped) {
  const QJsonObject folders = JsonResponse(Get(std::string("/rest/getMusicFolders?") + kAuth + "&f=json"));
  const QJsonArray list = folders["musicFolders"].toObject()["musicFolder"].toArray();
  ASSERT_EQ(list.size(), 1) << "one folder is still an array";
  // id must be a JSON number, not a string, and the folder is named after the last part of the
  // library directory's path.
  EXPECT_TRUE(list[0].toObject()["id"].isDouble());
  EXPECT_EQ(list[0].toObject()["name"].toString().toStdString(),
            fs::path(library_->path()).filename().string());

  // No auth parameters: this call must answer without a login, unlike the others here.
  const QJsonObject extensions = JsonResponse(Get(std::string("/rest/getOpenSubsonicExtensions?f=json")));
  const QJsonArray extensionList = extensions["openSubsonicExtensions"].toArray();
  // Exactly two extensions, in this order, each at version 1.
  ASSERT_EQ(extensionList.size(), 2);
  EXPECT_EQ(extensionList[0].toObject()["name"].toString(), "formPost");
  EXPECT_EQ(extensionList[0].toObject()["versions"].toArray(), QJsonArray({1}));
  EXPECT_EQ(extensionList[1].toObject()["name"].toString(), "songLyrics");
  EXPECT_EQ(extensionList[1].toObject()["versions"].toArray(), QJsonArray({1}));

  // Hotel California was generated as track 5, 2 s long at 128 kbit/s, so these values come from
  // its tags and length.
  const QJsonObject song = SongsByTitle()["Hotel California"];
  EXPECT_EQ(song["artist"].toString(), "Eagles");
  EXPECT_EQ(song["album"].toString(), "Hotel California");
  EXPECT_EQ(song["track"].toInt(), 5);
  EXPECT_EQ(song["duration"].toInt(), 2);
  EXPECT_EQ(song["suffix"].toString(), "mp3");
  EXPECT_EQ(song["contentType"].toString(), "audio/mpeg");
  // toBool(true) makes a missing isDir fail too; only an explicit false passes.
  EXPECT_FALSE(song["isDir"].toBool(true));
  // The size depends on the encoder, so only its type is checked.
  EXPECT_TRUE(song["size"].isDouble());
  // zzzz matches none of the four songs.
  const QJsonObject none = JsonResponse(Get(std::string("/rest/search3?") + kAuth + "&f=json&query=zzzz"));
  EXPECT_TRUE(none["searchResult3"].toObject()["song"].isArray()) << "an empty list is an empty array";
}

TEST_F(SubsonicTest, NamesWithAndWithoutViewAndFormPostsAnswerAlike) {
  const std::string id = SongId("Uprising");
  const std::string salt = "f00d";
  // Subsonic token login: t is the MD5 hex of the password followed by the salt, so the password
  // itself never travels. 32 hex digits is the length of an MD5.
  const std::string token = Md5Hex(std::string(kPassword) + salt);  // as the client computes it
  ASSERT_EQ(token.size(), 32u);
  const std::string byToken = "u=alice&t=" + token + "&s=" + salt + "&f=json";
  // Each name is tried by GET with token login and by form POST with password login, and both must
  // find the same song.
  for (const std::string name : {"getSong", "getSong.view"}) {
    SCOPED_TRACE(name);
    const QJsonObject byGet = JsonResponse(Get("/rest/" + name + "?id=" + id + "&" + byToken));
    EXPECT_EQ(byGet["song"].toObject()["title"].toString(), "Uprising");
    auto posted = client_->Post("/rest/" + name, "id=" + id + "&" + kAuth + "&f=json",
                                "application/x-www-form-urlencoded");
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->status, 200);
    EXPECT_EQ(JsonResponse(posted->body)["song"].toObject()["title"].toString(), "Uprising") << posted->body;
  }
  // Parameters split between the query and the form.
  auto split = client_->Post("/rest/search3.view?f=json&" + std::string(kAuth), "query=uprising",
                             "application/x-www-form-urlencoded; charset=UTF-8");
  // Auth and f come in the URL and query comes in the body. Finding the one song means both
  // sources are merged, and the charset suffix does not stop the body from being read as a form.
  ASSERT_TRUE(split);
  EXPECT_EQ(JsonResponse(split->body)["searchResult3"].toObject()["song"].toArray().size(), 1) << split->body;

  // A body that is not a form is no parameters.
  auto notForm = client_->Post("/rest/search3?" + std::string(kAuth), "query=uprising", "text/plain");
  // With the body ignored, search3 lacks query and answers code 10.
  ASSERT_TRUE(notForm);
  EXPECT_EQ(XmlAttribute(notForm->body, "error", "code"), "10") << notForm->body;

  // A method other than GET or POST under /rest gets HTTP 405.
  auto put = client_->Put("/rest/ping?" + std::string(kAuth), "", "text/plain");
  ASSERT_TRUE(put);
  EXPECT_EQ(put->status, 405);
  // An unknown call is HTTP 404, yet its body is still a valid Subsonic error with code 70.
  const std::string unknown = Get(std::string("/rest/getNothing?") + kAuth, 404);
  EXPECT_EQ(XmlAttribute(unknown, "error", "code"), "70");
  EXPECT_TRUE(ValidatesAgainstSchema(unknown)) << unknown;
  // The Vorel routes are as they were.
  EXPECT_EQ(client_->Post("/", "", "text/plain")->status, 405);
  EXPECT_EQ(client_->Get("/?kw=Muse")->status, 200);
}

TEST_F(SubsonicTest, Search3FoldsChineseAndPagesThroughEverything) {
  // The percent-encoded query is the one named traditional. The single match has its artist
  // written as 张学友, so search folds the one form onto the other.
  const QJsonObject traditional =
      JsonResponse(Get(std::string("/rest/search3?") + kAuth + "&f=json&query=%E5%BC%B5%E5%AD%B8%E5%8F%8B"));
  const QJsonArray found = traditional["searchResult3"].toObject()["song"].toArray();
  ASSERT_EQ(found.size(), 1);
  EXPECT_EQ(found[0].toObject()["artist"].toString(), QString::fromUtf8("张学友"));

  // An empty query and a query of two double quotes, percent-encoded, must both list everything.
  for (const std::string empty : {"", "%22%22"}) {
    SCOPED_TRACE(empty);
    std::set<std::string> seen;
    // Offsets 0 and 3 with songCount 3: four songs give pages of 3 and 1. The set then shows that
    // no song repeats or goes missing across them.
    for (int offset = 0; offset < 6; offset += 3) {
      const QJsonObject page =
          JsonResponse(Get(std::string("/rest/search3?") + kAuth + "&f=json&query=" + empty +
                           "&songCount=3&songOffset=" + std::to_string(offset)));
      const QJsonArray songs = page["searchResult3"].toObject()["song"].toArray();
      EXPECT_EQ(songs.size(), offset == 0 ? 3 : 1);
      for (const auto& song : songs) seen.insert(song.toObject()["id"].toString().toStdString());
    }
    EXPECT_EQ(seen.size(), std::size(kCollection)) << "every song once";
  }
  // A negative songCount is refused with the generic error code 0 rather than answered with an
  // empty page.
  const std::string refused = Get(std::string("/rest/search3?") + kAuth + "&query=&songCount=-1");
  EXPECT_EQ(XmlAttribute(refused, "error", "code"), "0");
  // Folder 1 is the only folder, so filtering by it still returns all four songs; folder 9 does
  // not exist and gives code 70.
  const QJsonObject inFolder =
      JsonResponse(Get(std::string("/rest/search3?") + kAuth + "&f=json&query=&musicFolderId=1"));
  EXPECT_EQ(inFolder["searchResult3"].toObject()["song"].toArray().size(),
            static_cast<int>(std::size(kCollection)));
  const std::string noFolder = Get(std::string("/rest/search3?") + kAuth + "&query=&musicFolderId=9");
  EXPECT_EQ(XmlAttribute(noFolder, "error", "code"), "70");
}

// The bytes of the ID3v2 tag at the start of `mp3` (0 when none).
std::size_t TagBytes(const std::string& mp3) {
  // The ID3v2 size in bytes 6 to 9 is synchsafe, seven bits per byte, and excludes the 10-byte
  // header. E.g. bytes 00 00 02 01 give (2<<7)|1 = 257, so the audio starts at 267. Without "ID3",
  // or with fewer than 10 bytes, the audio starts at 0.
  std::size_t start = 0;
  if (mp3.size() >= 10 && mp3.compare(0, 3, "ID3") == 0) {
    start = 10 + ((static_cast<std::size_t>(mp3[6] & 0x7f) << 21) |
                  (static_cast<std::size_t>(mp3[7] & 0x7f) << 14) |
                  (static_cast<std::size_t>(mp3[8] & 0x7f) << 7) | static_cast<std::size_t>(mp3[9] & 0x7f));
  }
  return start;
}

// The first MPEG frame of an MP3, past its ID3v2 tag.
std::optional<catalog::Mp3FrameHeader> FirstFrame(const std::string& mp3) {
  const std::size_t start = TagBytes(mp3);
  // A tag that claims to run past the end gives nullopt instead of a read out of range.
  return start < mp3.size() ? catalog::ReadMp3FrameHeader(std::string_view(mp3).substr(start)) : std::nullopt;
}

TEST_F(SubsonicTest, StreamChoosesTheQualityWithExactLengthsAndRanges) {
  const std::string flacId = SongId("吻别");
  const std::string flac = ReadFileBytes(fs::path(library_->path()) / "张学友/吻别.flac");
  // bitrate is what the first MPEG frame must say. maxBitRate picks the highest quality made that
  // is not above it (256 gives 128), or the lowest when none fits (96 gives 128). A maxBitRate of
  // 0, no maxBitRate or format=raw give the FLAC unchanged.
  struct Case {
    std::string query;
    std::string type;
    int bitrate;  // of the MP3 made; 0: the original file
  } cases[] = {
      {"&maxBitRate=128", "audio/mpeg", 128},
      {"&maxBitRate=96", "audio/mpeg", 128},
      {"&maxBitRate=320", "audio/mpeg", 320},
      {"&maxBitRate=256", "audio/mpeg", 128},
      {"&maxBitRate=0", "audio/flac", 0},
      {"", "audio/flac", 0},
      {"&format=raw&maxBitRate=128", "audio/flac", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    auto res = client_->Get("/rest/stream?id=" + flacId + "&" + kAuth + c.query);
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    EXPECT_EQ(res->get_header_value("Content-Type"), c.type);
    // Content-Length must equal the body received, also for an MP3 made on the fly.
    EXPECT_EQ(res->get_header_value("Content-Length"), std::to_string(res->body.size()));
    if (c.bitrate == 0) {
      EXPECT_EQ(res->body, flac);
      continue;
    }
    const auto frame = FirstFrame(res->body);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->bitrateKbps, c.bitrate);
    // Its length matches the song's 3 s at its bit rate, within the encoder's few frames
    // of delay and padding (a frame is 1152 samples).
    const double audioBytes = static_cast<double>(res->body.size() - TagBytes(res->body));
    // Worked for 128 kbit/s: 128*125 = 16000 bytes a second gives 48000 bytes for 3 s. The
    // tolerance is three frames of 417.96 bytes, about 1254 bytes, at the assumed 44100 Hz.
    const double frameBytes = 1152.0 / 44100.0 * c.bitrate * 125.0;
    EXPECT_NEAR(audioBytes, 3.0 * c.bitrate * 125.0, 3 * frameBytes);
    // A range from the first byte, of the same bytes.
    auto part =
        client_->Get("/rest/stream.view?id=" + flacId + "&" + kAuth + c.query, {{"Range", "bytes=0-99"}});
    // The range uses the .view name. Matching the first 100 bytes of the full answer means the MP3
    // made is the same on each request.
    ASSERT_TRUE(part);
    EXPECT_EQ(part->status, 206);
    EXPECT_EQ(part->body, res->body.substr(0, 100));
  }
  // A song whose best is 128 kbit/s gives its own file whatever is asked.
  const std::string eagles = ReadFileBytes(fs::path(library_->path()) / "Eagles/Hotel California.mp3");
  // The 128 kbit/s MP3 is handed out as is, whether a higher bit rate, a lower one or mp3 is asked
  // for.
  for (const std::string query : {"&maxBitRate=320", "&maxBitRate=64", "&format=mp3"}) {
    auto own = client_->Get("/rest/stream?id=" + SongId("Hotel California") + "&" + kAuth + query);
    ASSERT_TRUE(own);
    EXPECT_EQ(own->body, eagles) << query;
  }

  // download applies no quality choice and serves the file; the open-ended range gives every byte
  // from offset 10 on.
  auto download = client_->Get("/rest/download?id=" + flacId + "&" + kAuth, {{"Range", "bytes=10-"}});
  ASSERT_TRUE(download);
  EXPECT_EQ(download->status, 206);
  EXPECT_EQ(download->body, flac.substr(10));
  // HEAD has no body, but it reports the full file length.
  auto head = client_->Head("/rest/download?id=" + flacId + "&" + kAuth);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->get_header_value("Content-Length"), std::to_string(flac.size()));
}

// A service with no users answers every call with code 40, even the call that otherwise needs no
// login, and its message names the command that adds a user.
TEST(SubsonicLoginTest, WithoutUsersEveryCallSaysHowToAddOne) {
  Library library;
  ASSERT_TRUE(library.made());
  CatalogServer server(library.Options());
  ASSERT_TRUE(server.running());
  auto client = ClientFor(server);
  for (const std::string call : {"ping?u=alice&p=x", "getOpenSubsonicExtensions", "search3?query="}) {
    SCOPED_TRACE(call);
    auto res = client->Get("/rest/" + call);
    ASSERT_TRUE(res);
    EXPECT_EQ(XmlAttribute(res->body, "error", "code"), "40");
    EXPECT_NE(XmlAttribute(res->body, "error", "message").find("vorel-catalog user add NAME"),
              std::string::npos)
        << res->body;
    EXPECT_TRUE(ValidatesAgainstSchema(res->body)) << res->body;
  }
  // A user added while the service runs counts at once.
  ASSERT_TRUE(AddUser(server, "alice", "first"));
  auto res = client->Get("/rest/ping?u=alice&p=first");
  ASSERT_TRUE(res);
  EXPECT_EQ(XmlAttribute(res->body, "subsonic-response", "status"), "ok") << res->body;
}

// An unknown user gets the same 40 as a wrong password or a wrong token, while a missing u or p is
// code 10.
TEST(SubsonicLoginTest, WrongLoginsAnswer40ThenARightOneGetsInAndNoSecretIsLogged) {
  Library library;
  ASSERT_TRUE(library.made());
  CatalogServer server(library.Options());
  ASSERT_TRUE(server.running());
  ASSERT_TRUE(AddUser(server, "alice", "right"));
  auto client = ClientFor(server);
  struct Case {
    std::string query;
    std::string code;
  } cases[] = {
      {"u=alice&p=wrong", "40"},
      {"u=bob&p=right", "40"},
      {"u=alice&t=0123456789abcdef0123456789abcdef&s=abc", "40"},
      {"u=alice&p=enc:7269676874", "ok"},  // "right" in hexadecimal
      {"u=alice", "10"},
      {"p=right", "10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    auto res = client->Get("/rest/ping?" + c.query);
    ASSERT_TRUE(res);
    // Errors are read by their code and successes by their status, so one expected column covers
    // both.
    const std::string code = XmlAttribute(res->body, "error", "code");
    EXPECT_EQ(code.empty() ? XmlAttribute(res->body, "subsonic-response", "status") : code, c.code)
        << res->body;
  }
  // Every call is in the access log, without its password, token or salt.
  EXPECT_TRUE(WaitUntil([&] { return server.accessLog().size() >= std::size(cases); }));
  // The log must show the password replaced by ***, so calls are logged redacted rather than
  // dropped.
  bool sawRedacted = false;
  for (const std::string& line : server.accessLog()) {
    // "wrong" and "right" catch any plain password here, and the first half of the token catches a
    // logged token.
    EXPECT_EQ(line.find("wrong"), std::string::npos) << line;
    EXPECT_EQ(line.find("right"), std::string::npos) << line;
    EXPECT_EQ(line.find("0123456789abcdef"), std::string::npos) << line;
    sawRedacted = sawRedacted || line.find("/rest/ping?u=alice&p=***") != std::string::npos;
  }
  EXPECT_TRUE(sawRedacted);
}

TEST(SubsonicLoginTest, TheServiceStopsCleanlyWhileAnswersToWrongLoginsAreHeld) {
  Library library;
  ASSERT_TRUE(library.made());
  CatalogServer server(library.Options());
  ASSERT_TRUE(server.running());
  ASSERT_TRUE(AddUser(server, "alice", "right"));
  // Wrong logins at once from one address: each holds the address longer, so most
  // answers are still held when the service is told to stop.
  std::vector<std::unique_ptr<LoopbackClient>> clients;
  for (int i = 0; i < 8; ++i) {
    auto client = std::make_unique<LoopbackClient>(server.port(), "127.0.0.1");
    ASSERT_TRUE(client->Handshake(server.caFile()));
    ASSERT_TRUE(client->Send("GET /rest/ping?u=alice&p=wrong" + std::to_string(i) +
                             " HTTP/1.1\r\nHost: localhost\r\n\r\n"));
    clients.push_back(std::move(client));
  }
  // Subsonic errors still come as HTTP 200, so a 200 in the first head shows that an answer
  // arrived. The other answers are left unread when Stop is called.
  EXPECT_NE(clients.front()->ReadHead().find("200"), std::string::npos);
  server.Stop();  // fails the test unless the service exits 0 of itself
  EXPECT_EQ(server.exitCode(), 0);
}

}  // namespace
}  // namespace vorel::test
