// The service's requests, registered on a cpp-httplib server:
//   GET /?kw=&p=&lx=          the result page of a search (see result_page.h)
//   GET /song/ID/TIER         302 to the media address of one tier of a song
//   GET /media/FILE/NAME      an indexed file by its index id (NAME is for people and
//                             players only), with Content-Length, its audio type and ranges
// Malformed queries and page numbers answer 400, unknown paths, songs and files 404
// (also for a file that has gone since the scan), each with a short text body; every
// request is written to the access log. No part of a request becomes a file-system path:
// files are found by id in the library's snapshot.
#pragma once

#include <httplib.h>

#include <cstddef>

#include "catalog/http/access_log.h"
#include "catalog/library/music_library.h"

namespace catalog {

struct ServiceSettings {
  std::size_t pageSize = 10;
  int port = 0;  // the port actually listened on, for requests without a usable Host
};

// `library` and `log` must outlive the server.
void InstallRoutes(httplib::Server& server, const MusicLibrary& library, const ServiceSettings& settings,
                   AccessLog& log);

}  // namespace catalog
