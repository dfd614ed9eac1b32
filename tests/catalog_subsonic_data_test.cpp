// What the users keep through the Subsonic API, asked of the real service over HTTPS:
// star, unstar, setRating, scrobble, getNowPlaying, getStarred2, the playlists, getUser,
// getScanStatus and startScan, every XML answer valid against the Subsonic 1.16.1 schema
// and the same content in JSON; songs carrying their user's stars, rating and plays; who
// may see and change what; the album lists made from a user's plays, stars and ratings;
// starred albums and artists; songs of every list carrying their album fields; the data
// kept across a restart, and for a song that leaves the collection and comes back; and
// gone with a removed user.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/audio_fixture.h"
#include "support/catalog_server.h"
#include "support/result_page_rows.h"
#include "support/subsonic_answers.h"
#include "support/temp_dir.h"

namespace vorel::test {
namespace {

namespace fs = std::filesystem;

// Alice's credentials as Subsonic query parameters with a plain password. The c value, tests, is
// the client name that getNowPlaying later reports as playerName.
constexpr const char* kAdmin = "u=alice&p=alice-pass&c=tests";
constexpr const char* kOther = "u=bob&p=bob-pass&c=tests";

struct Recording {
  const char* path;
  const char* artist;
  const char* title;
};

// Three recordings in three separate folders. All share the album tag "Album", yet the album-list
// test expects three different album ids, so an album's id depends on more than its tag.
const Recording kCollection[] = {
    {"a/one.mp3", "Eagles", "Hotel California"},
    {"b/two.mp3", "Muse", "Uprising"},
    {"c/three.mp3", "张学友", "吻别"},
};

class SubsonicDataTest : public testing::Test {
 protected:
  // Each file is two seconds long and tagged year 1977 and genre Rock. The playlist duration and
  // the getSong year and genre checks depend on these values. Users are added only after the
  // service runs, because AddUser takes the running server.
  void SetUp() override {
    for (const Recording& recording : kCollection) {
      AudioRecipe recipe;
      recipe.seconds = 2.0;
      recipe.tags = {recording.artist, recording.title, "Album", 1, 0};
      recipe.year = 1977;
      recipe.genres = {"Rock"};
      const fs::path file = fs::path(music_.path()) / recording.path;
      fs::create_directories(file.parent_path());
      ASSERT_TRUE(MakeAudioFile(file, recipe));
    }
    Start();
    ASSERT_TRUE(AddUser(*server_, "alice", "alice-pass"));
    ASSERT_TRUE(AddUser(*server_, "bob", "bob-pass"));
  }
  // Also used to restart: after server_->Stop() a new CatalogServer is built on the same music and
  // state directories, and client_ is replaced to match it.
  void Start() {
    server_ = std::make_unique<CatalogServer>(CatalogOptions{{music_.path()}, {}, 0, state_.path(), true});
    ASSERT_TRUE(server_->running());
    client_ = ClientFor(*server_);
  }

  // The XML answer to `call` by `auth`, checked against the schema and for its status.
  std::string Xml(const std::string& call, const char* auth = kAdmin, const std::string& status = "ok") {
    // The credentials join the call with '?' when the call has no query and with '&' otherwise.
    // For example, "star" becomes "/rest/star?u=alice…" and "star?id=5" becomes
    // "/rest/star?id=5&u=alice…".
    const std::string target = "/rest/" + call + (call.find('?') == std::string::npos ? "?" : "&") + auth;
    auto res = client_->Get(target);
    EXPECT_TRUE(res) << target;
    // With no response, the failed EXPECT already records the problem and callers get an empty
    // body, so XmlAttribute on it finds nothing.
    if (!res) return {};
    EXPECT_TRUE(ValidatesAgainstSchema(res->body)) << target << "\n" << res->body;
    // Refusals are expected to answer with status "failed" and still pass the schema check above.
    EXPECT_EQ(XmlAttribute(res->body, "subsonic-response", "status"), status) << target << "\n" << res->body;
    return res->body;
  }
  // Same target as Xml plus f=json. No status is checked here; callers check the members they
  // need.
  QJsonObject Json(const std::string& call, const char* auth = kAdmin) {
    const std::string target =
        "/rest/" + call + (call.find('?') == std::string::npos ? "?" : "&") + auth + "&f=json";
    auto res = client_->Get(target);
    EXPECT_TRUE(res) << target;
    return res ? JsonResponse(res->body) : QJsonObject();
  }
  // search3 with an empty query is used as "every song", read as the given user so that per-user
  // fields such as starred and playCount appear. If two songs shared a title, the later one would
  // overwrite the earlier.
  std::map<std::string, QJsonObject> SongsByTitle(const char* auth = kAdmin) {
    std::map<std::string, QJsonObject> songs;
    for (const auto& song : Json("search3?query=", auth)["searchResult3"].toObject()["song"].toArray()) {
      songs[song.toObject()["title"].toString().toStdString()] = song.toObject();
    }
    return songs;
  }
  // operator[] on a missing title inserts an empty object, so an unknown title gives an empty id.
  // The tests ASSERT it is not empty.
  std::string SongId(const std::string& title) {
    return SongsByTitle()[title]["id"].toString().toStdString();
  }
  std::string AlbumOf(const std::string& title) {
    return SongsByTitle()[title]["albumId"].toString().toStdString();
  }
  std::string ArtistOf(const std::string& title) {
    return SongsByTitle()[title]["artistId"].toString().toStdString();
  }
  // Items without an id give an empty string rather than being skipped, so the vector keeps one
  // entry per item.
  std::vector<std::string> Ids(const QJsonArray& items) {
    std::vector<std::string> ids;
    for (const auto& item : items) ids.push_back(item.toObject()["id"].toString().toStdString());
    return ids;
  }
  // The album ids of getAlbumList2 `list` (type and paging), checked in XML as well.
  std::vector<std::string> AlbumList(const std::string& list, const char* auth = kAdmin) {
    // Only schema validity and the ok status of the XML answer are checked; its content is
    // discarded and the ids come from the JSON answer.
    Xml("getAlbumList2?type=" + list, auth);
    return Ids(Json("getAlbumList2?type=" + list, auth)["albumList2"].toObject()["album"].toArray());
  }
  // Every field that getSong gives `song` has the same value in `other`.
  void ExpectSongFields(const QJsonObject& other, const QJsonObject& song) {
    // An albumId in getSong's answer is required first, so a song answer lacking album fields
    // fails here instead of passing an empty comparison. Extra fields in `other` are allowed.
    ASSERT_TRUE(song.contains("albumId"));
    for (auto field = song.begin(); field != song.end(); ++field) {
      EXPECT_EQ(other[field.key()], field.value()) << field.key().toStdString();
    }
  }
  std::vector<std::string> Titles(const QJsonArray& songs) {
    std::vector<std::string> titles;
    for (const auto& song : songs) titles.push_back(song.toObject()["title"].toString().toStdString());
    return titles;
  }
  // The name is percent-encoded because it may hold spaces, apostrophes or non-ASCII text. Returns
  // an empty id if the call failed.
  std::string MakePlaylist(const std::string& name, const std::vector<std::string>& songs,
                           const char* auth = kAdmin) {
    std::string call = "createPlaylist?name=" + PercentEncodeBytes(name);
    for (const std::string& song : songs) call += "&songId=" + song;
    return XmlAttribute(Xml(call, auth), "playlist", "id");
  }

  // Each TempDir gives the fixture its own music folder and state directory for each test.
  TempDir music_{"vorel-subsonic-data-music"};
  TempDir state_{"vorel-subsonic-data-state"};
  std::unique_ptr<CatalogServer> server_;
  std::unique_ptr<httplib::SSLClient> client_;
};

// The calls depend on earlier ones: the update makes "Mine" public, so bob may later read it, and
// bob's playlist is deleted once successfully and then refused with 70.
TEST_F(SubsonicDataTest, EveryAnswerValidatesAndSaysTheSameInJson) {
  const std::string hotel = SongId("Hotel California");
  const std::string uprising = SongId("Uprising");
  ASSERT_FALSE(hotel.empty());
  const std::string own = MakePlaylist("Mine", {hotel, uprising});
  const std::string others = MakePlaylist("Bob's", {hotel}, kOther);
  ASSERT_FALSE(own.empty());
  ASSERT_FALSE(others.empty());
  // error is the Subsonic error code expected, and 0 means no error unless member is "error", in
  // which case 0 is the generic error code. 10, 50 and 70 are Subsonic's codes for a missing
  // parameter, a user not authorized and data not found.
  struct Case {
    std::string call;
    const char* auth;
    int error;           // 0: ok
    std::string member;  // what the answer holds
  } cases[] = {
      {"star?id=" + hotel + "&albumId=al-1&artistId=ar-1", kAdmin, 0, ""},
      {"setRating?id=" + hotel + "&rating=4", kAdmin, 0, ""},
      {"scrobble?id=" + hotel, kAdmin, 0, ""},
      {"scrobble?id=" + uprising + "&submission=false", kAdmin, 0, ""},
      {"getNowPlaying", kAdmin, 0, "nowPlaying"},
      {"getStarred2", kAdmin, 0, "starred2"},
      {"getSong?id=" + hotel, kAdmin, 0, "song"},
      {"search3?query=hotel", kAdmin, 0, "searchResult3"},
      {"getPlaylists", kAdmin, 0, "playlists"},
      {"getPlaylist?id=" + own, kAdmin, 0, "playlist"},
      {"createPlaylist?playlistId=" + own + "&songId=" + uprising, kAdmin, 0, "playlist"},
      {"updatePlaylist?playlistId=" + own + "&name=Renamed&comment=c&public=true&songIdToAdd=" + hotel +
           "&songIndexToRemove=0",
       kAdmin, 0, ""},
      {"getUser?username=alice", kAdmin, 0, "user"},
      {"getUser?username=bob", kAdmin, 0, "user"},
      {"getUser?username=bob", kOther, 0, "user"},
      {"getScanStatus", kOther, 0, "scanStatus"},
      {"startScan", kAdmin, 0, "scanStatus"},
      {"unstar?id=" + hotel, kAdmin, 0, ""},
      // refusals
      {"star", kAdmin, 10, "error"},
      {"star?id=12345", kAdmin, 70, "error"},
      {"setRating?id=" + hotel, kAdmin, 10, "error"},
      {"setRating?id=" + hotel + "&rating=6", kAdmin, 0, "error"},
      {"scrobble", kAdmin, 10, "error"},
      {"scrobble?id=" + hotel + "&submission=maybe", kAdmin, 0, "error"},
      {"getPlaylist?id=999999", kAdmin, 70, "error"},
      {"getPlaylist?id=" + own, kOther, 0, "playlist"},  // public since the update
      {"getPlaylists?username=alice", kOther, 50, "error"},
      {"createPlaylist", kAdmin, 10, "error"},
      {"createPlaylist?name=x&songId=12345", kAdmin, 70, "error"},
      {"updatePlaylist?playlistId=" + own + "&name=Mine", kOther, 50, "error"},
      {"updatePlaylist?playlistId=" + own + "&songIndexToRemove=7", kAdmin, 0, "error"},
      {"deletePlaylist?id=" + own, kOther, 50, "error"},
      {"deletePlaylist?id=" + others, kAdmin, 0, ""},  // an admin may
      {"deletePlaylist?id=" + others, kAdmin, 70, "error"},
      {"getUser", kOther, 10, "error"},
      {"getUser?username=alice", kOther, 50, "error"},
      {"getUser?username=nobody", kAdmin, 70, "error"},
      {"startScan", kOther, 50, "error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call + (c.auth == kOther ? " (bob)" : " (alice)"));
    // Each call twice, XML then JSON: what it does is done again, so that the second
    // answers the same (starring twice, deleting twice are the cases that differ).
    const bool repeats = c.call.starts_with("deletePlaylist") || c.call.starts_with("scrobble?id=" + hotel);
    // Status is "failed" when there is a nonzero code or an error member, so a code-0 refusal such
    // as rating=6 still expects failure. The JSON request below is skipped for calls starting with
    // deletePlaylist or with scrobble?id= plus hotel's id, because a second delete would find
    // nothing and a second scrobble would add a play.
    const std::string xml = Xml(c.call, c.auth, c.error || c.member == "error" ? "failed" : "ok");
    if (c.member == "error") {
      EXPECT_EQ(XmlAttribute(xml, "error", "code"), std::to_string(c.error));
    }
    if (repeats) continue;
    const QJsonObject json = Json(c.call, c.auth);
    // In JSON the member is checked only for presence, and the error code as an integer under
    // error.code.
    EXPECT_EQ(json["status"].toString().toStdString(), c.member == "error" ? "failed" : "ok");
    if (!c.member.empty()) {
      EXPECT_TRUE(json.contains(QString::fromStdString(c.member))) << c.member;
    }
    if (c.member == "error") {
      EXPECT_EQ(json["error"].toObject()["code"].toInt(), c.error);
    }
  }
}

TEST_F(SubsonicDataTest, SongsCarryTheirOwnUsersStarsRatingsAndPlays) {
  const std::string hotel = SongId("Hotel California");
  const std::string uprising = SongId("Uprising");
  Xml("star?id=" + hotel);
  Xml("setRating?id=" + hotel + "&rating=3");
  // One play at the first time, then a scrobble of two ids with two times, paired by position:
  // hotel gets 1700000100000 and uprising gets 1700000200000.
  Xml("scrobble?id=" + hotel + "&time=1700000000000");
  Xml("scrobble?id=" + hotel + "&id=" + uprising + "&time=1700000100000&time=1700000200000");

  const QJsonObject song = SongsByTitle()["Hotel California"];
  EXPECT_FALSE(song["starred"].toString().isEmpty());
  EXPECT_EQ(song["userRating"].toInt(), 3);
  // Two plays of hotel in all. played is the later of its two times, the one paired with it in the
  // second scrobble.
  EXPECT_EQ(song["playCount"].toInt(), 2);
  EXPECT_EQ(song["played"].toString(), "2023-11-14T22:15:00.000Z") << "the last play";
  EXPECT_EQ(SongsByTitle()["Uprising"]["playCount"].toInt(), 1);
  const std::string xml = Xml("getSong?id=" + hotel);
  EXPECT_EQ(XmlAttribute(xml, "song", "userRating"), "3");
  EXPECT_EQ(XmlAttribute(xml, "song", "playCount"), "2");

  // Bob's view of the same song carries none of alice's data, and the fields are absent rather
  // than zero.
  const QJsonObject bobs = SongsByTitle(kOther)["Hotel California"];
  EXPECT_FALSE(bobs.contains("starred")) << "stars are their user's own";
  EXPECT_FALSE(bobs.contains("userRating"));
  EXPECT_FALSE(bobs.contains("playCount"));

  QJsonObject starred = Json("getStarred2")["starred2"].toObject();
  EXPECT_EQ(Titles(starred["song"].toArray()), std::vector<std::string>{"Hotel California"});
  // The album and artist members are present as arrays even when nothing of that kind is starred.
  EXPECT_TRUE(starred["album"].isArray() && starred["artist"].isArray());
  EXPECT_TRUE(Json("getStarred2", kOther)["starred2"].toObject()["song"].toArray().isEmpty());

  Xml("unstar?id=" + hotel);
  // Rating 0 clears the rating, so userRating disappears. The play count is unaffected by unstar
  // and clearing.
  Xml("setRating?id=" + hotel + "&rating=0");
  EXPECT_TRUE(Json("getStarred2")["starred2"].toObject()["song"].toArray().isEmpty());
  const QJsonObject after = SongsByTitle()["Hotel California"];
  EXPECT_FALSE(after.contains("starred"));
  EXPECT_FALSE(after.contains("userRating"));
  EXPECT_EQ(after["playCount"].toInt(), 2);
}

TEST_F(SubsonicDataTest, ScrobbleWithoutSubmissionSaysWhatPlaysAndCountsNoPlay) {
  const std::string uprising = SongId("Uprising");
  EXPECT_TRUE(Json("getNowPlaying")["nowPlaying"].toObject()["entry"].toArray().isEmpty());
  // submission=false by bob only registers what he is playing; alice's getNowPlaying then shows
  // bob's entry, so now-playing is visible across users.
  Xml("scrobble?id=" + uprising + "&submission=false", kOther);
  const QJsonArray entries = Json("getNowPlaying")["nowPlaying"].toObject()["entry"].toArray();
  ASSERT_EQ(entries.size(), 1);
  const QJsonObject entry = entries[0].toObject();
  EXPECT_EQ(entry["title"].toString(), "Uprising");
  EXPECT_EQ(entry["username"].toString(), "bob");
  EXPECT_EQ(entry["playerName"].toString(), "tests");
  // minutesAgo is 0 because the entry was just made.
  EXPECT_EQ(entry["minutesAgo"].toInt(), 0);
  EXPECT_FALSE(SongsByTitle(kOther)["Uprising"].contains("playCount")) << "now playing is not a play";
}

TEST_F(SubsonicDataTest, PlaylistsAreTheirOwnersToChangeAndPublicOnesAreSeenByAll) {
  const std::string a = SongId("Hotel California");
  const std::string b = SongId("Uprising");
  const std::string c = SongId("吻别");
  // The same song twice is kept as two entries, so songCount is 4.
  const std::string id = MakePlaylist("Road trip", {a, b, c, a}, kOther);
  ASSERT_FALSE(id.empty());
  QJsonObject playlist = Json("getPlaylist?id=" + id, kOther)["playlist"].toObject();
  EXPECT_EQ(playlist["name"].toString(), "Road trip");
  EXPECT_EQ(playlist["owner"].toString(), "bob");
  EXPECT_EQ(playlist["songCount"].toInt(), 4);
  // Duration is the sum of the entries: 4 songs of 2 seconds each gives 8.
  EXPECT_EQ(playlist["duration"].toInt(), 8);
  // toBool(true) makes a missing "public" count as public, so this fails unless the field says
  // false.
  EXPECT_FALSE(playlist["public"].toBool(true));
  EXPECT_EQ(Titles(playlist["entry"].toArray()),
            (std::vector<std::string>{"Hotel California", "Uprising", "吻别", "Hotel California"}));

  // A private playlist is its owner's (and an admin's); another user does not see it.
  Xml("scrobble?id=" + a, kAdmin);
  // Alice scrobbles hotel first so that the entry play count checked after the update is 1 for
  // her.
  const std::string otherId = MakePlaylist("Alice's", {b}, kAdmin);
  EXPECT_EQ(XmlAttribute(Xml("getPlaylist?id=" + otherId, kOther, "failed"), "error", "code"), "50");
  // Each private list is visible only to its owner here: bob lists 1, alice lists her own 1, and
  // an admin asking for bob's lists by username gets 1.
  EXPECT_EQ(Json("getPlaylists", kOther)["playlists"].toObject()["playlist"].toArray().size(), 1);
  EXPECT_EQ(Json("getPlaylists")["playlists"].toObject()["playlist"].toArray().size(), 1);
  EXPECT_EQ(Json("getPlaylists?username=bob")["playlists"].toObject()["playlist"].toArray().size(), 1);

  // Indexes to remove count the songs as listed, before the added ones.
  Xml("updatePlaylist?playlistId=" + id +
          "&name=Trip&comment=summer&public=true&songIndexToRemove=3"
          "&songIndexToRemove=1&songIdToAdd=" +
          b,
      kOther);
  // The update just before this removes indexes 3 and 1 of [Hotel, Uprising, 吻别, Hotel], giving
  // [Hotel, 吻别], then adds Uprising at the end.
  playlist = Json("getPlaylist?id=" + id)["playlist"].toObject();  // public now: alice sees it
  EXPECT_EQ(playlist["name"].toString(), "Trip");
  EXPECT_EQ(playlist["comment"].toString(), "summer");
  EXPECT_TRUE(playlist["public"].toBool());
  EXPECT_EQ(Titles(playlist["entry"].toArray()),
            (std::vector<std::string>{"Hotel California", "吻别", "Uprising"}));
  // Bob's list read by alice shows alice's play count of 1 from her earlier scrobble.
  EXPECT_EQ(playlist["entry"].toArray()[0].toObject()["playCount"].toInt(), 1)
      << "entries carry the asking user's plays";
  // Alice now lists her own and bob's public playlist.
  EXPECT_EQ(Json("getPlaylists")["playlists"].toObject()["playlist"].toArray().size(), 2);

  // A refused change changes nothing.
  Xml("updatePlaylist?playlistId=" + id + "&songIndexToRemove=0&songIndexToRemove=9", kOther, "failed");
  // The refused update just before this had index 9 out of range for 3 entries, so index 0 was not
  // removed either. The admin rename keeps the songs, so the count stays 3.
  Xml("updatePlaylist?playlistId=" + id + "&name=Mine", kAdmin);  // an admin may
  EXPECT_EQ(Json("getPlaylist?id=" + id)["playlist"].toObject()["songCount"].toInt(), 3);

  // createPlaylist with an id replaces the songs.
  Xml("createPlaylist?playlistId=" + id + "&songId=" + c, kOther);
  // createPlaylist with playlistId replaces the entries but keeps the name set by the admin.
  playlist = Json("getPlaylist?id=" + id, kOther)["playlist"].toObject();
  EXPECT_EQ(Titles(playlist["entry"].toArray()), std::vector<std::string>{"吻别"});
  EXPECT_EQ(playlist["name"].toString(), "Mine");

  // Bob may not delete alice's playlist; his own delete then succeeds and a read gives 70, and
  // only alice's list remains.
  Xml("deletePlaylist?id=" + otherId, kOther, "failed");
  Xml("deletePlaylist?id=" + id, kOther);
  EXPECT_EQ(XmlAttribute(Xml("getPlaylist?id=" + id, kOther, "failed"), "error", "code"), "70");
  EXPECT_EQ(Json("getPlaylists")["playlists"].toObject()["playlist"].toArray().size(), 1);
}

TEST_F(SubsonicDataTest, DataOutlivesARestartAndASongThatLeavesAndComesBack) {
  const std::string hotel = SongId("Hotel California");
  Xml("star?id=" + hotel);
  Xml("scrobble?id=" + hotel);
  const std::string list = MakePlaylist("Kept", {hotel});

  // The file is moved into the state directory, outside the music folder, so the scan sees it as
  // removed.
  const fs::path file = fs::path(music_.path()) / kCollection[0].path;
  const fs::path aside = fs::path(state_.path()) / "aside.mp3";
  fs::rename(file, aside);
  Xml("startScan");
  // The scan runs in the background; the service log line marks when its results, including the
  // user data, are in place.
  ASSERT_FALSE(server_->WaitForServiceLog("(0 new, 0 changed, 1 removed)").empty());
  EXPECT_TRUE(Json("getStarred2")["starred2"].toObject()["song"].toArray().isEmpty());
  // While the song is gone the star and playlist entry are not shown, but the next scan brings
  // them back.
  EXPECT_EQ(Json("getPlaylist?id=" + list)["playlist"].toObject()["songCount"].toInt(), 0);

  fs::create_directories(fs::path(music_.path()) / "moved");
  // The file returns in another folder. The song carries an album tag, so it gets its old id back,
  // and the star and play reappear under it.
  fs::rename(aside, fs::path(music_.path()) / "moved" / "one.mp3");  // back, in another folder
  Xml("startScan");
  ASSERT_FALSE(server_->WaitForServiceLog("(1 new, 0 changed, 0 removed)").empty());
  const QJsonArray starred = Json("getStarred2")["starred2"].toObject()["song"].toArray();
  ASSERT_EQ(starred.size(), 1);
  EXPECT_EQ(starred[0].toObject()["id"].toString().toStdString(), hotel);
  EXPECT_EQ(starred[0].toObject()["playCount"].toInt(), 1);

  // Stop then Start reuses the same state directory, so everything below is read back from stored
  // data.
  server_->Stop();
  Start();
  const QJsonObject song = SongsByTitle()["Hotel California"];
  EXPECT_FALSE(song["starred"].toString().isEmpty()) << "kept across a restart";
  EXPECT_EQ(song["playCount"].toInt(), 1);
  EXPECT_EQ(Json("getPlaylist?id=" + list)["playlist"].toObject()["songCount"].toInt(), 1);
  const QJsonObject status = Json("getScanStatus")["scanStatus"].toObject();
  EXPECT_FALSE(status["scanning"].toBool(true));
  // count is the number of files in the collection, here the three made in SetUp.
  EXPECT_EQ(status["count"].toInt(), 3) << "the files of the collection";
}

TEST_F(SubsonicDataTest, AUserRemovedAndAddedAgainStartsAfresh) {
  const std::string hotel = SongId("Hotel California");
  Xml("star?id=" + hotel, kOther);
  const std::string list = MakePlaylist("Bob's", {hotel}, kOther);
  ASSERT_EQ(Json("getStarred2", kOther)["starred2"].toObject()["song"].toArray().size(), 1);

  // Bob is removed with a separate catalog run on the same state directory while this server keeps
  // running, then added again under the same name and password.
  const CatalogRun removed = RunCatalogToEnd("user remove bob --state-dir '" + server_->stateDir() + "'", 60);
  ASSERT_EQ(removed.status, 0) << removed.errors;
  ASSERT_TRUE(AddUser(*server_, "bob", "bob-pass"));
  EXPECT_TRUE(Json("getStarred2", kOther)["starred2"].toObject()["song"].toArray().isEmpty());
  // The removed user's playlist is gone for everyone, including an admin, who gets 70.
  EXPECT_EQ(XmlAttribute(Xml("getPlaylist?id=" + list, kAdmin, "failed"), "error", "code"), "70");
  EXPECT_TRUE(Json("getPlaylists", kOther)["playlists"].toObject()["playlist"].toArray().isEmpty());
}

}  // namespace
}  // namespace vorel::test

namespace vorel::test {
namespace {

// Album ids come from search3, so they are read before any data is added. Each list starts empty
// because it only holds albums that have plays, stars or ratings.
TEST_F(SubsonicDataTest, AlbumListsComeFromTheUsersPlaysStarsAndRatings) {
  const std::string hotel = SongId("Hotel California"), uprising = SongId("Uprising"), kiss = SongId("吻别");
  const std::string hotelAlbum = AlbumOf("Hotel California"), uprisingAlbum = AlbumOf("Uprising"),
                    kissAlbum = AlbumOf("吻别");
  ASSERT_FALSE(hotelAlbum.empty());
  ASSERT_NE(hotelAlbum, uprisingAlbum);
  ASSERT_NE(uprisingAlbum, kissAlbum);
  // frequent orders by play count, recent by latest play, starred by star, and highest by rating.
  for (const char* list : {"frequent", "recent", "starred", "highest"}) {
    EXPECT_TRUE(AlbumList(list).empty()) << list << ": only albums with data";
  }
  // Hotel California twice, the first and third plays; Uprising once, the latest.
  Xml("scrobble?id=" + hotel + "&id=" + uprising + "&id=" + hotel +
      "&time=1700000000000&time=1700000300000&time=1700000200000");
  // Times pair with ids by position: hotel at …000000 and …200000, uprising at …300000. That gives
  // hotel 2 plays (frequent first) and uprising the latest play (recent first).
  Xml("star?albumId=" + kissAlbum + "&albumId=" + hotelAlbum);
  // setRating takes an album id here. Ratings of 2 and 5 put kiss before uprising in highest, and
  // hotel's album has no rating from alice.
  Xml("setRating?id=" + uprisingAlbum + "&rating=2");
  Xml("setRating?id=" + kissAlbum + "&rating=5");
  // Bob's star and rating must not leak into alice's lists; they make bob's starred and highest
  // lists.
  Xml("star?albumId=" + uprisingAlbum, kOther);
  Xml("setRating?id=" + hotelAlbum + "&rating=1", kOther);

  // The starred list follows getStarred2's albums, latest first (both stars may share a
  // millisecond).
  const std::vector<std::string> starred = Ids(Json("getStarred2")["starred2"].toObject()["album"].toArray());
  ASSERT_EQ(starred.size(), 2u);
  EXPECT_EQ(std::set<std::string>(starred.begin(), starred.end()),
            (std::set<std::string>{kissAlbum, hotelAlbum}));
  // size limits and offset skips within each ordered list. For example, highest is [kiss,
  // uprising], so size=1&offset=1 gives [uprising], and recent with offset=2 past its two albums
  // gives nothing.
  struct Case {
    std::string list;
    const char* auth;
    std::vector<std::string> albums;
  } cases[] = {
      {"frequent", kAdmin, {hotelAlbum, uprisingAlbum}},
      {"recent", kAdmin, {uprisingAlbum, hotelAlbum}},
      {"starred", kAdmin, starred},
      {"highest", kAdmin, {kissAlbum, uprisingAlbum}},
      {"frequent&size=1", kAdmin, {hotelAlbum}},
      {"frequent&offset=1", kAdmin, {uprisingAlbum}},
      {"recent&offset=2", kAdmin, {}},
      {"highest&size=1&offset=1", kAdmin, {uprisingAlbum}},
      {"frequent&musicFolderId=1", kAdmin, {hotelAlbum, uprisingAlbum}},
      {"frequent", kOther, {}},
      {"recent", kOther, {}},
      {"starred", kOther, {uprisingAlbum}},
      {"highest", kOther, {hotelAlbum}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list + (c.auth == kOther ? " (bob)" : " (alice)"));
    EXPECT_EQ(AlbumList(c.list, c.auth), c.albums);
  }

  // Clearing kiss's rating leaves uprising alone in highest, and unstarring hotel's album leaves
  // kiss alone in starred.
  Xml("setRating?id=" + kissAlbum + "&rating=0");
  Xml("unstar?albumId=" + hotelAlbum);
  EXPECT_EQ(AlbumList("highest"), std::vector<std::string>{uprisingAlbum});
  EXPECT_EQ(AlbumList("starred"), std::vector<std::string>{kissAlbum});
  // An album id that is not in the collection is refused with 70.
  EXPECT_EQ(XmlAttribute(Xml("setRating?id=al-nothing&rating=3", kAdmin, "failed"), "error", "code"), "70");
}

TEST_F(SubsonicDataTest, StarredAlbumsAndArtistsAreListedAndCarryTheirStar) {
  const std::string hotelAlbum = AlbumOf("Hotel California"), hotelArtist = ArtistOf("Hotel California");
  const std::string kissAlbum = AlbumOf("吻别");
  ASSERT_FALSE(hotelArtist.empty());
  // One star call takes both an album and an artist id.
  Xml("star?albumId=" + hotelAlbum + "&artistId=" + hotelArtist);
  Xml("star?albumId=" + kissAlbum, kOther);

  const std::string xml = Xml("getStarred2");
  EXPECT_EQ(XmlAttribute(xml, "album", "id"), hotelAlbum);
  // The XML attributes are read from the first album and artist elements, which are the only ones
  // alice has starred.
  EXPECT_FALSE(XmlAttribute(xml, "album", "starred").empty());
  EXPECT_EQ(XmlAttribute(xml, "artist", "id"), hotelArtist);
  EXPECT_FALSE(XmlAttribute(xml, "artist", "starred").empty());
  const QJsonObject starred = Json("getStarred2")["starred2"].toObject();
  ASSERT_EQ(starred["album"].toArray().size(), 1);
  const QJsonObject album = starred["album"].toArray()[0].toObject();
  EXPECT_EQ(album["id"].toString().toStdString(), hotelAlbum);
  EXPECT_EQ(album["name"].toString(), "Album");
  // Star times are written in UTC with a trailing Z.
  EXPECT_TRUE(album["starred"].toString().endsWith("Z"));
  ASSERT_EQ(starred["artist"].toArray().size(), 1);
  const QJsonObject artist = starred["artist"].toArray()[0].toObject();
  EXPECT_EQ(artist["name"].toString(), "Eagles");
  EXPECT_TRUE(artist["starred"].toString().endsWith("Z"));
  EXPECT_EQ(Ids(Json("getStarred2", kOther)["starred2"].toObject()["album"].toArray()),
            std::vector<std::string>{kissAlbum});
  EXPECT_TRUE(Json("getStarred2", kOther)["starred2"].toObject()["artist"].toArray().isEmpty());
  // Stars on ids not in the collection are accepted with status ok but not listed.
  Xml("star?albumId=al-gone&artistId=ar-gone");
  EXPECT_EQ(Json("getStarred2")["starred2"].toObject()["album"].toArray().size(), 1)
      << "a starred album not in the collection is not listed";

  // Every answer that lists the album or the artist carries the asking user's star.
  const auto starOf = [&](const QJsonArray& items, const std::string& id) {
    // Returns the starred string of the item with `id`, an empty string when it has no star, or
    // "absent" when it is not listed, so a missing item cannot pass for an unstarred one.
    for (const auto& item : items) {
      if (item.toObject()["id"].toString().toStdString() == id) return item.toObject()["starred"].toString();
    }
    return QString("absent");
  };
  const QString albumStar = album["starred"].toString(), artistStar = artist["starred"].toString();
  QJsonArray artists;
  // getArtists groups artists under index entries, so they are flattened before searching.
  for (const auto& index : Json("getArtists")["artists"].toObject()["index"].toArray()) {
    for (const auto& entry : index.toObject()["artist"].toArray()) artists.append(entry);
  }
  EXPECT_EQ(starOf(artists, hotelArtist), artistStar);
  EXPECT_EQ(Json("getArtist?id=" + hotelArtist)["artist"].toObject()["starred"].toString(), artistStar);
  EXPECT_EQ(starOf(Json("getArtist?id=" + hotelArtist)["artist"].toObject()["album"].toArray(), hotelAlbum),
            albumStar);
  EXPECT_EQ(Json("getAlbum?id=" + hotelAlbum)["album"].toObject()["starred"].toString(), albumStar);
  // Bob has no star on this album, so the field is absent for him.
  EXPECT_FALSE(Json("getAlbum?id=" + hotelAlbum, kOther)["album"].toObject().contains("starred"));
  const QJsonObject found = Json("search3?query=")["searchResult3"].toObject();
  EXPECT_EQ(starOf(found["album"].toArray(), hotelAlbum), albumStar);
  EXPECT_EQ(starOf(found["artist"].toArray(), hotelArtist), artistStar);
  EXPECT_EQ(starOf(Json("getAlbumList2?type=newest")["albumList2"].toObject()["album"].toArray(), hotelAlbum),
            albumStar);
  // Kiss's album is starred only by bob, so alice's newest list shows no star for it.
  EXPECT_EQ(starOf(Json("getAlbumList2?type=newest")["albumList2"].toObject()["album"].toArray(), kissAlbum),
            "");
  // The same calls in XML must still pass the schema check with starred attributes present.
  for (const std::string& call :
       std::vector<std::string>{"getArtists", "getArtist?id=" + hotelArtist, "getAlbum?id=" + hotelAlbum,
                                "search3?query=", "getAlbumList2?type=newest"}) {
    Xml(call);  // valid with the stars
  }
}

TEST_F(SubsonicDataTest, StarredPlaylistAndNowPlayingSongsCarryTheirAlbumFields) {
  const std::string hotel = SongId("Hotel California"), uprising = SongId("Uprising");
  Xml("star?id=" + hotel);
  Xml("setRating?id=" + hotel + "&rating=4");
  // Alice's own now-playing entry, so getNowPlaying below has exactly one entry.
  Xml("scrobble?id=" + uprising + "&submission=false");
  const std::string playlist = MakePlaylist("Both", {uprising, hotel});
  // getSong's answers are the reference. Each list entry below must repeat every field of the
  // matching song, including the user fields starred and userRating.
  const QJsonObject hotelSong = Json("getSong?id=" + hotel)["song"].toObject();
  const QJsonObject uprisingSong = Json("getSong?id=" + uprising)["song"].toObject();
  EXPECT_EQ(hotelSong["year"].toInt(), 1977);
  EXPECT_EQ(hotelSong["genre"].toString(), "Rock");

  const QJsonArray starred = Json("getStarred2")["starred2"].toObject()["song"].toArray();
  ASSERT_EQ(starred.size(), 1);
  ExpectSongFields(starred[0].toObject(), hotelSong);
  const QJsonArray entries = Json("getPlaylist?id=" + playlist)["playlist"].toObject()["entry"].toArray();
  ASSERT_EQ(entries.size(), 2);
  ExpectSongFields(entries[0].toObject(), uprisingSong);
  ExpectSongFields(entries[1].toObject(), hotelSong);
  const QJsonArray playing = Json("getNowPlaying")["nowPlaying"].toObject()["entry"].toArray();
  ASSERT_EQ(playing.size(), 1);
  // The now-playing entry is compared with uprising's getSong answer field by field, so it must
  // carry the album fields too.
  ExpectSongFields(playing[0].toObject(), uprisingSong);
  // The XML answers say the same, and stay valid.
  EXPECT_EQ(XmlAttribute(Xml("getStarred2"), "song", "albumId"),
            hotelSong["albumId"].toString().toStdString());
  // XmlAttribute reads the first entry element, which is uprising, the first song of the playlist.
  EXPECT_EQ(XmlAttribute(Xml("getPlaylist?id=" + playlist), "entry", "albumId"),
            uprisingSong["albumId"].toString().toStdString());
  EXPECT_EQ(XmlAttribute(Xml("getNowPlaying"), "entry", "artistId"),
            uprisingSong["artistId"].toString().toStdString());
}

}  // namespace
}  // namespace vorel::test
