// What users keep follows a song or an album whose id changed because it moved, asked of
// the real service over HTTPS with real tagged files: a song without an album tag moved
// to another folder (while the service runs, and while it is stopped) keeps its star,
// rating, plays and playlist place under its new id, and nothing stays under the old one;
// two identical files that move leave their data where it was; an album whose folder is
// renamed keeps its star. Albums carry the asking user's plays of their songs in every
// answer that lists them, valid against the Subsonic schema.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QJsonArray>
#include <QJsonObject>
#include <filesystem>
#include <map>
#include <memory>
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

// Credentials as in the fixture: c=tests names the client.
constexpr const char* kAdmin = "u=alice&p=alice-pass&c=tests";
constexpr const char* kOther = "u=bob&p=bob-pass&c=tests";

// album is optional because a song without an album tag gets an id that depends on its folder.
// track defaults to 0 for such songs.
struct Recording {
  std::string path;
  std::string artist;
  std::string title;
  std::optional<std::string> album;
  int track = 0;
};

class SubsonicMovesTest : public testing::Test {
 protected:
  // Makes the files, starts the service and adds the two users.
  void StartWith(const std::vector<Recording>& recordings) {
    // ASSERT in a helper returns only from the helper, so a failed file still lets Start run; the
    // test then fails on that assertion.
    for (const Recording& recording : recordings) ASSERT_TRUE(MakeFile(recording));
    Start();
    ASSERT_TRUE(AddUser(*server_, "alice", "alice-pass"));
    ASSERT_TRUE(AddUser(*server_, "bob", "bob-pass"));
  }
  // Tags are artist, title, optional album and track. Files are two seconds long, with the folders
  // made first.
  bool MakeFile(const Recording& recording) {
    AudioRecipe recipe;
    recipe.seconds = 2.0;
    recipe.tags = {recording.artist, recording.title, recording.album, recording.track, 0};
    const fs::path file = Path(recording.path);
    fs::create_directories(file.parent_path());
    return MakeAudioFile(file, recipe);
  }
  // Called again after server_->Stop() to restart on the same state directory, replacing server_
  // and client_.
  void Start() {
    server_ = std::make_unique<CatalogServer>(CatalogOptions{{music_.path()}, {}, 0, state_.path(), true});
    ASSERT_TRUE(server_->running());
    client_ = ClientFor(*server_);
  }
  fs::path Path(const std::string& relative) const { return fs::path(music_.path()) / relative; }
  // Parent folders of the destination are created first, so moves into new folders succeed.
  void Move(const std::string& from, const std::string& to) {
    fs::create_directories(Path(to).parent_path());
    fs::rename(Path(from), Path(to));
  }
  // Has the service scan again and waits until it has seen `counts` ("(1 new, 0 changed,
  // 1 removed)"): the users' data is kept in step before that line is written.
  void Rescan(const std::string& counts) {
    // Every answer here is expected with status ok.
    Xml("startScan");
    ASSERT_FALSE(server_->WaitForServiceLog(counts).empty()) << counts;
  }

  // Unlike the data test, this Xml has no status parameter, so every call through it must succeed.
  std::string Xml(const std::string& call, const char* auth = kAdmin) {
    const std::string target = "/rest/" + call + (call.find('?') == std::string::npos ? "?" : "&") + auth;
    auto res = client_->Get(target);
    EXPECT_TRUE(res) << target;
    if (!res) return {};
    EXPECT_TRUE(ValidatesAgainstSchema(res->body)) << target << "\n" << res->body;
    EXPECT_EQ(XmlAttribute(res->body, "subsonic-response", "status"), "ok") << target << "\n" << res->body;
    return res->body;
  }
  QJsonObject Json(const std::string& call, const char* auth = kAdmin) {
    const std::string target =
        "/rest/" + call + (call.find('?') == std::string::npos ? "?" : "&") + auth + "&f=json";
    auto res = client_->Get(target);
    EXPECT_TRUE(res) << target;
    return res ? JsonResponse(res->body) : QJsonObject();
  }
  // The songs of the collection by path under the music folder, as the API describes them.
  std::map<std::string, QJsonObject> SongsByPath(const char* auth = kAdmin) {
    std::map<std::string, QJsonObject> songs;
    for (const auto& song : Json("search3?query=", auth)["searchResult3"].toObject()["song"].toArray()) {
      songs[song.toObject()["path"].toString().toStdString()] = song.toObject();
    }
    return songs;
  }
  // A path not listed gives an empty id, because operator[] inserts an empty object.
  std::string SongAt(const std::string& path) { return SongsByPath()[path]["id"].toString().toStdString(); }
  std::string AlbumAt(const std::string& path) {
    return SongsByPath()[path]["albumId"].toString().toStdString();
  }
  // How many rows of the users' data (any user's annotations, playlist places) name `item`,
  // read from the index file itself.
  int RowsNaming(const std::string& item) {
    // Opened read-only on the running service's index file, so the count reflects rows already
    // written.
    sqlite3* db = nullptr;
    const std::string file = state_.path() + "/index.sqlite";
    EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db,
                                 "SELECT (SELECT count(*) FROM annotations WHERE item = ?1)"
                                 " + (SELECT count(*) FROM playlist_songs WHERE song = ?1)",
                                 -1, &statement, nullptr),
              SQLITE_OK);
    // Parameter ?1 appears twice in the statement and one bind serves both. SQLITE_TRANSIENT makes
    // SQLite copy the string.
    sqlite3_bind_text(statement, 1, item.c_str(), -1, SQLITE_TRANSIENT);
    // -1 means the query gave no row, which no real count can equal.
    const int rows = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int(statement, 0) : -1;
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
  }
  // The name goes into the query unencoded, so callers use plain names.
  std::string MakePlaylist(const std::string& name, const std::string& song) {
    return XmlAttribute(Xml("createPlaylist?name=" + name + "&songId=" + song), "playlist", "id");
  }

  TempDir music_{"vorel-subsonic-moves-music"};
  TempDir state_{"vorel-subsonic-moves-state"};
  std::unique_ptr<CatalogServer> server_;
  std::unique_ptr<httplib::SSLClient> client_;
};

// A song without an album tag: its id holds its folder.
const std::vector<Recording> kLooseSongs = {
    {"inbox/one.mp3", "Eagles", "Hotel California", std::nullopt},
    {"inbox/two.mp3", "Muse", "Uprising", std::nullopt},
};

// The song has no album tag, so each move to a new folder gives it a new id.
TEST_F(SubsonicMovesTest, ASongMovedToAnotherFolderKeepsItsDataWhileServingAndAcrossAStop) {
  StartWith(kLooseSongs);
  const std::string first = SongAt("inbox/one.mp3"), other = SongAt("inbox/two.mp3");
  ASSERT_FALSE(first.empty());
  Xml("star?id=" + first);
  Xml("setRating?id=" + first + "&rating=4");
  // Two plays at different times; played should stay the later one after each move.
  Xml("scrobble?id=" + first + "&time=1700000000000");
  Xml("scrobble?id=" + first + "&time=1700000100000");
  Xml("star?id=" + first, kOther);
  // The playlist place is the third row that must follow the song, besides alice's and bob's
  // annotations.
  const std::string list = MakePlaylist("Kept", first);
  const QJsonObject before = SongsByPath()["inbox/one.mp3"];
  ASSERT_EQ(before["playCount"].toInt(), 2);

  // Two moves in turn: first while serving and picked up by a rescan, then while stopped and
  // picked up on Start.
  struct Step {
    const char* to;
    bool stopped;  // moved while the service was stopped
  } steps[] = {{"sorted/eagles/one.mp3", false}, {"archive/one.mp3", true}};
  std::string from = "inbox/one.mp3", id = first;
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.to) + (step.stopped ? " (stopped)" : " (serving)"));
    // Nothing is waited for after Start: the checks below expect the move already applied when the
    // service answers.
    if (step.stopped) {
      server_->Stop();
      Move(from, step.to);
      Start();
    } else {
      Move(from, step.to);
      Rescan("(1 new, 0 changed, 1 removed)");
    }
    const std::string moved = SongAt(step.to);
    ASSERT_FALSE(moved.empty());
    // The id must change, otherwise the checks below would pass without any data being carried
    // over.
    ASSERT_NE(moved, id) << "the song's id holds its folder";
    const QJsonObject song = SongsByPath()[step.to];
    // Star and played times are compared with the values before any move, so data is carried over,
    // not recreated with new times.
    EXPECT_EQ(song["starred"], before["starred"]) << "the first star's time";
    EXPECT_EQ(song["userRating"].toInt(), 4);
    EXPECT_EQ(song["playCount"].toInt(), 2);
    EXPECT_EQ(song["played"], before["played"]);
    EXPECT_FALSE(SongsByPath(kOther)[step.to]["starred"].toString().isEmpty()) << "every user's data";
    const QJsonObject playlist = Json("getPlaylist?id=" + list)["playlist"].toObject();
    ASSERT_EQ(playlist["entry"].toArray().size(), 1);
    EXPECT_EQ(playlist["entry"].toArray()[0].toObject()["id"].toString().toStdString(), moved);
    // One annotation row per user for the song plus the playlist row makes 3 under the new id and
    // 0 under the old.
    EXPECT_EQ(RowsNaming(id), 0) << "nothing stays under the old id";
    EXPECT_EQ(RowsNaming(moved), 3) << "alice's and bob's notes, the playlist place";
    // The other song kept what it had: nothing.
    EXPECT_FALSE(SongsByPath()["inbox/two.mp3"].contains("starred"));
    // The other song never moved, so it keeps its id.
    EXPECT_EQ(SongAt("inbox/two.mp3"), other);
    // The next step moves from where this one left the song, and checks against the id it has now.
    from = step.to;
    id = moved;
  }
}

// Same tags in two folders make two songs with different ids, since their ids depend on the
// folder.
TEST_F(SubsonicMovesTest, IdenticalSongsThatMoveTakeNoData) {
  // The same file in two folders: two songs of one print.
  StartWith({{"x/same.mp3", "Eagles", "Hotel California", std::nullopt},
             {"y/same.mp3", "Eagles", "Hotel California", std::nullopt},
             {"z/other.mp3", "Muse", "Uprising", std::nullopt}});
  const std::string x = SongAt("x/same.mp3"), y = SongAt("y/same.mp3");
  ASSERT_FALSE(x.empty());
  ASSERT_NE(x, y);
  // x is starred and y is played. After both move, their data is not carried to either new song.
  Xml("star?id=" + x);
  Xml("scrobble?id=" + y);
  Move("x/same.mp3", "x2/same.mp3");
  Move("y/same.mp3", "y2/same.mp3");
  // Both songs move in one scan, giving 2 new and 2 removed.
  Rescan("(2 new, 0 changed, 2 removed)");
  const auto songs = SongsByPath();
  for (const char* path : {"x2/same.mp3", "y2/same.mp3"}) {
    ASSERT_TRUE(songs.contains(path)) << path;
    EXPECT_FALSE(songs.at(path).contains("starred")) << path;
    EXPECT_FALSE(songs.at(path).contains("playCount")) << path;
    EXPECT_EQ(RowsNaming(songs.at(path)["id"].toString().toStdString()), 0) << path;
  }
  // Each old id keeps its one annotation row after the scan.
  EXPECT_EQ(RowsNaming(x), 1) << "kept for a while under the id that left";
  EXPECT_EQ(RowsNaming(y), 1);
}

TEST_F(SubsonicMovesTest, AnAlbumWhoseFolderIsRenamedKeepsItsStar) {
  StartWith({{"Blue/01.mp3", "Joni Mitchell", "All I Want", "Blue", 1},
             {"Blue/02.mp3", "Joni Mitchell", "My Old Man", "Blue", 2},
             {"Court/01.mp3", "Joni Mitchell", "Help Me", "Court and Spark", 1}});
  const std::string blue = AlbumAt("Blue/01.mp3"), court = AlbumAt("Court/01.mp3");
  const std::string song = SongAt("Blue/01.mp3");
  ASSERT_FALSE(blue.empty());
  Xml("star?albumId=" + blue);
  // Rating the album too: after the rename it must still lead the highest list below.
  Xml("setRating?id=" + blue + "&rating=5");
  const QString star = Json("getAlbum?id=" + blue)["album"].toObject()["starred"].toString();
  ASSERT_FALSE(star.isEmpty());

  // Renaming the folder changes both songs' paths, so the scan counts 2 new and 2 removed.
  fs::rename(Path("Blue"), Path("Blue (1971)"));
  Rescan("(2 new, 0 changed, 2 removed)");
  const std::string renamed = AlbumAt("Blue (1971)/01.mp3");
  ASSERT_FALSE(renamed.empty());
  ASSERT_NE(renamed, blue) << "the album's id holds its folder";
  // Only the album id changes; the song with an album tag keeps its id.
  EXPECT_EQ(SongAt("Blue (1971)/01.mp3"), song) << "a song with an album tag keeps its id";
  const QJsonObject album = Json("getAlbum?id=" + renamed)["album"].toObject();
  EXPECT_EQ(album["starred"].toString(), star);
  const QJsonArray starred = Json("getStarred2")["starred2"].toObject()["album"].toArray();
  ASSERT_EQ(starred.size(), 1);
  EXPECT_EQ(starred[0].toObject()["id"].toString().toStdString(), renamed);
  EXPECT_EQ(RowsNaming(blue), 0);
  EXPECT_EQ(RowsNaming(renamed), 1);
  // The rating followed the album: the renamed album is first in highest, the only album alice
  // rated.
  EXPECT_EQ(Json("getAlbumList2?type=highest")["albumList2"]
                .toObject()["album"]
                .toArray()[0]
                .toObject()["id"]
                .toString()
                .toStdString(),
            renamed);
  // The other album, never starred, still has no star.
  EXPECT_FALSE(Json("getAlbum?id=" + court)["album"].toObject().contains("starred"));
}

// Three plays by alice of Blue's two songs; bob plays only Court and Spark.
TEST_F(SubsonicMovesTest, AlbumsCarryTheirSongsPlaysByTheAskingUser) {
  StartWith({{"Blue/01.mp3", "Joni Mitchell", "All I Want", "Blue", 1},
             {"Blue/02.mp3", "Joni Mitchell", "My Old Man", "Blue", 2},
             {"Court/01.mp3", "Joni Mitchell", "Help Me", "Court and Spark", 1}});
  const std::string blue = AlbumAt("Blue/01.mp3"), court = AlbumAt("Court/01.mp3");
  const std::string artist = SongsByPath()["Blue/01.mp3"]["artistId"].toString().toStdString();
  const std::string first = SongAt("Blue/01.mp3"), second = SongAt("Blue/02.mp3");
  // Three plays of Blue's songs, the latest reported first; none of Court and Spark's.
  Xml("scrobble?id=" + second + "&id=" + first + "&id=" + first +
      "&time=1700000300000&time=1700000000000&time=1700000100000");
  Xml("star?albumId=" + blue);
  // Bob's play of Court and Spark makes it show playCount 1 to him only.
  Xml("scrobble?id=" + SongAt("Court/01.mp3") + "&time=1700000000000", kOther);

  // Returns the album with `id`, or an object marked missing so the ASSERT below can tell an
  // absent album from one without plays.
  const auto albumIn = [](const QJsonArray& albums, const std::string& id) {
    for (const auto& album : albums) {
      if (album.toObject()["id"].toString().toStdString() == id) return album.toObject();
    }
    return QJsonObject{{"missing", true}};
  };
  // Each call puts albums in a different place in its answer; anything else is read as
  // getAlbumList2.
  const auto albumsOf = [&](const std::string& call, const char* auth) -> QJsonArray {
    const QJsonObject response = Json(call, auth);
    if (call.starts_with("getAlbum?")) return QJsonArray{response["album"].toObject()};
    if (call.starts_with("getArtist?")) return response["artist"].toObject()["album"].toArray();
    if (call.starts_with("search3")) return response["searchResult3"].toObject()["album"].toArray();
    if (call.starts_with("getStarred2")) return response["starred2"].toObject()["album"].toArray();
    return response["albumList2"].toObject()["album"].toArray();
  };
  // Every answer that lists albums, including frequent, which only holds albums with plays.
  const std::string calls[] = {"getAlbum?id=" + blue,
                               "getArtist?id=" + artist,
                               "search3?query=",
                               "getStarred2",
                               "getAlbumList2?type=newest",
                               "getAlbumList2?type=frequent",
                               "getAlbumList2?type=alphabeticalByName"};
  for (const std::string& call : calls) {
    SCOPED_TRACE(call);
    const QJsonObject album = albumIn(albumsOf(call, kAdmin), blue);
    ASSERT_FALSE(album.contains("missing"));
    EXPECT_EQ(album["playCount"].toInt(), 3);
    // played is the latest time, 1700000300000, even though it was reported first in the scrobble.
    EXPECT_EQ(album["played"].toString(), "2023-11-14T22:18:20.000Z") << "the latest play";
    const std::string xml = Xml(call);  // valid against the schema with the plays
    EXPECT_NE(xml.find("playCount=\"3\""), std::string::npos);
    if (call != "getStarred2") {
      EXPECT_FALSE(albumIn(albumsOf(call, kOther), blue).contains("playCount")) << "bob never played it";
    }
    // frequent is left out because Court and Spark has no plays from alice, so it is not in her
    // frequent list.
    if (call.starts_with("getAlbumList2") && call != "getAlbumList2?type=frequent") {
      const QJsonObject unplayed = albumIn(albumsOf(call, kAdmin), court);
      EXPECT_FALSE(unplayed.contains("playCount"));
      EXPECT_FALSE(unplayed.contains("played"));
      EXPECT_EQ(albumIn(albumsOf(call, kOther), court)["playCount"].toInt(), 1);
    }
  }
}

}  // namespace
}  // namespace vorel::test
