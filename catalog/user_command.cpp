/*
 * Handles the user subcommand. It parses the words and options after it, hands the service's own
 * options, with argv[0] in front, to ParseOptions, reads a password for add and passwd, then opens
 * the password key and the user store and runs the action. Exit status 2 marks a usage error, 1 a
 * failure and 0 success. Messages go to standard error; only the listing goes to standard output.
 */
#include "catalog/user_command.h"

#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/options.h"
#include "catalog/users/user_data.h"
#include "catalog/users/user_store.h"

namespace catalog {
namespace {

constexpr const char* kUsage =
    "Usage: vorel-catalog user add NAME | remove NAME | list | passwd NAME\n"
    "         [--password-file FILE] [--state-dir DIR] [--index FILE]\n";

struct UserArgs {
  std::string action;
  std::string name;
  std::string passwordFile;
  std::vector<const char*> serviceArgs;  // the options shared with the service
};

// Parsing starts at argv[2], past the program name and "user". --password-file is kept here, while
// the other known options and their values are passed on to ParseOptions. A missing or empty value
// is refused, and options may come before or after the words.
std::optional<UserArgs> ParseUserArgs(int argc, const char* const* argv, std::string& error) {
  UserArgs args;
  args.serviceArgs.push_back(argv[0]);
  std::vector<std::string> words;
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--password-file" || arg == "--state-dir" || arg == "--tls-dir" || arg == "--index") {
      if (i + 1 >= argc || std::string_view(argv[i + 1]).empty()) {
        error = std::string(arg) + " needs a value";
        return std::nullopt;
      }
      if (arg == "--password-file") {
        args.passwordFile = argv[++i];
      } else {
        args.serviceArgs.push_back(argv[i]);
        args.serviceArgs.push_back(argv[++i]);
      }
    } else if (arg.starts_with("--")) {
      error = "unknown option: " + std::string(arg);
      return std::nullopt;
    } else {
      words.emplace_back(arg);
    }
  }
  if (words.empty()) {
    error = "which user command?";
    return std::nullopt;
  }
  args.action = words[0];
  const bool named = args.action == "add" || args.action == "remove" || args.action == "passwd";
  if (!named && args.action != "list") {
    error = "unknown user command: " + args.action;
    return std::nullopt;
  }
  // add, remove and passwd take exactly one NAME, list none; e.g. "user add" alone or "user list
  // bob" fails.
  if (words.size() != (named ? 2u : 1u)) {
    error = named ? "user " + args.action + " takes one NAME" : "user list takes no name";
    return std::nullopt;
  }
  if (named) args.name = words[1];
  return args;
}

// One line from the terminal, without echo.
std::optional<std::string> ReadHidden(const std::string& prompt) {
  std::cerr << prompt << std::flush;
  termios saved{};
  // When standard input is a terminal, echo is turned off but ECHONL still echoes the newline, so
  // the next prompt starts on its own line. The saved settings are put back even when the read
  // fails.
  const bool terminal = ::tcgetattr(STDIN_FILENO, &saved) == 0;
  if (terminal) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  std::string line;
  const bool got = static_cast<bool>(std::getline(std::cin, line));
  if (terminal) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  if (!got) return std::nullopt;
  return line;
}

// A password file gives its first line, with a trailing carriage return dropped for CRLF line
// ends. Otherwise the password is typed twice on a terminal, and the second read is skipped when
// the first finds no input.
std::optional<std::string> ReadPassword(const UserArgs& args, std::string& error) {
  if (!args.passwordFile.empty()) {
    std::ifstream in(args.passwordFile, std::ios::binary);
    std::string line;
    if (!in || !std::getline(in, line)) {
      error = "cannot read a password from " + args.passwordFile;
      return std::nullopt;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }
  if (!::isatty(STDIN_FILENO)) {
    error = "no terminal to read the password from: give --password-file FILE";
    return std::nullopt;
  }
  const auto first = ReadHidden("Password for " + args.name + ": ");
  const auto second = first ? ReadHidden("The same again: ") : std::nullopt;
  if (!first || !second) {
    error = "no password given";
    return std::nullopt;
  }
  if (*first != *second) {
    error = "the two passwords differ";
    return std::nullopt;
  }
  return first;
}

}  // namespace

bool IsUserCommand(int argc, const char* const* argv) {
  return argc >= 2 && std::string_view(argv[1]) == "user";
}

int RunUserCommand(int argc, const char* const* argv) {
  std::string error;
  const auto args = ParseUserArgs(argc, argv, error);
  if (!args) {
    std::cerr << "vorel-catalog: " << error << "\n" << kUsage;
    return 2;
  }
  const auto options =
      ParseOptions(static_cast<int>(args->serviceArgs.size()), args->serviceArgs.data(), error);
  if (!options) {
    std::cerr << "vorel-catalog: " << error << "\n" << kUsage;
    return 2;
  }
  std::optional<std::string> password;
  if (args->action == "add" || args->action == "passwd") {
    password = ReadPassword(*args, error);
    if (!password) {
      std::cerr << "vorel-catalog: " << error << "\n";
      return 1;
    }
  }
  // The user store is opened with the key from password.key in the state folder; a failure of
  // either gives the one error message.
  auto box = PasswordBox::Open(options->stateDir + "/password.key", error);
  auto store = box ? UserStore::Open(options->indexFile, std::move(*box), error) : std::nullopt;
  if (!store) {
    std::cerr << "vorel-catalog: " << error << "\n";
    return 1;
  }
  if (args->action == "list") {
    std::vector<std::string> unreadable;
    // Names whose password cannot be decrypted come back in unreadable and are each warned about
    // on standard error, with the exit still 0.
    const auto users = store->List(error, &unreadable);
    if (!users) {
      std::cerr << "vorel-catalog: cannot read the users: " << error << "\n";
      return 1;
    }
    for (const User& user : *users) std::cout << user.name << (user.admin ? " (admin)" : "") << "\n";
    for (const std::string& name : unreadable) {
      std::cerr << "vorel-catalog: the password of " << name
                << " cannot be decrypted with this password.key; set it again with user passwd\n";
    }
    return 0;
  }
  UserOutcome outcome;
  std::string done;
  if (args->action == "add") {
    outcome = store->Add(args->name, *password);
    done = "added the user " + args->name;
  } else if (args->action == "remove") {
    // What the user kept goes with them, so that a later user of that name starts afresh.
    const auto data = UserData::Open(options->indexFile, error);
    if (!data) {
      std::cerr << "vorel-catalog: " << error << "\n";
      return 1;
    }
    outcome = store->Remove(args->name);
    // When the user is removed but their data is not forgotten, the outcome becomes a failure so
    // the message says what was left behind.
    if (outcome.ok() && !data->ForgetUser(args->name, error)) {
      outcome = {UserError::kFailed,
                 "removed the user " + args->name + ", but not their stars, plays and playlists: " + error};
    }
    done = "removed the user " + args->name + " with their stars, plays and playlists";
  } else {
    outcome = store->SetPassword(args->name, *password);
    done = "changed the password of " + args->name;
  }
  if (!outcome.ok()) {
    std::cerr << "vorel-catalog: " << outcome.detail << "\n";
    return 1;
  }
  std::cerr << "vorel-catalog: " << done << "\n";
  return 0;
}

}  // namespace catalog
