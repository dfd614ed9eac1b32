// The files beside the audio that say something about it: a folder's cover picture
// ("cover.jpg", "folder.png", any case; JPEG or PNG) and a track's lyrics file (the
// audio's stem with ".lrc", any case). The walk hands their names over with each audio
// file of the folder (folder_walk.h, keepName); nothing here touches the disk.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace catalog {

// A cover picture's or a lyrics file's name.
bool IsFolderSideFile(std::string_view fileName);

// The folder's cover picture among `names` (its files' names): "cover" before "folder",
// then JPEG before PNG, then by bytes; empty when none.
std::string_view CoverFileAmong(const std::vector<std::string>& names);

// The name of the lyrics file of the audio at `relativePath` among `names`; empty when
// none.
std::string_view LrcFileAmong(const std::vector<std::string>& names, std::string_view relativePath);

}  // namespace catalog
