/*
 * Turns one text command into an MciCommand or an error number. ParseMciCommand cuts the text at
 * its first zero byte and splits it into words with Tokenize. It matches the first word against
 * kVerbs without regard to case, takes the second word as the device name, and hands a WordReader
 * positioned after those two words to the parser for that verb. Each verb parser reads its fixed
 * keywords in order and then its flags through ParseFlags, which refuses unknown and repeated
 * flags. On any error the command is reset to its defaults, so a caller gets either a complete
 * command or none.
 */
#include "platform/mci/mci_command.h"

#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <limits>
#include <vector>

#include "platform/base/ascii.h"
#include "platform/mci/mci_errors.h"

namespace vorel::platform {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool SameWord(std::string_view a, std::string_view b) { return EqualsIgnoringAsciiCase(a, b); }

// Splits the command into words; a word in double quotes keeps its blanks.
int Tokenize(std::string_view text, std::vector<std::string>& words) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (IsBlank(text[i])) {
      ++i;
      continue;
    }
    if (text[i] == '"') {
      const std::size_t close = text.find('"', i + 1);
      if (close == std::string_view::npos) return mci_error::kNoClosingQuote;
      words.emplace_back(text.substr(i + 1, close - i - 1));
      i = close + 1;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && !IsBlank(text[end])) ++end;
    words.emplace_back(text.substr(i, end - i));
    i = end;
  }
  return 0;
}

// Reads the flags that follow the device name, one at a time.
class WordReader {
 public:
  // The reader keeps a reference, so `words` must outlive it. Peek and Take do not check the end,
  // so every caller tests AtEnd first.
  explicit WordReader(const std::vector<std::string>& words) : words_(words) {}

  bool AtEnd() const { return next_ >= words_.size(); }
  const std::string& Peek() const { return words_[next_]; }
  const std::string& Take() { return words_[next_++]; }
  // Consumes the next word only when it equals `keyword` ignoring case, so a failed TakeIf leaves
  // the position for the next alternative to try.
  bool TakeIf(std::string_view keyword) {
    if (AtEnd() || !SameWord(Peek(), keyword)) return false;
    ++next_;
    return true;
  }
  void Skip(std::size_t n) { next_ += n; }

 private:
  const std::vector<std::string>& words_;
  std::size_t next_ = 0;
};

// A decimal 32-bit number; negative only when allowed.
int ParseNumber(const std::string& word, bool allowNegative, std::int64_t& value) {
  std::int64_t parsed = 0;
  const char* first = word.data();
  const char* last = word.data() + word.size();
  // One leading plus sign is dropped before from_chars, which accepts a minus but not a plus; a
  // minus is refused up front when negatives are not allowed.
  if (first != last && *first == '+') ++first;
  if (first == last || (*first == '-' && !allowNegative)) return mci_error::kBadInteger;
  const auto [end, ec] = std::from_chars(first, last, parsed);
  // The whole word must be consumed, so trailing characters as in "12ms" are refused.
  if (ec != std::errc() || end != last) return mci_error::kBadInteger;
  // Values outside the 32-bit range, e.g. 2147483648, are refused; a value too large even for 64
  // bits already fails at from_chars.
  if (parsed > std::numeric_limits<std::int32_t>::max() ||
      parsed < std::numeric_limits<std::int32_t>::min()) {
    return mci_error::kBadInteger;
  }
  value = parsed;
  return 0;
}

// A missing argument and a bad one give different errors: "play A from" yields kMissingParameter,
// "play A from x" kBadInteger.
int TakeNumber(WordReader& reader, bool allowNegative, std::int64_t& value) {
  if (reader.AtEnd()) return mci_error::kMissingParameter;
  return ParseNumber(reader.Take(), allowNegative, value);
}

// Any next word is taken, keywords included, so "open f type alias" sets the type to "alias".
int TakeWord(WordReader& reader, std::string& value) {
  if (reader.AtEnd()) return mci_error::kMissingStringArgument;
  value = reader.Take();
  return 0;
}

// Remembers which flags a command has seen, so that a repeated flag is refused.
class SeenFlags {
 public:
  // Stores views of the names in the ParseFlags list, which live for that call; the comparison is
  // exact, so callers pass the canonical name.
  bool Add(std::string_view flag) {
    if (std::find(seen_.begin(), seen_.end(), flag) != seen_.end()) return false;
    seen_.emplace_back(flag);
    return true;
  }

 private:
  std::vector<std::string_view> seen_;
};

// Reads the flags up to the end of the command. `names` are the flags the command knows;
// `take(name)` reads one of them with its argument and returns 0 or an error. A word that
// names no flag, or a flag given twice, is refused.
template <typename TakeFlag>
int ParseFlags(WordReader& reader, std::initializer_list<std::string_view> names, TakeFlag take) {
  SeenFlags seen;
  while (!reader.AtEnd()) {
    const std::string& word = reader.Take();
    // Matching ignores case, and `take` and `seen` receive the entry from `names`, not the word as
    // typed, so the lambdas can compare with == and "NOTIFY notify" counts as a repeat.
    const auto name =
        std::find_if(names.begin(), names.end(), [&](std::string_view n) { return SameWord(word, n); });
    if (name == names.end()) return mci_error::kUnrecognizedKeyword;
    // The flag's argument is read before the repeat check, so for "play A from 1 from 2" the
    // second value is stored and then kDuplicateFlags is returned; the reset in ParseMciCommand
    // discards it.
    if (const int error = take(*name); error != 0) return error;
    if (!seen.Add(*name)) return mci_error::kDuplicateFlags;
  }
  return 0;
}

int ParseOpenFlags(WordReader& reader, MciCommand& command) {
  return ParseFlags(reader, {"type", "alias", "parent", "style", "notify"}, [&](std::string_view flag) {
    if (flag == "type") return TakeWord(reader, command.type);
    if (flag == "alias") {
      const int error = TakeWord(reader, command.alias);
      // An alias given as an empty quoted word is refused like a missing one.
      return error == 0 && command.alias.empty() ? mci_error::kMissingStringArgument : error;
    }
    if (flag == "parent") {
      std::int64_t handle = 0;
      const int error = TakeNumber(reader, false, handle);
      command.parentWindow = handle;
      return error;
    }
    if (flag == "style") {
      const int error = TakeWord(reader, command.style);
      // The style must be child, popup or overlapped, compared ignoring case, but it is stored as
      // typed.
      if (error == 0 && !SameWord(command.style, "child") && !SameWord(command.style, "popup") &&
          !SameWord(command.style, "overlapped")) {
        return mci_error::kUnrecognizedKeyword;
      }
      return error;
    }
    // Only "notify" can reach this point.
    command.notify = true;
    return 0;
  });
}

int ParsePlayFlags(WordReader& reader, MciCommand& command) {
  const int error =
      ParseFlags(reader, {"from", "to", "repeat", "fullscreen", "notify"}, [&](std::string_view flag) {
        std::int64_t value = 0;
        if (flag == "from" || flag == "to") {
          const int error = TakeNumber(reader, false, value);
          (flag == "from" ? command.from : command.to) = value;
          return error;
        }
        if (flag == "repeat") command.repeat = true;
        if (flag == "fullscreen") command.fullscreen = true;
        if (flag == "notify") command.notify = true;
        return 0;
      });
  if (error != 0) return error;
  // Repeat cannot be combined with an end position given by "to".
  if (command.repeat && command.to) return mci_error::kFlagsNotCompatible;
  return 0;
}

// Flags of the commands that take nothing but "notify" (and "all" for close).
int ParseSimpleFlags(WordReader& reader, MciCommand& command, bool allowAll) {
  // When allowAll is false, "all" is refused with the same kUnrecognizedKeyword as an unknown
  // word.
  return ParseFlags(reader, {"notify", "all"}, [&](std::string_view flag) {
    if (flag == "notify") {
      command.notify = true;
      return 0;
    }
    if (!allowAll) return mci_error::kUnrecognizedKeyword;
    command.all = true;
    return 0;
  });
}

// Grammar: "seek A to start", "seek A to end" or "seek A to N" with a non-negative N, followed
// only by an optional notify.
int ParseSeek(WordReader& reader, MciCommand& command) {
  if (reader.AtEnd()) return mci_error::kMissingParameter;
  if (!reader.TakeIf("to")) return mci_error::kUnrecognizedKeyword;
  if (reader.AtEnd()) return mci_error::kMissingParameter;
  if (reader.TakeIf("start")) {
    command.seekTarget = MciSeekTarget::kStart;
  } else if (reader.TakeIf("end")) {
    command.seekTarget = MciSeekTarget::kEnd;
  } else {
    command.seekTarget = MciSeekTarget::kPosition;
    if (const int error = TakeNumber(reader, false, command.seekPosition); error != 0) return error;
  }
  return ParseSimpleFlags(reader, command, false);
}

// Each item is a fixed keyword sequence, e.g. "status A length track 2" sets kLength with track 2
// and "status A time format" sets kTimeFormat; a missing second word gives kMissingParameter and a
// wrong one kUnrecognizedKeyword.
int ParseStatus(WordReader& reader, MciCommand& command) {
  if (reader.AtEnd()) return mci_error::kMissingParameter;
  if (reader.TakeIf("position")) {
    command.statusItem = MciStatusItem::kPosition;
  } else if (reader.TakeIf("length")) {
    command.statusItem = MciStatusItem::kLength;
    if (reader.TakeIf("track")) {
      std::int64_t track = 0;
      if (const int error = TakeNumber(reader, false, track); error != 0) return error;
      command.track = track;
    }
  } else if (reader.TakeIf("mode")) {
    command.statusItem = MciStatusItem::kMode;
  } else if (reader.TakeIf("time")) {
    if (reader.AtEnd()) return mci_error::kMissingParameter;
    if (!reader.TakeIf("format")) return mci_error::kUnrecognizedKeyword;
    command.statusItem = MciStatusItem::kTimeFormat;
  } else if (reader.TakeIf("volume")) {
    command.statusItem = MciStatusItem::kVolume;
  } else if (reader.TakeIf("brightness")) {
    command.statusItem = MciStatusItem::kBrightness;
  } else if (reader.TakeIf("current")) {
    if (reader.AtEnd()) return mci_error::kMissingParameter;
    if (!reader.TakeIf("track")) return mci_error::kUnrecognizedKeyword;
    command.statusItem = MciStatusItem::kCurrentTrack;
  } else {
    return mci_error::kUnrecognizedKeyword;
  }
  return ParseSimpleFlags(reader, command, false);
}

// The time format word is stored as typed and checked only when the device table carries out the
// command; the door accepts "closed" or "close".
int ParseSet(WordReader& reader, MciCommand& command) {
  if (reader.AtEnd()) return mci_error::kMissingParameter;
  if (reader.TakeIf("time")) {
    if (reader.AtEnd()) return mci_error::kMissingParameter;
    if (!reader.TakeIf("format")) return mci_error::kUnrecognizedKeyword;
    if (reader.AtEnd()) return mci_error::kMissingParameter;
    command.setItem = MciSetItem::kTimeFormat;
    command.timeFormat = reader.Take();
  } else if (reader.TakeIf("door")) {
    if (reader.AtEnd()) return mci_error::kMissingParameter;
    if (reader.TakeIf("open")) {
      command.setItem = MciSetItem::kDoorOpen;
    } else if (reader.TakeIf("closed") || reader.TakeIf("close")) {
      command.setItem = MciSetItem::kDoorClosed;
    } else {
      return mci_error::kUnrecognizedKeyword;
    }
  } else {
    return mci_error::kUnrecognizedKeyword;
  }
  return ParseSimpleFlags(reader, command, false);
}

// stepFrames is 1 by default, -1 for reverse, or the "by" count, which alone may be negative, e.g.
// "step A by -3" gives -3; reverse together with by is refused.
int ParseStep(WordReader& reader, MciCommand& command) {
  bool reverse = false;
  std::optional<std::int64_t> by;
  const int error = ParseFlags(reader, {"reverse", "by", "notify"}, [&](std::string_view flag) {
    if (flag == "by") {
      std::int64_t frames = 0;
      if (const int error = TakeNumber(reader, true, frames); error != 0) return error;
      by = frames;
    }
    if (flag == "reverse") reverse = true;
    if (flag == "notify") command.notify = true;
    return 0;
  });
  if (error != 0) return error;
  if (reverse && by) return mci_error::kFlagsNotCompatible;
  command.stepFrames = reverse ? -1 : by.value_or(1);
  return 0;
}

// "setaudio A volume to N" and "setvideo A brightness to N".
int ParseLevel(WordReader& reader, MciCommand& command, std::string_view item) {
  // The level may be any non-negative 32-bit number here; the upper bound is checked by the device
  // table.
  if (reader.AtEnd()) return mci_error::kMissingParameter;
  if (!reader.TakeIf(item)) return mci_error::kUnrecognizedKeyword;
  if (reader.AtEnd()) return mci_error::kMissingParameter;
  if (!reader.TakeIf("to")) return mci_error::kUnrecognizedKeyword;
  if (const int error = TakeNumber(reader, false, command.level); error != 0) return error;
  return ParseSimpleFlags(reader, command, false);
}

struct VerbName {
  std::string_view name;
  MciVerb verb;
};

// Searched in order with SameWord, so verbs match regardless of case.
constexpr VerbName kVerbs[] = {
    {"open", MciVerb::kOpen},     {"play", MciVerb::kPlay},         {"pause", MciVerb::kPause},
    {"resume", MciVerb::kResume}, {"stop", MciVerb::kStop},         {"close", MciVerb::kClose},
    {"seek", MciVerb::kSeek},     {"status", MciVerb::kStatus},     {"set", MciVerb::kSet},
    {"step", MciVerb::kStep},     {"setaudio", MciVerb::kSetAudio}, {"setvideo", MciVerb::kSetVideo},
};

}  // namespace

MciParseResult ParseMciCommand(std::string_view text) {
  MciParseResult result;
  // Anything after a zero byte is ignored; when there is none, find returns npos and the whole
  // text stays.
  text = text.substr(0, text.find('\0'));
  std::vector<std::string> words;
  if (const int error = Tokenize(text, words); error != 0) {
    result.error = error;
    return result;
  }
  if (words.empty()) {
    result.error = mci_error::kMissingCommandString;
    return result;
  }
  const auto verb = std::find_if(std::begin(kVerbs), std::end(kVerbs),
                                 [&](const VerbName& v) { return SameWord(words[0], v.name); });
  if (verb == std::end(kVerbs)) {
    result.error = mci_error::kUnrecognizedCommand;
    return result;
  }
  // A device word written as an empty quoted pair counts as missing.
  if (words.size() < 2 || words[1].empty()) {
    result.error = mci_error::kMissingDeviceName;
    return result;
  }
  MciCommand& command = result.command;
  command.verb = verb->verb;
  command.device = words[1];
  WordReader reader(words);
  // Skips the verb and the device name, so the flag parsers start at the third word.
  reader.Skip(2);
  switch (command.verb) {
    case MciVerb::kOpen:
      result.error = ParseOpenFlags(reader, command);
      break;
    case MciVerb::kPlay:
      result.error = ParsePlayFlags(reader, command);
      break;
    case MciVerb::kPause:
    case MciVerb::kResume:
    case MciVerb::kStop:
      result.error = ParseSimpleFlags(reader, command, false);
      break;
    case MciVerb::kClose:
      result.error = ParseSimpleFlags(reader, command, true);
      // Both "close all" and "close A all" set `all`; the table also checks the device word
      // itself.
      if (SameWord(command.device, "all")) command.all = true;
      break;
    case MciVerb::kSeek:
      result.error = ParseSeek(reader, command);
      break;
    case MciVerb::kStatus:
      result.error = ParseStatus(reader, command);
      break;
    case MciVerb::kSet:
      result.error = ParseSet(reader, command);
      break;
    case MciVerb::kStep:
      result.error = ParseStep(reader, command);
      break;
    case MciVerb::kSetAudio:
      result.error = ParseLevel(reader, command, "volume");
      break;
    case MciVerb::kSetVideo:
      result.error = ParseLevel(reader, command, "brightness");
      break;
  }
  // Drops any fields filled before the error, so no partial command reaches the caller.
  if (result.error != 0) result.command = MciCommand{};
  return result;
}

}  // namespace vorel::platform
