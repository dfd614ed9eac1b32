/*
 * Clears three file-access capabilities from the calling thread's effective set through raw capget
 * and capset. They stay in the permitted set, so they can be raised again. RunWithoutFileRights
 * does this on a new thread that it joins. ScopedWithoutFileRights does it on the caller's thread
 * and restores the capabilities in its destructor.
 */
#include "support/without_file_rights.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

namespace vorel::test {
namespace {

// Clears (or, with `restore`, sets again from the permitted set) the file-right
// capabilities of the calling thread's effective set.
bool SetFileRights(bool restore) {
  __user_cap_header_struct header{};
  // Version 3 carries two 32-bit data words, the size of `data`.
  header.version = _LINUX_CAPABILITY_VERSION_3;
  header.pid = 0;  // the calling thread
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
    // CAP_TO_INDEX picks the data word that holds the capability's bit.
    auto& set = data[CAP_TO_INDEX(capability)];
    if (restore) {
      // A bit comes back only if the permitted set still holds it.
      set.effective |= set.permitted & CAP_TO_MASK(capability);
    } else {
      set.effective &= ~CAP_TO_MASK(capability);
    }
  }
  return syscall(SYS_capset, &header, data) == 0;
}

bool DropFileRights() { return SetFileRights(false); }

}  // namespace

bool RunWithoutFileRights(const std::function<void()>& work) {
  bool dropped = false;
  // The thread refers to `dropped` and `work` only until join returns.
  std::thread thread([&] {
    dropped = DropFileRights();
    if (dropped) work();
  });
  thread.join();
  return dropped;
}

ScopedWithoutFileRights::ScopedWithoutFileRights() : dropped_(DropFileRights()) {}

ScopedWithoutFileRights::~ScopedWithoutFileRights() {
  // The capabilities are restored only when they were dropped.
  if (dropped_) SetFileRights(true);
}

}  // namespace vorel::test
