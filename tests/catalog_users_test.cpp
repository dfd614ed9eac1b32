// The users of the Subsonic API: passwords sealed under the service's key file, the
// users' tables in the index file (kept when the files' tables are made again, written
// by the `user` command while the service holds the index), logins by password or token,
// and failed logins slowed per address.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "catalog/index/music_index.h"
#include "catalog/users/authenticator.h"
#include "catalog/users/login_throttle.h"
#include "catalog/users/password_box.h"
#include "catalog/users/user_store.h"
#include "support/catalog_server.h"
#include "support/temp_dir.h"

namespace catalog {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// The key file and the index file sit together in one state directory. The user command is given
// that directory.
class UsersTest : public testing::Test {
 protected:
  // Each call opens the key file afresh. The first call in a test makes it, which is why the key
  // test can stat the file right after.
  PasswordBox Box() {
    std::string error;
    auto box = PasswordBox::Open(keyFile_, error);
    EXPECT_TRUE(box) << error;
    return std::move(*box);
  }
  // Each call is a new connection with a newly opened box. Tests use this to show that writes are
  // seen through another connection.
  UserStore Store() {
    std::string error;
    auto store = UserStore::Open(indexFile_, Box(), error);
    EXPECT_TRUE(store) << error;
    return std::move(*store);
  }
  // Runs `vorel-catalog user ARGS --state-dir STATE`.
  vorel::test::CatalogRun UserCommand(const std::string& args) {
    // Stdin comes from /dev/null, so the command has no terminal. This is what makes "add" without
    // a password file fail in the refusal cases.
    return vorel::test::RunCatalogToEnd("user " + args + " --state-dir '" + stateDir_ + "' </dev/null", 60);
  }
  std::string PasswordFile(const std::string& password) {
    const std::string file = dir_.path() + "/password-" + std::to_string(++files_);
    std::ofstream(file) << password << "\n";
    return file;
  }

  vorel::test::TempDir dir_{"vorel-users"};
  std::string stateDir_ = dir_.path() + "/state";
  std::string keyFile_ = stateDir_ + "/password.key";
  std::string indexFile_ = stateDir_ + "/index.sqlite";
  int files_ = 0;
};

TEST_F(UsersTest, TheKeyIsMadeForItsOwnerAloneAndSealsPasswordsPerName) {
  const PasswordBox box = Box();
  // The key file is made readable and writable by its owner only (mode 0600) and holds 32 bytes.
  struct stat info {};
  ASSERT_EQ(::stat(keyFile_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_size, 32);

  // The non-ASCII password checks that sealing keeps the bytes, and the sealed form does not
  // contain the plain text.
  const std::string sealed = box.Seal("alice", "sesame 芝麻");
  EXPECT_EQ(sealed.find("sesame"), std::string::npos);
  EXPECT_EQ(box.Unseal("alice", sealed), "sesame 芝麻");
  // The name is bound into the seal, so the same sealed value opened under another name is
  // refused.
  EXPECT_FALSE(box.Unseal("bob", sealed)) << "sealed for another name";
  std::string tampered = sealed;
  // Flipping one bit of byte 20 makes unsealing fail instead of returning altered text.
  tampered[20] ^= 1;
  EXPECT_FALSE(box.Unseal("alice", tampered));
  // Opened again, the same key; another key opens nothing.
  EXPECT_EQ(Box().Unseal("alice", sealed), "sesame 芝麻");
  std::string error;
  // A path with no key yet gets a new key of its own, and that key cannot open what the first one
  // sealed.
  const auto other = PasswordBox::Open(dir_.path() + "/other/password.key", error);
  ASSERT_TRUE(other) << error;
  EXPECT_FALSE(other->Unseal("alice", sealed));

  // A key that others may read is refused.
  ::chmod(keyFile_.c_str(), 0644);
  // Once the mode allows others to read the file, Open refuses it, and the error names the chmod
  // 600 fix.
  EXPECT_FALSE(PasswordBox::Open(keyFile_, error));
  EXPECT_NE(error.find("chmod 600"), std::string::npos) << error;
}

TEST_F(UsersTest, TheFirstUserIsAdminAndNamesAndPasswordsAreChecked) {
  UserStore store = Store();
  EXPECT_TRUE(store.Add("alice", "a-pass").ok());
  // A name outside ASCII is accepted.
  EXPECT_TRUE(store.Add("鮑勃", "b-pass").ok());
  EXPECT_EQ(store.Add("alice", "other").error, UserError::kExists);
  struct Case {
    const char* name;
    const char* password;
    UserError error;
  } cases[] = {
      {"", "x", UserError::kBadName},
      {" alice2", "x", UserError::kBadName},
      {"a/b", "x", UserError::kBadName},
      {"tab\tname", "x", UserError::kBadName},
      {"\xff\xfe", "x", UserError::kBadName},
      {"carol", "", UserError::kBadPassword},
      {"carol", "line\nbreak", UserError::kBadPassword},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(store.Add(c.name, c.password).error, c.error);
  }
  std::string error;
  // List returns users in the order they were added, with their passwords unsealed.
  auto users = store.List(error);
  ASSERT_TRUE(users) << error;
  ASSERT_EQ(users->size(), 2u);
  EXPECT_EQ((*users)[0].name, "alice");
  EXPECT_TRUE((*users)[0].admin);
  EXPECT_EQ((*users)[0].password, "a-pass");
  EXPECT_FALSE((*users)[1].admin);

  EXPECT_TRUE(store.SetPassword("鮑勃", "new-pass").ok());
  EXPECT_EQ(store.SetPassword("nobody", "x").error, UserError::kNotFound);
  // Even the admin can be removed. A second removal reports kNotFound.
  EXPECT_TRUE(store.Remove("alice").ok());
  EXPECT_EQ(store.Remove("alice").error, UserError::kNotFound);
  // A fresh Store reads from the file, so these values are what was written, not what one
  // connection holds.
  users = Store().List(error);  // another connection reads what was written
  ASSERT_TRUE(users) << error;
  ASSERT_EQ(users->size(), 1u);
  EXPECT_EQ((*users)[0].password, "new-pass");
}

TEST_F(UsersTest, UsersOutliveARebuildOfTheFilesTables) {
  {
    auto opened = MusicIndex::Open(indexFile_);
    ASSERT_TRUE(opened.index) << opened.error;
    std::string error;
    const auto root = opened.index->RootId("/music", error);
    ASSERT_TRUE(root) << error;
    std::vector<FileRecord> records{FileRecord(*root, "a.flac", 1, 1, SkipReason::kNotAudio)};
    ASSERT_TRUE(opened.index->Apply(records, {}, error)) << error;
    EXPECT_TRUE(Store().Add("alice", "a-pass").ok());
  }
  // The files' tables of another version: made again, empty; the users stay.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(indexFile_.c_str(), &db), SQLITE_OK);
  // Raising user_version makes the next MusicIndex::Open rebuild the files' tables. The users'
  // tables must be left as they were.
  ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version = 3", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  auto opened = MusicIndex::Open(indexFile_);
  ASSERT_TRUE(opened.index) << opened.error;
  EXPECT_TRUE(opened.notice.empty()) << opened.notice;
  std::string error;
  const auto files = opened.index->LoadFiles(error);
  ASSERT_TRUE(files) << error;
  EXPECT_TRUE(files->empty()) << "the files' tables were made again";
  const auto users = Store().List(error);
  ASSERT_TRUE(users) << error;
  ASSERT_EQ(users->size(), 1u);
  EXPECT_EQ((*users)[0].name, "alice");
}

TEST_F(UsersTest, UsersOfANewerVersionOrAnotherProgramsDatabaseAreLeftAlone) {
  EXPECT_TRUE(Store().Add("alice", "a-pass").ok());
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(indexFile_.c_str(), &db), SQLITE_OK);
  // The users' own version mark is raised above what this program writes, so Open must refuse it
  // with "newer".
  ASSERT_EQ(sqlite3_exec(db, "UPDATE user_schema SET version = 2", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  std::string error;
  EXPECT_FALSE(UserStore::Open(indexFile_, Box(), error));
  EXPECT_NE(error.find("newer"), std::string::npos) << error;

  const std::string foreign = dir_.path() + "/foreign.sqlite";
  ASSERT_EQ(sqlite3_open(foreign.c_str(), &db), SQLITE_OK);
  // A database that has a table but none of the users' tables is refused as belonging to another
  // program, not taken over.
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE songs(x)", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  EXPECT_FALSE(UserStore::Open(foreign, Box(), error));
  EXPECT_NE(error.find("another program"), std::string::npos) << error;
}

TEST_F(UsersTest, AnIndexMadeByTheUserCommandIsTakenUpByTheService) {
  // Here the Store creates the index file before any MusicIndex has touched it.
  EXPECT_TRUE(Store().Add("alice", "a-pass").ok());
  auto opened = MusicIndex::Open(indexFile_);
  ASSERT_TRUE(opened.index) << opened.error;
  // MusicIndex then opens that file with no notice, writes to it, and the user added earlier is
  // still there.
  EXPECT_TRUE(opened.notice.empty()) << opened.notice;
  std::string error;
  std::vector<FileRecord> none;
  EXPECT_TRUE(opened.index->Apply(none, {}, error)) << error;
  EXPECT_EQ(Store().List(error)->size(), 1u);
}

TEST_F(UsersTest, TheUserCommandWorksWhileTheServiceHoldsTheIndex) {
  // `opened` holds the index for the whole test, as a running service would. The user command runs
  // as a separate process meanwhile.
  auto opened = MusicIndex::Open(indexFile_);
  ASSERT_TRUE(opened.index) << opened.error;
  std::string error;
  const auto root = opened.index->RootId("/music", error);
  ASSERT_TRUE(root) << error;

  auto run = UserCommand("add alice --password-file '" + PasswordFile("a-pass") + "'");
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_NE(run.errors.find("added the user alice"), std::string::npos) << run.errors;
  run = UserCommand("add bob --password-file '" + PasswordFile("b-pass") + "'");
  EXPECT_EQ(run.status, 0) << run.errors;
  run = UserCommand("list");
  EXPECT_EQ(run.status, 0) << run.errors;
  // List prints one user per line on standard output, marking the admin. Messages go to the error
  // stream instead.
  EXPECT_EQ(run.output, "alice (admin)\nbob\n");

  // The service's index still writes, and a second service is still kept off it.
  std::vector<FileRecord> records{FileRecord(*root, "a.flac", 1, 1, SkipReason::kNotAudio)};
  EXPECT_TRUE(opened.index->Apply(records, {}, error)) << error;
  // A second MusicIndex in this process is refused with "in use" while the first still holds the
  // file.
  const auto second = MusicIndex::Open(indexFile_);
  EXPECT_FALSE(second.index);
  EXPECT_NE(second.error.find("in use"), std::string::npos) << second.error;

  run = UserCommand("passwd bob --password-file '" + PasswordFile("b-new") + "'");
  EXPECT_EQ(run.status, 0) << run.errors;
  run = UserCommand("remove alice");
  EXPECT_EQ(run.status, 0) << run.errors;
  const auto users = Store().List(error);
  ASSERT_TRUE(users) << error;
  ASSERT_EQ(users->size(), 1u);
  EXPECT_EQ((*users)[0].name, "bob");
  EXPECT_EQ((*users)[0].password, "b-new");
}

TEST_F(UsersTest, TheUserCommandRefusesWhatItCannotDo) {
  struct Case {
    std::string args;
    int status;
    std::string says;
  } cases[] = {
      {"add carol", 1, "no terminal to read the password from"},
      {"remove nobody", 1, "there is no user nobody"},
      {"passwd nobody --password-file '" + PasswordFile("x") + "'", 1, "there is no user nobody"},
      {"add 'a/b' --password-file '" + PasswordFile("x") + "'", 1, "a name is"},
      {"add --password-file '" + PasswordFile("x") + "'", 2, "takes one NAME"},
      {"rename a b", 2, "unknown user command"},
      {"list --colour", 2, "unknown option"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const auto run = UserCommand(c.args);
    EXPECT_EQ(run.status, c.status) << run.errors;
    EXPECT_NE(run.errors.find(c.says), std::string::npos) << run.errors;
  }
}

TEST_F(UsersTest, LoginsByPasswordOrTokenAndChangesCountAtOnce) {
  // The authenticator is made before any user exists, and its first check reports kNoUsers.
  Authenticator auth(Store());
  EXPECT_EQ(auth.Check({"alice", "a-pass", {}, {}}).status, AuthStatus::kNoUsers);
  // Users are added through other connections after the authenticator exists, and its later checks
  // see them at once.
  EXPECT_TRUE(Store().Add("alice", "sésame").ok());  // by another connection
  EXPECT_TRUE(Store().Add("bob", "b-pass").ok());
  // The token is the hexadecimal MD5 of password plus salt. Upper-case tokens and upper-case enc:
  // hex are accepted too.
  const std::string token = Authenticator::Md5Hex("sésame" + std::string("c19b2d"));
  std::string upper = token;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    const char* name;
    Credentials credentials;
    AuthStatus status;
  } cases[] = {
      {"plain", {"alice", "sésame", {}, {}}, AuthStatus::kOk},
      {"enc", {"alice", "enc:73c3a973616d65", {}, {}}, AuthStatus::kOk},
      {"enc in capitals", {"alice", "enc:73C3A973616D65", {}, {}}, AuthStatus::kOk},
      {"enc not hexadecimal", {"alice", "enc:zz", {}, {}}, AuthStatus::kWrong},
      {"token", {"alice", {}, token, "c19b2d"}, AuthStatus::kOk},
      {"token in capitals", {"alice", {}, upper, "c19b2d"}, AuthStatus::kOk},
      {"token of another salt", {"alice", {}, token, "c19b2e"}, AuthStatus::kWrong},
      {"another user's password", {"alice", "b-pass", {}, {}}, AuthStatus::kWrong},
      {"no such user", {"carol", "b-pass", {}, {}}, AuthStatus::kWrong},
      {"malformed enc", {"alice", "enc:7", {}, {}}, AuthStatus::kWrong},
      {"no user", {{}, "b-pass", {}, {}}, AuthStatus::kMissing},
      {"no password", {"alice", {}, {}, {}}, AuthStatus::kMissing},
      {"token without salt", {"alice", {}, token, {}}, AuthStatus::kMissing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(auth.Check(c.credentials).status, c.status);
  }
  // Bob was added second, so he is not admin.
  const AuthOutcome bob = auth.Check({"bob", "enc:622d70617373", {}, {}});
  EXPECT_EQ(bob.status, AuthStatus::kOk);
  EXPECT_EQ(bob.user, "bob");
  EXPECT_FALSE(bob.admin);
  EXPECT_TRUE(auth.Check({"alice", "sésame", {}, {}}).admin);

  // Removal through another connection takes effect on the very next check.
  EXPECT_TRUE(Store().Remove("bob").ok());
  EXPECT_EQ(auth.Check({"bob", "b-pass", {}, {}}).status, AuthStatus::kWrong);
}

TEST_F(UsersTest, AUserWhosePasswordCannotBeDecryptedIsStillAUser) {
  EXPECT_TRUE(Store().Add("alice", "a-pass").ok());
  std::string error;
  auto otherKey = PasswordBox::Open(dir_.path() + "/other/password.key", error);
  ASSERT_TRUE(otherKey) << error;
  // The store is opened with a key other than the one that sealed Alice's password.
  auto store = UserStore::Open(indexFile_, std::move(*otherKey), error);
  ASSERT_TRUE(store) << error;
  Authenticator auth(std::move(*store));
  // Alice still counts as a user, so a failed unseal reports kWrong rather than kNoUsers.
  EXPECT_EQ(auth.Check({"alice", "a-pass", {}, {}}).status, AuthStatus::kWrong) << "not: no users yet";
  // The user command with another key says which passwords it cannot read.
  std::ofstream(keyFile_, std::ios::binary | std::ios::trunc) << std::string(32, 'k');
  const auto run = UserCommand("list");
  EXPECT_EQ(run.status, 0) << run.errors;
  // A user whose password cannot be read is left off the list, and the command still succeeds
  // while naming that user on the error stream.
  EXPECT_EQ(run.output, "");
  EXPECT_NE(run.errors.find("password of alice cannot be decrypted"), std::string::npos) << run.errors;
}

TEST(LoginThrottleTest, FailuresHoldAnAddressLongerEachTimeUntilASuccess) {
  LoginThrottle throttle;
  const auto start = LoginThrottle::Clock::now();
  // A new throttle holds no address, so any address may try at once.
  EXPECT_LE(throttle.NotBefore("10.0.0.1"), start);
  // Each failure doubles the delay from 250 ms, stopping at 16000 ms: the seventh and eighth
  // failures both wait 16 s.
  const milliseconds expected[] = {milliseconds(250),   milliseconds(500),  milliseconds(1000),
                                   milliseconds(2000),  milliseconds(4000), milliseconds(8000),
                                   milliseconds(16000), milliseconds(16000)};
  auto now = start;
  for (const milliseconds delay : expected) {
    const auto notBefore = throttle.Failed("10.0.0.1", now);
    EXPECT_EQ(notBefore - now, delay);
    EXPECT_EQ(throttle.NotBefore("10.0.0.1"), notBefore);
    // Each failure is recorded at the moment the address is let in again, so the delays measured
    // are the per-failure delays alone.
    now = notBefore;  // the next attempt comes when it is let in
  }
  // A burst never holds an address for more than one longest delay.
  throttle.Failed("10.0.0.1", now);
  // Two failures at the same instant still hold the address only 16000 ms from that instant.
  // Delays do not add up.
  EXPECT_EQ(throttle.Failed("10.0.0.1", now) - now, milliseconds(16000));
  EXPECT_LE(throttle.NotBefore("10.0.0.2"), start) << "other addresses are not held";
  throttle.Succeeded("10.0.0.1");
  EXPECT_LE(throttle.NotBefore("10.0.0.1"), start);
  // After a success the address starts over at the first delay.
  EXPECT_EQ(throttle.Failed("10.0.0.1", now) - now, milliseconds(250)) << "started over";
}

}  // namespace
}  // namespace catalog
