// ResolveRedirect: where a link redirects to.
//
// Asks the link once without following redirects (InetFetch, default headers) and returns
// the first group of "Location:\s*(.+)" in the response headers (any letter case), or a
// copy of the link when there is no such line or the request failed. A relative target
// is resolved against the link ("/media/x.mp3" on the link's own host); a target with a
// scheme comes back as it is. Empty for an empty
// link. Only the response's header block is read, never its body, and the whole lookup
// (connecting and the answer) ends within 15 seconds. Blocks the caller.
#pragma once

#include "text/text_types.h"

namespace vorel {

Text ResolveRedirect(const Text& url);

}  // namespace vorel
