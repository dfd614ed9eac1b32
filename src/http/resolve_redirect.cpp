#include "http/resolve_redirect.h"

#include "http/inet_fetch.h"
#include "platform/http/web_url.h"
#include "text/regexp_object.h"
#include "text/text_primitives.h"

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
  const Text location = regExp.SubMatchText(1, 1);
  // A relative target ("/media/x.mp3") lies on the link's own site. An address without a
  // scheme is an http address, as the lookup itself reads it.
  const Text base = platform::IsWebUrl(url) ? url : ConcatText("http://", url);
  return platform::ResolveUrlReference(base, location).value_or(location);
}

}  // namespace vorel
