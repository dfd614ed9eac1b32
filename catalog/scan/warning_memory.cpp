/*
 * Keeps two sets, the last finished pass's warnings and this pass's; EndPass makes this pass's the
 * last and starts empty.
 */
#include "catalog/scan/warning_memory.h"

namespace catalog {

bool WarningMemory::IsNew(const std::string& warning) {
  const bool given = previous_.contains(warning) || current_.contains(warning);
  current_.insert(warning);
  return !given;
}

void WarningMemory::EndPass() {
  previous_.swap(current_);
  current_.clear();
}

}  // namespace catalog
