// What the two request routines, WinHttpFetch and InetFetch, share.
//
// HttpVerb: the verb of a method number, 0 "GET", 1 "POST", 2 "HEAD", 3 "PUT", 4 "OPTIONS",
//   5 "DELETE", 6 "TRACE", 7 "CONNECT"; any other number gives "GET".
// WithoutZeroBytes: a response header block as a Text, which holds no zero byte: every
//   zero byte left out.
// WriteTo: an output option is written once, at the end of a request, and only when the
//   caller passed its variable and the request produced a value for it.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "text/text_types.h"

namespace vorel {

const char* HttpVerb(int method);

Text WithoutZeroBytes(std::string bytes);

template <class T>
void WriteTo(T* variable, std::optional<T>& value) {
  if (variable && value) *variable = std::move(*value);
}

}  // namespace vorel
