// Warnings that a walk gives pass after pass (a broken link, a folder without rights)
// are said once: a pass repeats only those that the pass before it did not give, so a
// warning comes back only after what it is about has changed (been mended, then broken
// again; or failing for another reason, which is another text). Used from one thread.
#pragma once

#include <string>
#include <unordered_set>

namespace catalog {

class WarningMemory {
 public:
  // True when `warning` is to be said: the previous pass did not give it (nor this one
  // yet). Either way it counts as given in this pass.
  bool IsNew(const std::string& warning);
  // Ends a pass: its warnings become the ones that the next pass leaves unsaid.
  void EndPass();

 private:
  std::unordered_set<std::string> previous_;
  std::unordered_set<std::string> current_;
};

}  // namespace catalog
