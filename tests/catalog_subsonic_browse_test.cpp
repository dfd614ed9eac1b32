// The Subsonic API's browsing of the collection, run as its own process and asked over
// real HTTPS, on tagged files the test makes: artists indexed with "The" and "A" ignored,
// albums with their songs in disc and track order (a compilation one album, a disc
// folder part of its album), songs carrying their album's fields, album lists of every
// kind the collection gives, random songs and genres, folder browsing, cover pictures
// scaled and cached, lyrics synced and plain, and search3's artists and albums. Every
// XML answer validates against the Subsonic 1.16.1 schema and says the same in JSON.
#include <gtest/gtest.h>
#include <vips/vips.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/audio_fixture.h"
#include "support/catalog_server.h"
#include "support/loopback_client.h"
#include "support/result_page_rows.h"
#include "support/subsonic_answers.h"
#include "support/temp_dir.h"

namespace vorel::test {
namespace {

namespace fs = std::filesystem;

// Credentials sent as query parameters on every call, matching the user that SetUpTestSuite adds;
// the space in the password is percent-encoded.
constexpr const char* kAuth = "u=alice&p=open%20sesame&v=1.16.1&c=test";

// One tagged file to create, with its path relative to the music folder; the tests' expected
// albums, genres, years and counts all follow from the rows of kCollection.
struct Recording {
  const char* path;
  const char* artist;
  const char* title;
  const char* album;
  int track;
  // A disc of 0 is still passed into the tags; only the Wall's rows set one, which is how the
  // tests tell disc order from track order.
  int disc;
  int year;
  // An empty genre means no genre tag at all, since the constructor checks only its first
  // character.
  const char* genre;
  const char* albumArtist;  // null: none
  bool compilation;
  bool picture;
  const char* lyrics;  // embedded, null: none
};

// Ten recordings giving six albums: the Wall split over CD1 and CD2 folders with files listed out
// of order, a two-artist compilation, a loose file at the music root with no year or genre, and
// only the first row carrying a picture.
const Recording kCollection[] = {
    {"Beatles/Abbey Road/01 Come Together.mp3", "The Beatles", "Come Together", "Abbey Road", 1, 0, 1969,
     "Rock", nullptr, false, true, nullptr},
    {"Beatles/Abbey Road/02 Something.mp3", "The Beatles", "Something", "Abbey Road", 2, 0, 1969, "Rock",
     nullptr, false, false, "Something in the way"},
    {"Pink Floyd/The Wall/CD2/01 Hey You.mp3", "Pink Floyd", "Hey You", "The Wall", 1, 2, 1979,
     "Progressive Rock", nullptr, false, false, nullptr},
    {"Pink Floyd/The Wall/CD1/02 Another Brick.mp3", "Pink Floyd", "Another Brick", "The Wall", 2, 1, 1979,
     "Progressive Rock", nullptr, false, false, nullptr},
    {"Pink Floyd/The Wall/CD1/01 In the Flesh.mp3", "Pink Floyd", "In the Flesh", "The Wall", 1, 1, 1979,
     "Progressive Rock", nullptr, false, false, nullptr},
    {"Hits/01 Alpha Song.mp3", "Alpha", "Alpha Song", "Hits", 1, 0, 2001, "Pop", nullptr, true, false,
     nullptr},
    {"Hits/02 Beta Song.mp3", "Beta", "Beta Song", "Hits", 2, 0, 2001, "Pop", nullptr, true, false, nullptr},
    {"Abba/Gold/01 Dancing Queen.mp3", "ABBA", "Dancing Queen", "Gold", 1, 0, 1992, "Pop", nullptr, false,
     false, nullptr},
    {"张学友/吻别/01 吻别.mp3", "张学友", "吻别", "吻别", 1, 0, 1993, "Cantopop", nullptr, false, false,
     nullptr},
    {"Loose.mp3", "Zed", "Loose", "Singles", 1, 0, 0, "", nullptr, false, false, nullptr},
};

// Sidecar lyrics for the song without embedded ones; the two tag lines are metadata, and the two
// timed lines become 1000 and 2500 ms.
constexpr const char* kLrc =
    "[ar:ABBA]\n[ti:Dancing Queen]\n[00:01.00]You can dance\n[00:02.50]You can jive\n";

class Library {
 public:
  // The picture is made first because every file with a picture embeds these same bytes, which the
  // cover test later compares against; made_ turns false if the picture or any file fails, and the
  // loop keeps going either way.
  Library() {
    picture_ = MakePicture(640, 480, "jpg");
    made_ = !picture_.empty();
    for (const Recording& recording : kCollection) {
      AudioRecipe recipe;
      recipe.kind = AudioKind::kMp3;
      recipe.seconds = 1.0;
      recipe.tags = {recording.artist, recording.title, recording.album, recording.track, recording.disc};
      if (recording.albumArtist) recipe.albumArtist = recording.albumArtist;
      recipe.year = recording.year;
      if (*recording.genre) recipe.genres = {recording.genre};
      recipe.compilation = recording.compilation;
      if (recording.picture) recipe.picture = picture_;
      if (recording.lyrics) recipe.lyrics = recording.lyrics;
      const fs::path file = fs::path(music_.path()) / recording.path;
      fs::create_directories(file.parent_path());
      // The && keeps one failure from being masked by a later success.
      made_ = made_ && MakeAudioFile(file, recipe);
    }
    // The temporary stream writes and closes within this statement; its result does not feed
    // made_.
    std::ofstream(fs::path(music_.path()) / "Abba/Gold/01 Dancing Queen.lrc") << kLrc;
  }
  bool made() const { return made_; }
  const std::string& picture() const { return picture_; }
  // Serves only this library's music folder; the other fields are left at the values shown.
  CatalogOptions Options() const { return {{music_.path()}, {}, 0, "", true}; }

 private:
  // The files live as long as the Library, so the shared server must be reset before it.
  TempDir music_{"vorel-browse-music"};
  std::string picture_;
  bool made_ = true;
};

// The width and height that a picture's header gives; 0 x 0 when unreadable.
std::pair<int, int> SizeOf(const std::string& bytes) {
  // Only the header needs parsing for width and height; the image is released before returning.
  VipsImage* image = vips_image_new_from_buffer(bytes.data(), bytes.size(), "", nullptr);
  if (!image) return {0, 0};
  const std::pair<int, int> size{vips_image_get_width(image), vips_image_get_height(image)};
  g_object_unref(image);
  return size;
}

// Collects one field from each object as text, so numbers compare as strings (discNumber 2 becomes
// "2") and a missing field gives an empty string.
std::vector<std::string> Strings(const QJsonArray& items, const char* field) {
  std::vector<std::string> values;
  for (const auto& item : items)
    values.push_back(item.toObject()[field].toVariant().toString().toStdString());
  return values;
}

class SubsonicBrowseTest : public testing::Test {
 protected:
  // One library and one server for the whole suite, so every test sees the same collection and the
  // same server state, including its cover cache.
  static void SetUpTestSuite() {
    library_ = std::make_unique<Library>();
    server_ = std::make_unique<CatalogServer>(library_->Options());
    AddUser(*server_, "alice", "open sesame");
  }
  static void TearDownTestSuite() {
    // The server goes first, while the folder it serves still exists.
    server_.reset();
    library_.reset();
  }
  void SetUp() override {
    // Fatal here so that no test runs against a half-made collection or a server that did not
    // start; each test gets its own client.
    ASSERT_TRUE(library_->made());
    ASSERT_TRUE(server_->running());
    client_ = ClientFor(*server_);
  }

  std::string Target(const std::string& call) {
    // Adds the credentials with "?" or "&" depending on whether the call already has a query:
    // "getArtists" becomes "/rest/getArtists?u=…", and "getArtist?id=x" becomes
    // "/rest/getArtist?id=x&u=…".
    return "/rest/" + call + (call.find('?') == std::string::npos ? "?" : "&") + kAuth;
  }
  std::string Get(const std::string& target) {
    auto res = client_->Get(target);
    // Non-fatal, so a failed request yields an empty body and the test continues; API errors still
    // arrive with status 200, which is why error cases pass this check.
    EXPECT_TRUE(res) << target;
    if (!res) return {};
    EXPECT_EQ(res->status, 200) << target << "\n" << res->body;
    return res->body;
  }
  // The call's JSON answer; its XML answer is checked against the schema on the way.
  QJsonObject Json(const std::string& call) {
    // The same call is made twice, first as XML and then with f=json; the XML is only validated,
    // and its status attribute must agree with the JSON.
    const std::string xml = Get(Target(call));
    EXPECT_TRUE(ValidatesAgainstSchema(xml)) << call << "\n" << xml;
    const QJsonObject json = JsonResponse(Get(Target(call) + "&f=json"));
    EXPECT_EQ(json["status"].toString().toStdString(), XmlAttribute(xml, "subsonic-response", "status"))
        << call;
    return json;
  }
  // Artists by name, as getArtists lists them, with their index letter.
  std::map<std::string, std::pair<std::string, QJsonObject>> Artists() {
    // If two artists shared a name, the later index would overwrite the earlier one.
    std::map<std::string, std::pair<std::string, QJsonObject>> artists;
    for (const auto& index : Json("getArtists")["artists"].toObject()["index"].toArray()) {
      for (const auto& artist : index.toObject()["artist"].toArray()) {
        artists[artist.toObject()["name"].toString().toStdString()] = {
            index.toObject()["name"].toString().toStdString(), artist.toObject()};
      }
    }
    return artists;
  }
  std::string AlbumId(const std::string& name) {
    // A size of 500 fetches every album in one page; an unknown name returns empty, so callers
    // assert before using the id.
    for (const auto& album :
         JsonResponse(Get(Target("getAlbumList2?type=alphabeticalByName&size=500&f=json")))["albumList2"]
             .toObject()["album"]
             .toArray()) {
      if (album.toObject()["name"].toString().toStdString() == name)
        return album.toObject()["id"].toString().toStdString();
    }
    return {};
  }
  QJsonObject Song(const std::string& title) {
    // This relies on an empty query listing every song; the first song with a matching title wins,
    // and an empty object comes back when none matches.
    const QJsonObject answer = JsonResponse(Get(Target("search3?f=json&query=&songCount=500")));
    for (const auto& song : answer["searchResult3"].toObject()["song"].toArray()) {
      if (song.toObject()["title"].toString().toStdString() == title) return song.toObject();
    }
    return {};
  }
  std::string SongId(const std::string& title) { return Song(title)["id"].toString().toStdString(); }

  static inline std::unique_ptr<Library> library_;
  static inline std::unique_ptr<CatalogServer> server_;
  std::unique_ptr<httplib::SSLClient> client_;
};

// Ids are looked up first because several cases are built from them, and the asserts stop the
// table from running with broken ids.
TEST_F(SubsonicBrowseTest, EveryAnswerValidatesAndSaysTheSameInJson) {
  const std::string album = AlbumId("The Wall");
  const std::string artist = Artists()["Pink Floyd"].second["id"].toString().toStdString();
  const std::string song = SongId("Come Together");
  ASSERT_FALSE(album.empty());
  ASSERT_FALSE(artist.empty());
  ASSERT_FALSE(song.empty());
  struct Case {
    std::string call;
    // An error of 0 together with the member "error" means a failed answer with the generic code
    // 0; 10 is a missing parameter and 70 is not found.
    int error;           // 0: none
    std::string member;  // what the answer holds
  } cases[] = {
      {"getArtists", 0, "artists"},
      {"getArtists?musicFolderId=1", 0, "artists"},
      {"getArtist?id=" + artist, 0, "artist"},
      {"getAlbum?id=" + album, 0, "album"},
      {"getSong?id=" + song, 0, "song"},
      {"getGenres", 0, "genres"},
      {"getAlbumList2?type=random", 0, "albumList2"},
      {"getAlbumList2?type=newest", 0, "albumList2"},
      {"getAlbumList2?type=frequent", 0, "albumList2"},
      {"getAlbumList2?type=byYear&fromYear=1990&toYear=1970", 0, "albumList2"},
      {"getRandomSongs?size=3", 0, "randomSongs"},
      {"getSongsByGenre?genre=Pop", 0, "songsByGenre"},
      {"getIndexes", 0, "indexes"},
      {"getCoverArt?id=nothing", 70, "error"},
      {"getLyrics?artist=ABBA&title=Dancing%20Queen", 0, "lyrics"},
      {"getLyrics?artist=Nobody", 0, "lyrics"},
      {"getLyricsBySongId?id=" + song, 0, "lyricsList"},
      {"getLyricsBySongId?id=" + SongId("Dancing Queen"), 0, "lyricsList"},
      {"search3?query=wall", 0, "searchResult3"},
      {"getArtist", 10, "error"},
      {"getArtist?id=ar-0000000000000000", 70, "error"},
      {"getAlbum?id=al-0000000000000000", 70, "error"},
      {"getAlbumList2", 10, "error"},
      {"getAlbumList2?type=byYear", 10, "error"},
      {"getAlbumList2?type=byGenre", 10, "error"},
      {"getAlbumList2?type=sideways", 0, "error"},
      {"getAlbumList2?type=newest&size=-1", 0, "error"},
      {"getAlbumList2?type=newest&musicFolderId=9", 70, "error"},
      {"getRandomSongs?musicFolderId=x", 0, "error"},
      {"getSongsByGenre", 10, "error"},
      {"getMusicDirectory?id=fo-0000000000000000", 70, "error"},
      {"getMusicDirectory", 10, "error"},
      {"getLyricsBySongId?id=12345", 70, "error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    const QJsonObject json = Json(c.call);
    // Worked example: "type=sideways" has error 0 but member "error", so it must fail, while
    // "byYear" with its range reversed must succeed.
    EXPECT_EQ(json["status"].toString().toStdString(), c.error == 0 && c.member != "error" ? "ok" : "failed");
    EXPECT_TRUE(json.contains(QString::fromStdString(c.member)))
        << QJsonDocument(json).toJson().toStdString();
    if (c.member == "error") {
      // A missing code reads as 0, so the generic-error rows also check that no other code is
      // sent.
      EXPECT_EQ(json["error"].toObject()["code"].toInt(), c.error);
    }
  }
}

TEST_F(SubsonicBrowseTest, ArtistsAreIndexedWithoutTheOrAAndCountTheirAlbums) {
  const auto artists = Artists();
  struct Case {
    std::string name;
    std::string letter;
    int albums;
    bool cover;
  } cases[] = {
      {"The Beatles", "B", 1, true},      {"Pink Floyd", "P", 1, false}, {"ABBA", "A", 1, false},
      {"Various Artists", "V", 1, false}, {"Zed", "Z", 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto found = artists.find(c.name);
    ASSERT_NE(found, artists.end());
    EXPECT_EQ(found->second.first, c.letter);
    EXPECT_EQ(found->second.second["albumCount"].toInt(), c.albums);
    EXPECT_EQ(found->second.second.contains("coverArt"), c.cover);
    EXPECT_TRUE(found->second.second["id"].toString().startsWith("ar-"));
  }
  EXPECT_TRUE(artists.contains("张学友"));
  EXPECT_FALSE(artists.contains("Alpha")) << "a compilation's artists are not album artists";
  // An artist's cover is its album's id, since only Abbey Road carries a picture.
  EXPECT_EQ(artists.at("The Beatles").second["coverArt"].toString().toStdString(), AlbumId("Abbey Road"));

  // The letters in order, each once.
  std::vector<std::string> letters;
  for (const auto& index : Json("getArtists")["artists"].toObject()["index"].toArray())
    letters.push_back(index.toObject()["name"].toString().toStdString());
  // Sorting is by byte, so any index letter outside ASCII must come after the ASCII ones.
  EXPECT_TRUE(std::is_sorted(letters.begin(), letters.end()));
  EXPECT_EQ(std::set<std::string>(letters.begin(), letters.end()).size(), letters.size());
  // ignoredArticles is read from the XML form.
  EXPECT_EQ(XmlAttribute(Get(Target("getArtists")), "artists", "ignoredArticles"), "The A");

  const QJsonObject floyd =
      Json("getArtist?id=" + artists.at("Pink Floyd").second["id"].toString().toStdString());
  const QJsonArray albums = floyd["artist"].toObject()["album"].toArray();
  ASSERT_EQ(albums.size(), 1);
  EXPECT_EQ(albums[0].toObject()["name"].toString(), "The Wall");
  // Three songs even though they lie in two disc folders.
  EXPECT_EQ(albums[0].toObject()["songCount"].toInt(), 3);
}

TEST_F(SubsonicBrowseTest, AlbumsListTheirSongsInDiscAndTrackOrder) {
  const QJsonObject wall = Json("getAlbum?id=" + AlbumId("The Wall"))["album"].toObject();
  EXPECT_EQ(wall["artist"].toString(), "Pink Floyd");
  EXPECT_EQ(wall["year"].toInt(), 1979);
  EXPECT_EQ(wall["genre"].toString(), "Progressive Rock");
  EXPECT_EQ(wall["songCount"].toInt(), 3);
  // Three one-second recordings.
  EXPECT_EQ(wall["duration"].toInt(), 3);
  EXPECT_FALSE(wall["created"].toString().isEmpty());
  const QJsonArray songs = wall["song"].toArray();
  // The files were made in the order CD2/01, CD1/02, CD1/01, so this order comes from disc then
  // track (1/1, 1/2, 2/1), not from file order.
  EXPECT_EQ(Strings(songs, "title"), (std::vector<std::string>{"In the Flesh", "Another Brick", "Hey You"}));
  EXPECT_EQ(Strings(songs, "discNumber"), (std::vector<std::string>{"1", "1", "2"}));

  const QJsonObject hits = Json("getAlbum?id=" + AlbumId("Hits"))["album"].toObject();
  EXPECT_EQ(hits["artist"].toString(), "Various Artists") << "a compilation is one album";
  // Both song artists stay on the songs even though the album is filed under Various Artists.
  EXPECT_EQ(Strings(hits["song"].toArray(), "artist"), (std::vector<std::string>{"Alpha", "Beta"}));
}

TEST_F(SubsonicBrowseTest, SongsCarryTheirAlbumsFields) {
  const std::string id = SongId("Come Together");
  const QJsonObject song = Json("getSong?id=" + id)["song"].toObject();
  const std::string album = AlbumId("Abbey Road");
  EXPECT_EQ(song["album"].toString(), "Abbey Road");
  EXPECT_EQ(song["albumId"].toString().toStdString(), album);
  EXPECT_EQ(song["artistId"].toString().toStdString(),
            Artists()["The Beatles"].second["id"].toString().toStdString());
  EXPECT_EQ(song["year"].toInt(), 1969);
  EXPECT_EQ(song["genre"].toString(), "Rock");
  EXPECT_EQ(song["track"].toInt(), 1);
  // A song with its own embedded picture uses its own id as coverArt, unlike Something below.
  EXPECT_EQ(song["coverArt"].toString().toStdString(), id) << "the song embeds its own picture";
  EXPECT_EQ(song["duration"].toInt(), 1);
  // One second of audio at about 128 kbit/s; the margin allows for the tags and picture counted in
  // the file size.
  EXPECT_NEAR(song["bitRate"].toInt(), 128, 6);  // measured over the file, tags and all
  EXPECT_EQ(song["suffix"].toString(), "mp3");
  EXPECT_EQ(song["contentType"].toString(), "audio/mpeg");
  EXPECT_GT(song["size"].toInteger(), 10000);
  // The path is relative to the music folder.
  EXPECT_EQ(song["path"].toString(), "Beatles/Abbey Road/01 Come Together.mp3");
  EXPECT_TRUE(song["created"].toString().endsWith("Z"));
  // Its album's picture for a song without its own; the disc number when tagged.
  EXPECT_EQ(Song("Something")["coverArt"].toString().toStdString(), album);
  EXPECT_FALSE(Song("Dancing Queen").contains("coverArt"));
  EXPECT_EQ(Song("Hey You")["discNumber"].toInt(), 2);
  // Year 0 in the tags means the field is left out.
  EXPECT_FALSE(Song("Loose").contains("year"));
}

TEST_F(SubsonicBrowseTest, AlbumListsOfEveryKind) {
  struct Case {
    std::string query;
    std::vector<std::string> names;
  } cases[] = {
      {"alphabeticalByName", {"Abbey Road", "Gold", "Hits", "Singles", "The Wall", "吻别"}},
      {"alphabeticalByName&size=2&offset=1", {"Gold", "Hits"}},
      {"alphabeticalByName&offset=10", {}},
      {"alphabeticalByName&musicFolderId=1&size=1", {"Abbey Road"}},
      {"alphabeticalByArtist&size=3", {"Gold", "Abbey Road", "The Wall"}},
      {"byYear&fromYear=1970&toYear=2000", {"The Wall", "Gold", "吻别"}},
      {"byYear&fromYear=2000&toYear=1970", {"吻别", "Gold", "The Wall"}},
      {"byGenre&genre=pop", {"Gold", "Hits"}},
      {"byGenre&genre=Jazz", {}},
      {"frequent", {}},
      {"recent", {}},
      {"starred", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const QJsonObject json = Json("getAlbumList2?type=" + c.query);
    EXPECT_EQ(Strings(json["albumList2"].toObject()["album"].toArray(), "name"), c.names);
  }
  // Random and newest: every album once, as many as asked.
  for (const std::string query : {"random&size=4", "random&size=50", "newest&size=50"}) {
    SCOPED_TRACE(query);
    const auto names =
        Strings(Json("getAlbumList2?type=" + query)["albumList2"].toObject()["album"].toArray(), "name");
    // A size above the six albums returns every album once, not repeats.
    EXPECT_EQ(names.size(), query == "random&size=4" ? 4u : 6u);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
  }
}

TEST_F(SubsonicBrowseTest, RandomSongsGenresAndSongsByGenre) {
  struct Case {
    std::string query;
    // When empty, only the count is checked.
    std::set<std::string> titles;  // all that may come
    std::size_t count;
  } cases[] = {
      {"size=2", {}, 2},
      {"size=100&genre=Pop", {"Alpha Song", "Beta Song", "Dancing Queen"}, 3},
      {"size=100&fromYear=1970&toYear=1980", {"Hey You", "Another Brick", "In the Flesh"}, 3},
      {"size=100&genre=Rock&fromYear=1990", {}, 0},
      {"size=100&musicFolderId=1", {}, std::size(kCollection)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const auto titles =
        Strings(Json("getRandomSongs?" + c.query)["randomSongs"].toObject()["song"].toArray(), "title");
    EXPECT_EQ(titles.size(), c.count);
    EXPECT_EQ(std::set<std::string>(titles.begin(), titles.end()).size(), titles.size()) << "none twice";
    if (!c.titles.empty()) {
      EXPECT_EQ(std::set<std::string>(titles.begin(), titles.end()), c.titles);
    }
  }

  std::map<std::string, std::pair<int, int>> genres;
  for (const auto& genre : Json("getGenres")["genres"].toObject()["genre"].toArray()) {
    genres[genre.toObject()["value"].toString().toStdString()] = {genre.toObject()["songCount"].toInt(),
                                                                  genre.toObject()["albumCount"].toInt()};
  }
  // Song and album counts per genre: Pop has three songs on two albums (Hits and Gold); the loose
  // file's missing genre appears nowhere.
  EXPECT_EQ(genres,
            (std::map<std::string, std::pair<int, int>>{
                {"Cantopop", {1, 1}}, {"Pop", {3, 2}}, {"Progressive Rock", {3, 1}}, {"Rock", {2, 1}}}));
  // In the XML the genre's name is the element's text, while the JSON names it "value".
  EXPECT_NE(Get(Target("getGenres")).find(">Progressive Rock</genre>"), std::string::npos);

  const auto all = Strings(
      Json("getSongsByGenre?genre=POP&count=10")["songsByGenre"].toObject()["song"].toArray(), "title");
  ASSERT_EQ(all.size(), 3u);
  const auto page =
      Strings(Json("getSongsByGenre?genre=pop&count=1&offset=1")["songsByGenre"].toObject()["song"].toArray(),
              "title");
  // Paging only holds if both calls list the songs in the same order.
  EXPECT_EQ(page, std::vector<std::string>{all[1]});
  EXPECT_TRUE(Json("getSongsByGenre?genre=Jazz")["songsByGenre"].toObject()["song"].toArray().isEmpty());
}

TEST_F(SubsonicBrowseTest, FoldersBrowseFromTheIndexesDown) {
  const QJsonObject indexes = Json("getIndexes")["indexes"].toObject();
  std::map<std::string, std::string> top;  // name: id
  // The top level is folders, not tag artists: five folders, indexed by folder name.
  for (const auto& index : indexes["index"].toArray()) {
    for (const auto& folder : index.toObject()["artist"].toArray()) {
      top[folder.toObject()["name"].toString().toStdString()] =
          folder.toObject()["id"].toString().toStdString();
      if (folder.toObject()["name"].toString() == "Beatles") {
        EXPECT_EQ(index.toObject()["name"].toString(), "B");
      }
    }
  }
  EXPECT_EQ(top.size(), 5u);
  ASSERT_TRUE(top.contains("Pink Floyd"));
  // The file at the music root appears as a direct child, not under any index.
  EXPECT_EQ(Strings(indexes["child"].toArray(), "title"), std::vector<std::string>{"Loose"});
  EXPECT_GT(indexes["lastModified"].toInteger(), 0);
  EXPECT_EQ(XmlAttribute(Get(Target("getIndexes")), "indexes", "ignoredArticles"), "The A");
  // Nothing changed since: no index.
  const std::string since = std::to_string(indexes["lastModified"].toInteger());
  // Passing the last-modified time back means nothing has changed since, so no index is sent.
  EXPECT_TRUE(Json("getIndexes?ifModifiedSince=" + since)["indexes"].toObject()["index"].toArray().isEmpty());

  const QJsonObject floyd = Json("getMusicDirectory?id=" + top["Pink Floyd"])["directory"].toObject();
  EXPECT_EQ(floyd["name"].toString(), "Pink Floyd");
  const QJsonArray floydChildren = floyd["child"].toArray();
  ASSERT_EQ(floydChildren.size(), 1);
  EXPECT_TRUE(floydChildren[0].toObject()["isDir"].toBool());
  EXPECT_EQ(floydChildren[0].toObject()["parent"].toString(), floyd["id"].toString());

  const QJsonObject wall =
      Json("getMusicDirectory?id=" + floydChildren[0].toObject()["id"].toString().toStdString())["directory"]
          .toObject();
  EXPECT_EQ(wall["name"].toString(), "The Wall");
  EXPECT_EQ(wall["parent"].toString(), floyd["id"].toString());
  // The album folder holds only its two disc folders, in name order.
  EXPECT_EQ(Strings(wall["child"].toArray(), "title"), (std::vector<std::string>{"CD1", "CD2"}));

  const QJsonObject cd1 =
      Json("getMusicDirectory?id=" +
           wall["child"].toArray()[0].toObject()["id"].toString().toStdString())["directory"]
          .toObject();
  const QJsonArray songs = cd1["child"].toArray();
  // CD1/01 was made after CD1/02, so this order comes from the server, not from file creation.
  EXPECT_EQ(Strings(songs, "title"), (std::vector<std::string>{"In the Flesh", "Another Brick"}));
  for (const auto& song : songs) {
    EXPECT_FALSE(song.toObject()["isDir"].toBool(true));
    EXPECT_EQ(song.toObject()["parent"].toString(), cd1["id"].toString());
  }
  // A song names its folder as its parent wherever it is listed.
  EXPECT_EQ(Song("Hey You")["parent"].toString().toStdString().substr(0, 3), "fo-");
  EXPECT_EQ(Song("In the Flesh")["parent"].toString(), cd1["id"].toString());
}

TEST_F(SubsonicBrowseTest, CoverArtScaledCachedAndAsItIs) {
  const std::string album = AlbumId("Abbey Road");
  struct Case {
    std::string id;
    std::string size;
    std::pair<int, int> expected;
  } cases[] = {
      {album, "&size=300", {300, 225}},
      {SongId("Come Together"), "&size=64", {64, 48}},
      {album, "&size=9999", {640, 480}},  // never larger than the source
      {album, "", {640, 480}},
  };
  std::map<std::string, std::string> answers;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id + c.size);
    auto res = client_->Get(Target("getCoverArt?id=" + c.id + c.size));
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "image/jpeg") << res->body.substr(0, 300);
    EXPECT_EQ(SizeOf(res->body), c.expected);
    // Keyed by id plus size so the cache check below can find the 300-pixel answer.
    answers[c.id + c.size] = res->body;
  }
  // The empty-size answer must be the embedded bytes unchanged.
  EXPECT_EQ(answers[album], library_->picture()) << "without a size, the picture as it is";

  // The scaled picture was kept in the cache folder, and a second request reads it there.
  const fs::path covers = fs::path(server_->stateDir()) / "cache" / "covers";
  fs::path kept;
  for (const auto& entry : fs::directory_iterator(covers)) {
    // The cached file is found by content, since its name is not known here.
    if (ReadFileBytes(entry.path()) == answers[album + "&size=300"]) kept = entry.path();
  }
  ASSERT_FALSE(kept.empty()) << "no cached picture in " << covers;
  // Overwriting it with a 300x300 picture proves the next answer comes from the cache and was not
  // scaled again; the suite's cache keeps this substitute from then on.
  std::ofstream(kept, std::ios::binary | std::ios::trunc) << MakePicture(300, 300, "jpg");
  auto again = client_->Get(Target("getCoverArt?id=" + album + "&size=300"));
  ASSERT_TRUE(again);
  EXPECT_EQ(SizeOf(again->body), std::make_pair(300, 300)) << "the cached picture is read";

  // The first two have no picture anywhere, and the last names no album.
  for (const std::string& none :
       {AlbumId("Gold"), SongId("Dancing Queen"), std::string("al-0000000000000000")}) {
    const std::string xml = Get(Target("getCoverArt?id=" + none + "&size=100"));
    EXPECT_EQ(XmlAttribute(xml, "error", "code"), "70") << none;
    EXPECT_TRUE(ValidatesAgainstSchema(xml));
  }
  // A negative size is the generic error 0, not "not found".
  EXPECT_EQ(XmlAttribute(Get(Target("getCoverArt?id=" + album + "&size=-5")), "error", "code"), "0");
}

TEST_F(SubsonicBrowseTest, LyricsSyncedAndPlain) {
  const QJsonArray synced = Json("getLyricsBySongId?id=" + SongId("Dancing Queen"))["lyricsList"]
                                .toObject()["structuredLyrics"]
                                .toArray();
  ASSERT_EQ(synced.size(), 1);
  EXPECT_TRUE(synced[0].toObject()["synced"].toBool());
  EXPECT_EQ(synced[0].toObject()["displayArtist"].toString(), "ABBA");
  const QJsonArray lines = synced[0].toObject()["line"].toArray();
  // Timestamps become milliseconds: [00:01.00] is 1000 and [00:02.50] is 2500; the tag lines yield
  // no lines.
  EXPECT_EQ(Strings(lines, "start"), (std::vector<std::string>{"1000", "2500"}));
  EXPECT_EQ(Strings(lines, "value"), (std::vector<std::string>{"You can dance", "You can jive"}));

  const QJsonArray plain = Json("getLyricsBySongId?id=" + SongId("Something"))["lyricsList"]
                               .toObject()["structuredLyrics"]
                               .toArray();
  ASSERT_EQ(plain.size(), 1);
  EXPECT_FALSE(plain[0].toObject()["synced"].toBool(true));
  EXPECT_EQ(Strings(plain[0].toObject()["line"].toArray(), "value"),
            std::vector<std::string>{"Something in the way"});
  // Plain lyrics carry no start times.
  EXPECT_FALSE(plain[0].toObject()["line"].toArray()[0].toObject().contains("start"));
  EXPECT_TRUE(Json("getLyricsBySongId?id=" + SongId("Hey You"))["lyricsList"]
                  .toObject()["structuredLyrics"]
                  .toArray()
                  .isEmpty());

  const QJsonObject byName = Json("getLyrics?artist=abba&title=DANCING%20QUEEN")["lyrics"].toObject();
  // The artist and title match case-insensitively, and the value joins the lines with newlines
  // without their timestamps.
  EXPECT_EQ(byName["value"].toString(), "You can dance\nYou can jive");
  EXPECT_EQ(byName["artist"].toString(), "ABBA");
  // A title alone is enough to find the lyrics.
  EXPECT_EQ(Json("getLyrics?title=Something")["lyrics"].toObject()["value"].toString(),
            "Something in the way");
  EXPECT_FALSE(Json("getLyrics?artist=Nobody&title=Nothing")["lyrics"].toObject().contains("value"));

  bool declared = false;
  for (const auto& extension :
       JsonResponse(Get("/rest/getOpenSubsonicExtensions?f=json"))["openSubsonicExtensions"].toArray()) {
    declared = declared || extension.toObject()["name"].toString() == "songLyrics";
  }
  EXPECT_TRUE(declared);
}

TEST_F(SubsonicBrowseTest, Search3ListsArtistsAndAlbumsWithTheSameFolding) {
  struct Case {
    std::string query;
    std::vector<std::string> artists;
    std::vector<std::string> albums;
    std::size_t songs;
  } cases[] = {
      {"beatles", {"The Beatles"}, {}, 2},
      {"the%20beatles", {"The Beatles"}, {}, 2},
      {"wall", {}, {"The Wall"}, 3},
      {"%E5%BC%B5%E5%AD%B8%E5%8F%8B", {"张学友"}, {}, 1},  // 張學友, traditional
      {"%E5%90%BB", {}, {"吻别"}, 1},
      {"pink&artistCount=0", {}, {}, 3},
      {"&artistCount=2&artistOffset=1&albumCount=2&albumOffset=4&songCount=0",
       {"The Beatles", "Pink Floyd"},
       {"The Wall", "吻别"},
       0},
      {"zzzz", {}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const QJsonObject result = Json("search3?query=" + c.query)["searchResult3"].toObject();
    EXPECT_TRUE(result["artist"].isArray());
    EXPECT_TRUE(result["album"].isArray());
    EXPECT_EQ(Strings(result["artist"].toArray(), "name"), c.artists);
    EXPECT_EQ(Strings(result["album"].toArray(), "name"), c.albums);
    EXPECT_EQ(result["song"].toArray().size(), static_cast<int>(c.songs));
  }
}

// The ids that clients keep (artists, albums, folders, covers) across a restart.
TEST(SubsonicBrowseIdsTest, IdsStayTheSameAcrossARestart) {
  // This has its own library and state folder, separate from the suite's shared server.
  const Library library;
  ASSERT_TRUE(library.made());
  TempDir state("vorel-browse-state");
  CatalogOptions options = library.Options();
  options.stateDir = state.path();
  // Each call starts a fresh server on the same state folder, and it is destroyed when the lambda
  // returns.
  const auto ids = [&options](bool addUser) {
    CatalogServer server(options);
    EXPECT_TRUE(server.running());
    // The second start adds no user, so its calls succeed only if the account was kept in the
    // state folder.
    if (addUser) AddUser(server, "alice", "open sesame");
    auto client = ClientFor(server);
    std::set<std::string> seen;
    for (const std::string call :
         {"getArtists", "getAlbumList2?type=alphabeticalByName&size=500", "getIndexes", "search3?query="}) {
      // No f=json, so the answers are XML, which the attribute regex scans.
      auto res = client->Get("/rest/" + call + (call.find('?') == std::string::npos ? "?" : "&") + kAuth);
      EXPECT_TRUE(res && res->status == 200) << call;
      if (!res) continue;
      const std::regex id(" (id|coverArt|albumId|artistId|parent)=\"([^\"]+)\"");
      for (auto it = std::sregex_iterator(res->body.begin(), res->body.end(), id);
           it != std::sregex_iterator(); ++it) {
        // The attribute name is kept with each value, so an id moving between attributes counts as
        // a change.
        seen.insert((*it)[1].str() + "=" + (*it)[2].str());
      }
    }
    return seen;
  };
  const std::set<std::string> before = ids(true);
  // This guards against comparing two nearly empty sets.
  EXPECT_GT(before.size(), 30u);
  EXPECT_EQ(ids(false), before);
}

}  // namespace
}  // namespace vorel::test
