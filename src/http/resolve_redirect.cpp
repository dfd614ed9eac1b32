#include "http/resolve_redirect.h"

#include "http/inet_fetch.h"
#include "text/regexp_object.h"

namespace vorel {

namespace {

// The lookup blocks 播放: connecting and the answer's header block together get this long.
constexpr std::chrono::seconds kLookupLimit(15);

}  // namespace

Text ResolveRedirect(const Text& url) {
  RegExpObject regExp;
  Text responseHeaders;
  // Only the header block is wanted: the body is not read, however long it would run.
  InetFetch(url, {.responseHeaders = &responseHeaders,
                  .noRedirect = true,
                  .readBody = false,
                  .timeLimit = kLookupLimit});
  regExp.CreateAndExecute("Location:\\s*(.+)", responseHeaders);
  if (regExp.MatchCount() < 1) return url;
  return regExp.SubMatchText(1, 1);
}

}  // namespace vorel
