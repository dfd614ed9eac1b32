// What the two request routines, WinHttpFetch and InetFetch, share.
//
// WriteTo: an output option is written once, at the end of a request, and only when the
// caller passed its variable and the request produced a value for it.
#pragma once

#include <optional>
#include <utility>

namespace vorel {

template <class T>
void WriteTo(T* variable, std::optional<T>& value) {
  if (variable && value) *variable = std::move(*value);
}

}  // namespace vorel
