/*
 * Decides whether a list of (collection, path) folders can be served together, giving the first
 * conflict as a message, or "" when there is none. Every ordered pair is checked. Equal paths are
 * reported as one folder given twice, one folder given to two sites, or one folder given both as a
 * main folder and to a site. Any other nesting found by IsInside is refused, except a site's
 * folder inside a main one.
 */
#include "catalog/library/folder_overlap.h"

namespace catalog {
namespace {

std::string Describe(const std::pair<std::string, std::string>& folder) {
  return folder.first.empty() ? "the music folder " + folder.second
                              : "the folder of site " + folder.first + " (" + folder.second + ")";
}

}  // namespace

bool IsInside(const std::string& folder, const std::string& root) {
  // The folder must be longer, start with the root, and continue past it at a folder boundary. So
  // "/music/a" lies inside "/music", "/musical" does not, equal paths never do, and any longer
  // path starting with "/" lies inside "/".
  return folder.size() > root.size() && folder.starts_with(root) &&
         (root.ends_with('/') || folder[root.size()] == '/');
}

std::string FolderOverlapError(const std::vector<std::pair<std::string, std::string>>& folders) {
  for (std::size_t i = 0; i < folders.size(); ++i) {
    for (std::size_t j = 0; j < folders.size(); ++j) {
      if (i == j) continue;
      const auto& [collection, path] = folders[i];
      const auto& [otherCollection, other] = folders[j];
      if (i < j && path == other) {
        if (collection == otherCollection) {
          return "the folder " + path + " is given twice" +
                 (collection.empty() ? std::string() : " to site " + collection) + "; give it once";
        }
        if (!collection.empty() && !otherCollection.empty()) {
          return "the folder " + path + " is given to two sites, " + collection + " and " + otherCollection +
                 "; a folder belongs to one site";
        }
        return "the folder " + path + " is given both as a music folder and to site " +
               (collection.empty() ? otherCollection : collection) + "; give it once";
      }
      // A site's folder inside a main folder is the one overlap allowed.
      if (IsInside(path, other) && !(otherCollection.empty() && !collection.empty())) {
        const bool bothMain = collection.empty() && otherCollection.empty();
        // folders[i] is the inner folder; when both are main folders, the advice is to give only
        // the outer one.
        return Describe(folders[i]) + " lies inside " + Describe(folders[j]) +
               (bothMain ? "; give only " + other : "; a folder belongs to one collection");
      }
    }
  }
  return "";
}

}  // namespace catalog
