// Runs code with the file permission checks that root normally bypasses.
#pragma once

#include <functional>

namespace vorel::test {

// Runs `work` on a thread of its own that has dropped the capabilities that let a
// process read, search or write any file whatever its mode (CAP_DAC_OVERRIDE,
// CAP_DAC_READ_SEARCH, CAP_FOWNER). Linux keeps capabilities per thread, so the rest of
// the test keeps them. Tests run as root (as in CI) thus see "permission denied" where
// an ordinary user would. False, and `work` not run, when they could not be dropped.
bool RunWithoutFileRights(const std::function<void()>& work);

// The same for the calling thread while the object lives (for work that must run on the
// window's thread); the rights come back when it goes. ok() is false when they could
// not be dropped.
class ScopedWithoutFileRights {
 public:
  ScopedWithoutFileRights();
  ~ScopedWithoutFileRights();
  ScopedWithoutFileRights(const ScopedWithoutFileRights&) = delete;
  ScopedWithoutFileRights& operator=(const ScopedWithoutFileRights&) = delete;
  bool ok() const { return dropped_; }

 private:
  bool dropped_ = false;
};

}  // namespace vorel::test
