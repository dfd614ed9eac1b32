// Which music folders may be served together. A file must belong to one collection and
// be indexed once, so folders may not overlap, with one exception: a site's folder may lie
// inside a folder of the main collection (it then belongs to the site alone). Refused:
// one folder given twice (to the main collection, to a site, or to both), one folder
// given to two sites, a main folder inside another main folder or inside a site's
// folder, and a site's folder inside another site's.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace catalog {

// True when `folder` lies strictly inside `root` (both absolute, without symbolic links).
bool IsInside(const std::string& folder, const std::string& root);

// `folders`: (collection, absolute real path), the collection "" for the main one, else a
// site key. Why they cannot be served together (naming the folders and what to do),
// or "" when they can.
std::string FolderOverlapError(const std::vector<std::pair<std::string, std::string>>& folders);

}  // namespace catalog
