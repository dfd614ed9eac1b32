// The shared base: ASCII case without the locale, the URL escaper, the descriptor owner.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/base/ascii.h"
#include "platform/base/unique_fd.h"
#include "platform/base/url_escape.h"

namespace vorel::platform {
namespace {

// A pipe whose read end tells, without blocking, whether its write end is closed.
struct Pipe {
  // Owns the read end, so it is closed when the Pipe goes; the write end is left for the UniqueFd
  // under test to close.
  UniqueFd read;
  // Stays -1 if pipe2 fails, which is why the test asserts it is non-negative before using it.
  int write = -1;  // handed to an owner under test
  Pipe() {
    int ends[2] = {-1, -1};
    // O_NONBLOCK lets WriteEndClosed return at once instead of waiting for data; O_CLOEXEC keeps
    // both ends out of any child process.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
      read.reset(ends[0]);
      write = ends[1];
    }
  }
  // Nothing is ever written to the pipe, so a read returns 0 only once every copy of the write end
  // is closed.
  bool WriteEndClosed() const {
    char byte;
    return ::read(read.get(), &byte, 1) == 0;  // end of file; -1 (EAGAIN) while it is open
  }
};

TEST(Ascii, OnlyTheTwentySixLettersChangeCase) {
  // Walks all 256 byte values, so bytes above 127, which are negative where char is signed, must
  // come back unchanged.
  for (int value = 0; value < 256; ++value) {
    const char c = static_cast<char>(value);
    const bool upper = value >= 'A' && value <= 'Z';
    const bool lower = value >= 'a' && value <= 'z';
    // ASCII upper and lower case differ by 32, e.g. 'A' (65) lowers to 'a' (97).
    EXPECT_EQ(AsciiLower(c), upper ? static_cast<char>(value + 32) : c) << value;
    EXPECT_EQ(AsciiUpper(c), lower ? static_cast<char>(value - 32) : c) << value;
    EXPECT_EQ(IsAsciiLetter(c), upper || lower) << value;
    EXPECT_EQ(IsAsciiDigit(c), value >= '0' && value <= '9') << value;
  }
  // The functions also take wide and UTF-16 characters, and only ASCII letters change, so U+00E9
  // comes back as it went in.
  EXPECT_EQ(AsciiLower(L'Q'), L'q');
  EXPECT_EQ(AsciiUpper(u'\u00E9'), u'\u00E9');
}

TEST(Ascii, ComparesAndLowersWholeTexts) {
  struct Case {
    std::string a, b;
    bool equal;
  };
  const Case cases[] = {
      {"Content-Type", "content-TYPE", true},
      {"", "", true},
      {"abc", "abcd", false},
      {"\xC0", "\xE0", false},
      {"\xB0\xD9", "\xB0\xD9", true},
      {"a-z", "A-Z", true},
      {"[", "{", false},
  };
  // Bytes above 127 match only when identical; "a-z" against "A-Z" shows non-letters must match
  // exactly, and '[' against '{' differ by 32 without being letters.
  for (const Case& c : cases) EXPECT_EQ(EqualsIgnoringAsciiCase(c.a, c.b), c.equal) << c.a << " " << c.b;
  EXPECT_EQ(AsciiLowered("MPEGVideo \xC4\xD6"), "mpegvideo \xC4\xD6");
}

TEST(UrlEscape, EscapesBlanksControlBytesAndNonAscii) {
  struct Case {
    std::string url, escaped;
  };
  const Case cases[] = {
      {"http://h/a b", "http://h/a%20b"},
      {"http://h/%41?q=1#f", "http://h/%41?q=1#f"},
      {"\xB0\xD9\t\x7F", "%B0%D9%09%7F"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeUrlBytes(c.url), c.escaped);
}

TEST(UniqueFd, ClosesOnceWhenItGoesOrIsReplaced) {
  Pipe first;
  ASSERT_GE(first.write, 0);
  {
    UniqueFd owner(first.write);
    ASSERT_TRUE(owner);
    UniqueFd moved(std::move(owner));
    // A moved-from owner tests false, so it has nothing left to close.
    EXPECT_FALSE(owner);
    EXPECT_EQ(moved.get(), first.write);
    // Still open: moving the owner must not close the descriptor.
    EXPECT_FALSE(first.WriteEndClosed());
  }
  // Closed when `moved` left the scope, the only owner still holding it.
  EXPECT_TRUE(first.WriteEndClosed());

  Pipe replaced, kept;
  UniqueFd owner(replaced.write);
  // reset closes the descriptor it held before taking the new one.
  owner.reset(kept.write);
  EXPECT_TRUE(replaced.WriteEndClosed());
  EXPECT_FALSE(kept.WriteEndClosed());
  // release gives the descriptor back without closing it, so the test must close it itself below.
  const int released = owner.release();
  EXPECT_FALSE(owner);
  EXPECT_FALSE(kept.WriteEndClosed());
  ::close(released);
  EXPECT_TRUE(kept.WriteEndClosed());
}

}  // namespace
}  // namespace vorel::platform
