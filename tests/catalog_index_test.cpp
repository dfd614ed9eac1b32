// The service's SQLite index on a real file: what is written comes back after a reopen,
// replacing keeps a file's id, folders can be forgotten, and a damaged, foreign or busy
// file is handled without a crash.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "catalog/index/music_index.h"
#include "support/temp_dir.h"

namespace catalog {
namespace {

namespace fs = std::filesystem;

// Builds one record for a test. With a skip reason it holds only the folder, path, size, time and
// reason. Otherwise it gets a full Track with non-ASCII tags, two-line lyrics, folded forms, a
// cover file and a creation time, so that every stored field takes part in the round trip.
FileRecord Record(std::int64_t root, const std::string& path, const std::string& title,
                  SkipReason skip = SkipReason::kNone) {
  // Shared by every record, so that size and mtimeNs compare equal after a reload whichever record
  // is checked.
  constexpr std::int64_t kTime = 1'700'000'000'123'456'789;
  if (skip != SkipReason::kNone) return FileRecord(root, path, 1234, kTime, skip);
  Track track{"張學友", title, "專輯", 7, 215'000, 320, 44100, AudioFormat::kFlac, true, 2};
  track.albumArtist = "群星";
  track.year = 1993;
  track.genre = "Pop; 粤语";
  track.compilation = true;
  track.hasPicture = true;
  track.lyrics = "第一行\n第二行";
  FileRecord record(root, path, 1234, kTime, track, {"张学友", title, "专辑"});
  record.SetFolderFiles("Cover.JPG", true);
  // Five less than mtimeNs, so a creation time stored in the wrong field would fail the
  // comparison.
  record.createdNs = kTime - 5;
  return record;
}

class MusicIndexTest : public testing::Test {
 protected:
  // Fails the test on an error and also on any notice, since a notice means the file was moved
  // aside and a new one made. The index is moved out of the result, so the caller owns the open
  // file.
  MusicIndex OpenIndex() {
    auto opened = MusicIndex::Open(file_);
    EXPECT_TRUE(opened.index) << opened.error;
    EXPECT_TRUE(opened.notice.empty()) << opened.notice;
    return std::move(*opened.index);
  }

  vorel::test::TempDir dir_{"vorel-index"};
  // Sits one folder down, and the damage test removes that whole folder between its cases.
  std::string file_ = dir_.path() + "/state/index.sqlite";
};

TEST_F(MusicIndexTest, WhatIsWrittenComesBackAfterAReopen) {
  std::vector<FileRecord> written;
  std::string error;
  {
    MusicIndex index = OpenIndex();
    const auto root = index.RootId("/music/a", error);
    ASSERT_TRUE(root) << error;
    EXPECT_EQ(index.RootId("/music/a", error), root);  // one id per folder
    // The records are a nested non-ASCII path, a path holding a raw \xff byte, and a skipped file
    // with no track.
    written = {Record(*root, "A/B/01 夜曲.flac", "夜曲"), Record(*root, std::string("bad\xff name.mp3"), "x"),
               Record(*root, "broken.mp3", "", SkipReason::kNotAudio)};
    ASSERT_TRUE(index.Apply(written, {}, error)) << error;
    // Apply gives each new record its id, and the comparison after the reopen matches rows by that
    // id.
    for (const FileRecord& record : written) EXPECT_GT(record.id, 0);
    ASSERT_TRUE(index.SetSetting("fold", "1", error)) << error;
  }
  MusicIndex index = OpenIndex();
  EXPECT_EQ(index.Setting("fold"), "1");
  auto loaded = index.LoadFiles(error);
  ASSERT_TRUE(loaded) << error;
  ASSERT_EQ(loaded->size(), written.size());
  // Rows are sorted by id so that row i meets written[i]; this relies on ids growing in the order
  // the records were applied.
  std::sort(loaded->begin(), loaded->end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  for (std::size_t i = 0; i < written.size(); ++i) {
    const FileRecord& a = (*loaded)[i];
    const FileRecord& b = written[i];
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.rootId, b.rootId);
    EXPECT_EQ(a.relativePath(), b.relativePath());
    EXPECT_EQ(a.size, b.size);
    EXPECT_EQ(a.mtimeNs, b.mtimeNs);
    EXPECT_EQ(a.skip, b.skip);
    EXPECT_EQ(a.track(), b.track());
    EXPECT_EQ(a.folded(), b.folded());
    EXPECT_EQ(a.coverFile(), b.coverFile());
    EXPECT_EQ(a.hasLrc, b.hasLrc);
    EXPECT_EQ(a.createdNs, b.createdNs);
  }
}

TEST_F(MusicIndexTest, ReplacingKeepsTheIdAndRemovingAndForgettingFoldersDrop) {
  MusicIndex index = OpenIndex();
  std::string error;
  const std::int64_t a = *index.RootId("/a", error);
  const std::int64_t b = *index.RootId("/b", error);
  std::vector<FileRecord> first = {Record(a, "x.flac", "one"), Record(a, "y.flac", "two"),
                                   Record(b, "z.flac", "3")};
  ASSERT_TRUE(index.Apply(first, {}, error)) << error;
  std::vector<FileRecord> changed = {Record(a, "x.flac", "one again")};
  // Carrying the old id makes this an update of x.flac rather than a new row, and the check two
  // lines down shows Apply kept it.
  changed[0].id = first[0].id;
  // The second argument lists ids to remove, here y.flac.
  ASSERT_TRUE(index.Apply(changed, {first[1].id}, error)) << error;
  EXPECT_EQ(changed[0].id, first[0].id);
  // Every folder but a is forgotten, and z.flac under b goes with it, which leaves one row.
  ASSERT_TRUE(index.KeepOnlyRoots({a}, error)) << error;
  const auto loaded = index.LoadFiles(error);
  ASSERT_TRUE(loaded);
  ASSERT_EQ(loaded->size(), 1u);
  EXPECT_EQ(loaded->front().title(), "one again");
}

TEST_F(MusicIndexTest, RowsWhosePathIsNotCleanUnderAKnownFolderAreDroppedOnLoad) {
  MusicIndex index = OpenIndex();
  std::string error;
  const std::int64_t root = *index.RootId("/a", error);
  // The clean rule these cases set: a non-empty relative path with no empty, "." or ".." segment,
  // no NUL byte, and a folder the index knows. Names that only start with dots, such as "..." or
  // ".hidden", are ordinary names.
  struct Case {
    std::int64_t root;
    std::string path;
    bool clean;
  } cases[] = {
      {root, "x.flac", true},
      {root, "A/B/x.flac", true},
      {root, ".hidden/..x.flac", true},
      {root, "...", true},
      {root, "", false},
      {root, "/etc/x.flac", false},
      {root, "../x.flac", false},
      {root, "A/../../x.flac", false},
      {root, "A/./x.flac", false},
      {root, "A//x.flac", false},
      {root, "A/", false},
      {root, ".", false},
      {root, std::string("x\0y.flac", 8), false},
      {root + 100, "y.flac", false},  // a folder the index does not know
  };
  std::vector<FileRecord> records;
  std::vector<std::string> clean;
  for (const Case& c : cases) {
    records.push_back(Record(c.root, c.path, "t"));
    if (c.clean) clean.push_back(c.path);
  }
  ASSERT_TRUE(index.Apply(records, {}, error)) << error;
  std::size_t dropped = 0;
  // LoadFiles reports through dropped how many rows it discarded. Here that is 14 cases minus 4
  // clean = 10.
  const auto loaded = index.LoadFiles(error, &dropped);
  ASSERT_TRUE(loaded) << error;
  std::vector<std::string> paths;
  for (const FileRecord& file : *loaded) paths.emplace_back(file.relativePath());
  std::sort(paths.begin(), paths.end());
  std::sort(clean.begin(), clean.end());
  EXPECT_EQ(paths, clean);
  EXPECT_EQ(dropped, std::size(cases) - clean.size());
  // Dropped for good: the next load finds none.
  ASSERT_TRUE(index.LoadFiles(error, &dropped));
  EXPECT_EQ(dropped, 0u);
}

// Each case writes 500 rows, damages the file, and then requires Open to succeed with a "moved to"
// notice, start empty, and leave the old file in the folder under a name starting
// index.sqlite.damaged-.
TEST_F(MusicIndexTest, UnusableFilesAreMovedAsideAndANewIndexIsMade) {
  struct Case {
    const char* name;
    std::function<void(const std::string& file)> spoil;
  } cases[] = {
      {"text file", [](const std::string& file) { std::ofstream(file) << "not a database at all"; }},
      {"truncated index",
       [](const std::string& file) {
         // Cuts the file to a little over half its size. The first 100 bytes stay, but later pages
         // are lost.
         const auto size = fs::file_size(file);
         fs::resize_file(file, size / 2 + 100);
       }},
      {"another program's database",
       [](const std::string& file) {
         // A well-formed database that holds only an unrelated table, so the contents are wrong
         // but the format is not.
         fs::remove(file);
         sqlite3* db = nullptr;
         sqlite3_open(file.c_str(), &db);
         sqlite3_exec(db, "CREATE TABLE songs(x); INSERT INTO songs VALUES(1);", nullptr, nullptr, nullptr);
         sqlite3_close(db);
       }},
      {"overwritten pages",
       [](const std::string& file) {
         // Opening with in|out does not truncate, so the first 4096 bytes stay as written.
         std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
         out.seekp(4096);  // every page after the first
         const std::string junk(fs::file_size(file) - 4096, '\x5a');
         out.write(junk.data(), static_cast<std::streamsize>(junk.size()));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removing the state folder means each case damages a fresh index, not the one remade by the
    // previous case.
    fs::remove_all(dir_.path() + "/state");
    {
      MusicIndex index = OpenIndex();
      std::string error;
      const std::int64_t root = *index.RootId("/a", error);
      std::vector<FileRecord> many;
      // 500 rows make the file span many pages, so truncating or overwriting it hits stored rows.
      for (int i = 0; i < 500; ++i) many.push_back(Record(root, "f" + std::to_string(i) + ".flac", "t"));
      ASSERT_TRUE(index.Apply(many, {}, error)) << error;
    }
    c.spoil(file_);
    auto opened = MusicIndex::Open(file_);
    ASSERT_TRUE(opened.index) << opened.error;
    EXPECT_NE(opened.notice.find("moved to"), std::string::npos) << opened.notice;
    std::string error;
    const auto loaded = opened.index->LoadFiles(error);
    ASSERT_TRUE(loaded) << error;
    EXPECT_TRUE(loaded->empty());
    bool kept = false;
    for (const auto& entry : fs::directory_iterator(dir_.path() + "/state")) {
      kept = kept || entry.path().filename().string().starts_with("index.sqlite.damaged-");
    }
    EXPECT_TRUE(kept);
  }
}

// The first index stays open for the whole test. The second Open must fail with an "in use" error
// and must not move the file aside as if it were damaged.
TEST_F(MusicIndexTest, ASecondServiceCannotOpenAnIndexInUse) {
  MusicIndex index = OpenIndex();
  const auto second = MusicIndex::Open(file_);
  EXPECT_FALSE(second.index);
  EXPECT_NE(second.error.find("in use"), std::string::npos) << second.error;
  EXPECT_TRUE(fs::exists(file_));
}

}  // namespace
}  // namespace catalog
