// `vorel-catalog user add|remove|list|passwd`: the users of the Subsonic API, kept in the
// service's index (users/user_store.h) with their passwords encrypted under the key
// STATE/password.key. Passwords are read from the terminal without echo (twice, to
// confirm) or from the first line of --password-file FILE. Works while the service runs.
#pragma once

namespace catalog {

// True when the arguments are a `user` command (argv[1] is "user").
bool IsUserCommand(int argc, const char* const* argv);

// Runs it: 0 when done, 1 when it failed, 2 for a wrong command line. Messages go to
// standard error, the list to standard output.
int RunUserCommand(int argc, const char* const* argv);

}  // namespace catalog
