// ASCII letters and their case, the same in every locale: only A-Z and a-z are letters
// here, and every other byte (or code unit) stays as it is. The C library's tolower and
// isalpha follow the process locale, which the window system sets from the environment.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vorel::platform {

template <class Char>
constexpr Char AsciiLower(Char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<Char>(c - 'A' + 'a') : c;
}

template <class Char>
constexpr Char AsciiUpper(Char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<Char>(c - 'a' + 'A') : c;
}

constexpr bool IsAsciiLetter(char c) { return AsciiLower(c) >= 'a' && AsciiLower(c) <= 'z'; }
constexpr bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// Equal byte for byte once ASCII letters are folded to one case.
inline bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

// The text with its ASCII letters in lower case.
std::string AsciiLowered(std::string_view text);

}  // namespace vorel::platform
