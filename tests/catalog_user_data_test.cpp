// What users keep of the collection (user_data.h), in a real SQLite index file: stars,
// ratings and plays per user and item kind, playlists, data kept across reopening and
// beside the files' tables, and songs that leave the collection keeping their data for 30
// days, getting it back when they return, and losing it only after that.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <set>
#include <string>

#include "catalog/index/music_index.h"
#include "catalog/users/user_data.h"
#include "support/temp_dir.h"

namespace catalog {
namespace {

// One day in milliseconds (24 × 3600 × 1000 = 86,400,000). Every time in these tests is an
// epoch-millisecond value passed in by the test, so no clock is read and each check can name its
// exact time.
constexpr std::int64_t kDay = 24LL * 3600 * 1000;
// A fixed base time. Each time in a test is an offset from it, so expected values such as kT0 +
// 100 can be written out exactly.
constexpr std::int64_t kT0 = 1'700'000'000'000;

// Each test gets its own temporary directory, so the index file is absent at the start unless the
// test writes it first.
class UserDataTest : public testing::Test {
 protected:
  // Uses EXPECT rather than ASSERT so that a failed open prints the error text and returns a null
  // pointer. Each caller then stops with ASSERT_TRUE on that pointer.
  std::unique_ptr<UserData> Open() {
    std::string error;
    auto data = UserData::Open(indexFile_, error);
    EXPECT_TRUE(data) << error;
    return data;
  }
  // Reads one user's annotation of one item of one kind. When the lookup fails, or the item has no
  // record, it returns a default Annotation, so the tests read "no data" as zeros (starredMs 0,
  // rating 0, playCount 0). That is how forgotten, swept or moved-away data shows up below.
  Annotation Of(UserData& data, const std::string& user, ItemKind kind, const std::string& item) {
    std::string error;
    const auto found = data.Annotations(user, kind, {item}, error);
    EXPECT_TRUE(found) << error;
    if (!found || !found->contains(item)) return {};
    return found->at(item);
  }

  // Must stay declared before indexFile_, because members are initialised in declaration order and
  // indexFile_ is built from dir_.path().
  vorel::test::TempDir dir_{"vorel-user-data"};
  // The state subdirectory is not made here. The tests that open the file with sqlite3 directly
  // first either let an Open run or create the directory themselves.
  std::string indexFile_ = dir_.path() + "/state/index.sqlite";
};

TEST_F(UserDataTest, StarsRatingsAndPlaysArePerUserAndKindAndSurviveReopening) {
  {
    // This first instance lives only inside the braces. The checks below read from a second
    // instance, so they see only what reached the file.
    auto data = Open();
    ASSERT_TRUE(data);
    std::string error;
    ASSERT_TRUE(data->SetStar("alice", ItemKind::kSong, "42", true, kT0, error)) << error;
    ASSERT_TRUE(data->SetStar("alice", ItemKind::kSong, "42", true, kT0 + 5000, error)) << error;
    ASSERT_TRUE(data->SetStar("alice", ItemKind::kAlbum, "42", true, kT0 + 1, error)) << error;
    ASSERT_TRUE(data->SetRating("alice", ItemKind::kSong, "42", 4, error)) << error;
    ASSERT_TRUE(data->CountPlay("alice", "42", kT0 + 100, error)) << error;
    // Plays arrive as +100 and then +50. The count becomes 2, but playedMs keeps the larger time,
    // +100, rather than the time of the last call.
    ASSERT_TRUE(data->CountPlay("alice", "42", kT0 + 50, error)) << error;  // reported late
    ASSERT_TRUE(data->SetStar("bob", ItemKind::kSong, "7", true, kT0, error)) << error;
  }
  auto data = Open();
  ASSERT_TRUE(data);
  const Annotation song = Of(*data, "alice", ItemKind::kSong, "42");
  EXPECT_EQ(song.starredMs, kT0) << "starring again keeps the first time";
  EXPECT_EQ(song.rating, 4);
  EXPECT_EQ(song.playCount, 2);
  EXPECT_EQ(song.playedMs, kT0 + 100) << "the last play never goes back";
  EXPECT_EQ(Of(*data, "alice", ItemKind::kAlbum, "42").starredMs, kT0 + 1);
  EXPECT_EQ(Of(*data, "bob", ItemKind::kSong, "42").starredMs, 0) << "another user's stars are their own";
  EXPECT_EQ(Of(*data, "alice", ItemKind::kSong, "7").starredMs, 0);

  std::string error;
  // Starred lists the items of one kind as pairs whose first member is the item id. Alice's album
  // star on "42" does not appear in the song list.
  const auto starred = data->Starred("alice", ItemKind::kSong, error);
  ASSERT_TRUE(starred) << error;
  ASSERT_EQ(starred->size(), 1u);
  EXPECT_EQ(starred->front().first, "42");
  ASSERT_TRUE(data->SetStar("alice", ItemKind::kSong, "42", false, kT0, error)) << error;
  EXPECT_TRUE(data->Starred("alice", ItemKind::kSong, error)->empty());
  EXPECT_EQ(Of(*data, "alice", ItemKind::kSong, "42").rating, 4) << "unstarring keeps the rating";
}

TEST_F(UserDataTest, RatingsAreOneToFiveAndZeroRemovesThem) {
  auto data = Open();
  ASSERT_TRUE(data);
  struct Case {
    int rating;
    bool accepted;
    int kept;
  } cases[] = {{3, true, 3}, {5, true, 5}, {6, false, 5}, {-1, false, 5}, {1, true, 1}, {0, true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rating);
    std::string error;
    // A refused rating shows up only as a false return. The error text is printed but not checked.
    EXPECT_EQ(data->SetRating("alice", ItemKind::kSong, "9", c.rating, error), c.accepted) << error;
    EXPECT_EQ(Of(*data, "alice", ItemKind::kSong, "9").rating, c.kept);
  }
}

TEST_F(UserDataTest, PlaylistsKeepTheirOrderOwnerAndFlagsAndIdsAreNeverGivenAgain) {
  auto data = Open();
  ASSERT_TRUE(data);
  std::string error;
  const auto first = data->CreatePlaylist("alice", "Road", {"3", "1", "3", "2"}, kT0, error);
  ASSERT_TRUE(first) << error;
  // An empty song list is accepted when a playlist is created.
  const auto second = data->CreatePlaylist("bob", "Bob's", {}, kT0, error);
  ASSERT_TRUE(second) << error;

  // Only the fields set on the change are applied: name is left unset and stays "Road". Songs
  // replaces the entire list rather than adding to it.
  PlaylistChange change;
  change.comment = "for the car";
  change.isPublic = true;
  change.songs = std::vector<std::string>{"2", "3"};
  // The change time becomes changedMs (kT0 + 10), while createdMs stays at the creation time kT0.
  ASSERT_TRUE(data->UpdatePlaylist(*first, change, kT0 + 10, error)) << error;
  const auto road = data->FindPlaylist(*first, error);
  ASSERT_TRUE(road) << error;
  EXPECT_EQ(road->name, "Road") << "what a change leaves out stays";
  EXPECT_EQ(road->comment, "for the car");
  EXPECT_TRUE(road->isPublic);
  EXPECT_EQ(road->owner, "alice");
  EXPECT_EQ(road->createdMs, kT0);
  EXPECT_EQ(road->changedMs, kT0 + 10);
  EXPECT_EQ(road->songs, (std::vector<std::string>{"2", "3"}));

  // Carol owns nothing, so she sees only Alice's public playlist. Bob sees his own private
  // playlist plus that public one, which is 2.
  const auto seen = data->Playlists("carol", error);
  ASSERT_TRUE(seen) << error;
  ASSERT_EQ(seen->size(), 1u) << "another user sees only the public ones";
  EXPECT_EQ(seen->front().id, *first);
  EXPECT_EQ(data->Playlists("bob", error)->size(), 2u);

  ASSERT_TRUE(data->DeletePlaylist(*second, error)) << error;
  EXPECT_FALSE(data->FindPlaylist(*second, error));
  // Error has stayed empty since the earlier successful calls, so this checks only that
  // FindPlaylist wrote nothing while returning no playlist.
  EXPECT_TRUE(error.empty()) << "a missing playlist is not a failure: " << error;
  // Deleting or updating a playlist that is already gone returns false.
  EXPECT_FALSE(data->DeletePlaylist(*second, error));
  EXPECT_FALSE(data->UpdatePlaylist(*second, change, kT0, error));
  const auto third = data->CreatePlaylist("bob", "Again", {}, kT0, error);
  ASSERT_TRUE(third) << error;
  // Ids only grow: the new playlist's id is greater than the deleted one's, so an old id held
  // elsewhere can never name a newer playlist.
  EXPECT_GT(*third, *second) << "a deleted playlist's id is not given to another";
}

TEST_F(UserDataTest, ASongThatLeavesKeepsItsDataThirtyDaysAndGetsItBackWhenItReturns) {
  auto data = Open();
  ASSERT_TRUE(data);
  std::string error;
  // Both songs start with a star and one play at kT0, so what survives later can be told apart by
  // playCount and starredMs.
  for (const char* song : {"1", "2"}) {
    ASSERT_TRUE(data->SetStar("alice", ItemKind::kSong, song, true, kT0, error)) << error;
    ASSERT_TRUE(data->CountPlay("alice", song, kT0, error)) << error;
  }
  ASSERT_TRUE(data->SetStar("alice", ItemKind::kAlbum, "gone-album", true, kT0, error)) << error;
  const auto list = data->CreatePlaylist("alice", "Mix", {"1", "2", "1"}, kT0, error);
  ASSERT_TRUE(list) << error;

  // The lambdas capture `present` by reference, so reassigning it between calls changes what the
  // next Sweep is told is in the collection.
  std::set<std::string> present = {"1", "2"};
  // Each call hands Sweep a predicate answering "is this song id still here?", the current time,
  // and the keep period.
  const auto sweep = [&](std::int64_t now) {
    std::string sweepError;
    EXPECT_TRUE(data->Sweep([&](std::string_view id) { return present.contains(std::string(id)); }, now,
                            UserData::kKeepVanishedMs, sweepError))
        << sweepError;
  };
  sweep(kT0);
  present = {};  // both leave (an unmounted folder, say)
  sweep(kT0 + 1 * kDay);
  sweep(kT0 + 20 * kDay);
  // Song 1 is present again at day 25, so its leaving mark is dropped and the day-31 sweep keeps
  // its data.
  present = {"1"};  // one comes back before its time is up
  sweep(kT0 + 25 * kDay);
  // 25 − 1 = 24 days since song 2 was first seen missing, which is still within the keep period.
  EXPECT_EQ(Of(*data, "alice", ItemKind::kSong, "2").playCount, 1) << "still kept after 24 days away";
  // 31 days + 1 ms minus 1 day gives 30 days + 1 ms since song 2 left, just past the keep period.
  // Song 1 is present and untouched.
  sweep(kT0 + 31 * kDay + 1);

  const Annotation back = Of(*data, "alice", ItemKind::kSong, "1");
  EXPECT_GT(back.starredMs, 0) << "a song that came back keeps its data";
  EXPECT_EQ(back.playCount, 1);
  const Annotation gone = Of(*data, "alice", ItemKind::kSong, "2");
  EXPECT_EQ(gone.starredMs, 0) << "a song gone for more than 30 days loses its data";
  EXPECT_EQ(gone.playCount, 0);
  // Sweeping song 2 also removes it from the playlist. Song 1's two entries keep their places.
  EXPECT_EQ(data->FindPlaylist(*list, error)->songs, (std::vector<std::string>{"1", "1"}));
  EXPECT_GT(Of(*data, "alice", ItemKind::kAlbum, "gone-album").starredMs, 0) << "only songs are swept";

  // Song 1 leaves again, and its period counts from this day-40 sweep, not from its first
  // departure at day 1.
  present = {};  // song 1 leaves again: its 30 days start again
  sweep(kT0 + 40 * kDay);
  sweep(kT0 + 60 * kDay);
  EXPECT_EQ(Of(*data, "alice", ItemKind::kSong, "1").playCount, 1);
  // Day 71 is 31 days after day 40, past the keep period. The data goes and the playlist's last
  // songs with it.
  sweep(kT0 + 71 * kDay);
  EXPECT_EQ(Of(*data, "alice", ItemKind::kSong, "1").playCount, 0);
  EXPECT_TRUE(data->FindPlaylist(*list, error)->songs.empty());
}

TEST_F(UserDataTest, AForgottenUserLosesAllTheyKeptAndNoOneElseDoes) {
  auto data = Open();
  ASSERT_TRUE(data);
  std::string error;
  // Both users get identical data, so anything wrongly removed from Bob would show as a
  // difference.
  for (const char* user : {"alice", "bob"}) {
    ASSERT_TRUE(data->SetStar(user, ItemKind::kSong, "1", true, kT0, error)) << error;
    ASSERT_TRUE(data->CountPlay(user, "1", kT0, error)) << error;
    ASSERT_TRUE(data->CreatePlaylist(user, "List", {"1"}, kT0, error)) << error;
  }
  const auto bobs = data->Playlists("bob", error);
  ASSERT_TRUE(bobs && bobs->size() == 1u);
  // Forgetting Alice removes her annotations and her playlists. Bob's record of the very same song
  // and his playlist stay.
  ASSERT_TRUE(data->ForgetUser("alice", error)) << error;
  EXPECT_EQ(Of(*data, "alice", ItemKind::kSong, "1").playCount, 0);
  EXPECT_TRUE(data->Playlists("alice", error)->empty());
  EXPECT_EQ(Of(*data, "bob", ItemKind::kSong, "1").playCount, 1);
  EXPECT_EQ(data->FindPlaylist(bobs->front().id, error)->songs, std::vector<std::string>{"1"});
}

TEST_F(UserDataTest, DataOutlivesARebuildOfTheFilesTables) {
  {
    auto data = Open();
    ASSERT_TRUE(data);
    // MusicIndex and UserData are open on the same file at once. Writes then happen through
    // UserData while the index is held.
    auto opened = MusicIndex::Open(indexFile_);
    ASSERT_TRUE(opened.index) << opened.error;
    std::string error;
    ASSERT_TRUE(data->SetStar("alice", ItemKind::kSong, "5", true, kT0, error)) << error;
    ASSERT_TRUE(data->CreatePlaylist("alice", "Kept", {"5"}, kT0, error)) << error;
  }
  // The files' tables of another version: made again; what the users keep stays.
  sqlite3* db = nullptr;
  // Setting SQLite's user_version, which the files' tables go by, makes the next MusicIndex::Open
  // treat them as another version and make them again.
  ASSERT_EQ(sqlite3_open(indexFile_.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version = 3", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  // The rebuild happens here, before UserData is reopened, so the reads below show the users'
  // tables came through it.
  auto opened = MusicIndex::Open(indexFile_);
  ASSERT_TRUE(opened.index) << opened.error;
  auto data = Open();
  ASSERT_TRUE(data);
  EXPECT_EQ(Of(*data, "alice", ItemKind::kSong, "5").starredMs, kT0);
  std::string error;
  const auto playlists = data->Playlists("alice", error);
  ASSERT_TRUE(playlists) << error;
  ASSERT_EQ(playlists->size(), 1u);
  EXPECT_EQ(playlists->front().songs, std::vector<std::string>{"5"});
}

TEST_F(UserDataTest, DataOfAnItemThatClearlyMovedFollowsItAndMergesWithWhatTheNewIdHas) {
  auto data = Open();
  ASSERT_TRUE(data);
  std::string error;
  // Alice's data on song 1: star at kT0 + 10, rating 3, plays at +5 and +6, giving count 2 with
  // last play at +6.
  ASSERT_TRUE(data->SetStar("alice", ItemKind::kSong, "1", true, kT0 + 10, error)) << error;
  ASSERT_TRUE(data->SetRating("alice", ItemKind::kSong, "1", 3, error)) << error;
  ASSERT_TRUE(data->CountPlay("alice", "1", kT0 + 5, error)) << error;
  ASSERT_TRUE(data->CountPlay("alice", "1", kT0 + 6, error)) << error;
  ASSERT_TRUE(data->SetRating("bob", ItemKind::kSong, "1", 2, error)) << error;
  const auto list = data->CreatePlaylist("bob", "Both", {"1", "3", "1"}, kT0, error);
  ASSERT_TRUE(list) << error;
  // Alice already keeps something of the new id: an earlier star and a later play.
  ASSERT_TRUE(data->SetStar("alice", ItemKind::kSong, "2", true, kT0, error)) << error;
  ASSERT_TRUE(data->CountPlay("alice", "2", kT0 + 9, error)) << error;
  // An album of the same print is another kind: untouched.
  ASSERT_TRUE(data->SetStar("alice", ItemKind::kAlbum, "1", true, kT0, error)) << error;

  ASSERT_TRUE(data->FollowMoves(ItemKind::kSong, {{"1", "P"}, {"3", "Q"}}, {{"2", "P"}}, kT0 + 20, error))
      << error;
  // The merge keeps the earlier star (kT0 against kT0 + 10) and takes rating 3 because 2 had none.
  // Play counts add (2 + 1 = 3), and playedMs is the later of +6 and +9.
  const Annotation merged = Of(*data, "alice", ItemKind::kSong, "2");
  EXPECT_EQ(merged.starredMs, kT0) << "the earlier star";
  EXPECT_EQ(merged.rating, 3) << "the new id had none";
  EXPECT_EQ(merged.playCount, 3);
  EXPECT_EQ(merged.playedMs, kT0 + 9);
  // Bob's rating moves too, even though Bob had nothing on song 2.
  EXPECT_EQ(Of(*data, "bob", ItemKind::kSong, "2").rating, 2);
  // The old id is left with no data for either user.
  EXPECT_EQ(Of(*data, "alice", ItemKind::kSong, "1").starredMs, 0);
  EXPECT_EQ(Of(*data, "bob", ItemKind::kSong, "1").rating, 0);
  // The move was given for songs only, so the album that shares the id "1" keeps its star.
  EXPECT_EQ(Of(*data, "alice", ItemKind::kAlbum, "1").starredMs, kT0);
  const auto playlist = data->FindPlaylist(*list, error);
  ASSERT_TRUE(playlist) << error;
  // Playlist entries of "1" are renamed in place, order and duplicates kept. "3" did not move and
  // stays.
  EXPECT_EQ(playlist->songs, (std::vector<std::string>{"2", "3", "2"}));
}

TEST_F(UserDataTest, AnItemMovesOnlyWhenItsPrintIsThatOfOneItemThatLeftAndOneThatCame) {
  // The items one FollowMoves call reports as gone and as newly appeared, each paired with its
  // print.
  struct Call {
    std::vector<PrintedItem> gone, appeared;
  };
  // A move happens only when exactly one item has left with a print and exactly one has come with
  // it. The expected outcomes below follow from that.
  struct Case {
    const char* what;
    std::vector<Call> calls;  // one per scan
    const char* movedTo;      // nullptr: nothing moves
  } cases[] = {
      {"left and came in one scan", {{{{"old", "P"}}, {{"new", "P"}}}}, "new"},
      {"came a scan later: remembered with its print", {{{{"old", "P"}}, {}}, {{}, {{"new", "P"}}}}, "new"},
      {"another print", {{{{"old", "P"}}, {{"new", "R"}}}}, nullptr},
      {"two came", {{{{"old", "P"}}, {{"new", "P"}, {"copy", "P"}}}}, nullptr},
      {"two left at once, one with data", {{{{"old", "P"}, {"twin", "P"}}, {{"new", "P"}}}}, nullptr},
      {"one left before, one now", {{{{"old", "P"}}, {}}, {{{"twin", "P"}}, {{"new", "P"}}}}, nullptr},
      {"it came back instead", {{{{"old", "P"}}, {}}, {{}, {{"old", "P"}}}, {{}, {{"new", "P"}}}}, nullptr},
  };
  // Each case runs for both songs and albums, because the move rule is checked for both kinds.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const ItemKind kind : {ItemKind::kSong, ItemKind::kAlbum}) {
      // The file is removed before each run, so prints remembered by the previous case or kind
      // cannot carry over.
      std::filesystem::remove(indexFile_);
      auto data = Open();
      ASSERT_TRUE(data);
      std::string error;
      // Only "old" has data. "twin", "copy" and "new" start empty, so a move shows as a star on
      // exactly one of them.
      ASSERT_TRUE(data->SetStar("alice", kind, "old", true, kT0, error)) << error;
      std::int64_t now = kT0;
      for (const Call& call : c.calls) {
        // `now` advances one day before each call, so every scan in a case has its own, later
        // time.
        ASSERT_TRUE(data->FollowMoves(kind, call.gone, call.appeared, now += kDay, error)) << error;
      }
      // "old" keeps its star unless something moved. The loop below checks that a refused move
      // copied the star to no one.
      EXPECT_EQ(Of(*data, "alice", kind, "old").starredMs, c.movedTo ? 0 : kT0);
      for (const char* id : {"new", "copy", "twin"}) {
        EXPECT_EQ(Of(*data, "alice", kind, id).starredMs, c.movedTo && std::string(id) == c.movedTo ? kT0 : 0)
            << id;
      }
    }
  }
}

TEST_F(UserDataTest, TablesOfTheFirstVersionAreMovedOnKeepingWhatTheyHold) {
  // The directory is made by hand because sqlite3_open does not create a missing parent directory,
  // and here no Open runs first.
  std::filesystem::create_directories(std::filesystem::path(indexFile_).parent_path());
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(indexFile_.c_str(), &db), SQLITE_OK);
    // Builds the first version of the users' tables by hand. Its vanished_songs table has no print
    // column. It holds one starred song, 'gone', recorded as gone since time 7.
    ASSERT_EQ(sqlite3_exec(db,
                           "PRAGMA application_id = 1450136172;"
                           "CREATE TABLE user_data_schema(version INTEGER NOT NULL);"
                           "INSERT INTO user_data_schema VALUES(1);"
                           "CREATE TABLE annotations(user TEXT NOT NULL, kind INTEGER NOT NULL,"
                           " item TEXT NOT NULL, starred INTEGER NOT NULL DEFAULT 0,"
                           " rating INTEGER NOT NULL DEFAULT 0, play_count INTEGER NOT NULL DEFAULT 0,"
                           " played INTEGER NOT NULL DEFAULT 0, PRIMARY KEY(user, kind, item)) WITHOUT ROWID;"
                           "CREATE TABLE vanished_songs(song TEXT PRIMARY KEY, since INTEGER NOT NULL)"
                           " WITHOUT ROWID;"
                           "INSERT INTO annotations(user, kind, item, starred) VALUES('alice', 0, 'gone', 5);"
                           "INSERT INTO vanished_songs VALUES('gone', 7)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  auto data = Open();
  ASSERT_TRUE(data);
  EXPECT_EQ(Of(*data, "alice", ItemKind::kSong, "gone").starredMs, 5);
  std::string error;
  // Gone before its print was kept: it cannot be known again, and is swept in time.
  ASSERT_TRUE(data->FollowMoves(ItemKind::kSong, {}, {{"new", "P"}}, kT0, error)) << error;
  EXPECT_EQ(Of(*data, "alice", ItemKind::kSong, "gone").starredMs, 5);
  // The time is 7 + keep period + 1, one millisecond past the keep period counted from the
  // carried-over `since` of 7. The predicate reports nothing present.
  ASSERT_TRUE(data->Sweep([](std::string_view) { return false; }, 7 + UserData::kKeepVanishedMs + 1,
                          UserData::kKeepVanishedMs, error))
      << error;
  EXPECT_EQ(Of(*data, "alice", ItemKind::kSong, "gone").starredMs, 0) << "swept from when it left";
  // And one that leaves now is remembered with its print.
  ASSERT_TRUE(data->SetStar("alice", ItemKind::kSong, "a", true, kT0, error)) << error;
  // After the upgrade, a song that leaves now is remembered with its print. A song arriving a call
  // later with the same print Q takes over its star.
  ASSERT_TRUE(data->FollowMoves(ItemKind::kSong, {{"a", "Q"}}, {}, kT0, error)) << error;
  ASSERT_TRUE(data->FollowMoves(ItemKind::kSong, {}, {{"b", "Q"}}, kT0 + 1, error)) << error;
  EXPECT_EQ(Of(*data, "alice", ItemKind::kSong, "b").starredMs, kT0);
  sqlite3* db = nullptr;
  // A separate sqlite3 connection reads the version straight from the table, not through UserData.
  ASSERT_EQ(sqlite3_open(indexFile_.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* version = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT version FROM user_data_schema", -1, &version, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(version), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(version, 0), 2);
  sqlite3_finalize(version);
  sqlite3_close(db);
}

TEST_F(UserDataTest, TablesOfANewerVersionAreRefused) {
  // The first Open creates the users' tables so that their version can then be raised by hand to
  // 99.
  ASSERT_TRUE(Open());
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(indexFile_.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "UPDATE user_data_schema SET version = 99", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  std::string error;
  // Opening tables marked newer fails, and the error says "newer".
  EXPECT_FALSE(UserData::Open(indexFile_, error));
  EXPECT_NE(error.find("newer"), std::string::npos) << error;
}

}  // namespace
}  // namespace catalog
