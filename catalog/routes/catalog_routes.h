// What the service answers, as a router for the front (catalog/front/exchange.h):
//   GET /?kw=&p=&lx=          the result page of a search (see result_page.h), made on
//                             the front's CPU pool
//   GET /song/ID/TIER         302 to the media address of one tier of a song
//   GET /media/FILE/NAME      an indexed file by its index id, with Content-Length, its
//                             audio type and a byte range (NAME is for people and players)
//   GET /made/FILE/TIER/NAME  a tier made from an indexed file (an MP3; for a cue track,
//                             its lossless tier too: the FLAC cut from the image): from the
//                             cache with Content-Length and a byte range, or while it is
//                             made, as it grows (a cut once it is complete); at most
//                             TierMaker::kMaxJobsPerClient makings per client address,
//                             past that (or a full queue) 503 with Retry-After
// HEAD is answered like GET without the body, and never starts a making. Malformed
// queries and page numbers answer 400, unknown paths, songs and files 404, other methods
// 405, a tier that cannot be made 500, each with a short text body; every request is
// written to the access log. No part of a request becomes a file-system path: files are
// found by id in the library's snapshot, and a file whose descriptor is not the file
// indexed (device, inode, size, time) answers 404 and has the folders scanned again.
#pragma once

#include <chrono>
#include <cstddef>

#include "catalog/front/exchange.h"
#include "catalog/library/music_library.h"
#include "catalog/routes/access_log.h"
#include "catalog/tiers/tier_maker.h"

namespace catalog {

struct ServiceSettings {
  std::size_t pageSize = 10;
  int port = 0;  // the port actually listened on, for requests without a usable Host
  // How long a request for a tier being made waits for its length before it is told to
  // come back (503).
  std::chrono::milliseconds firstBytesWait{30'000};
};

class CatalogRoutes : public front::Router {
 public:
  // `library`, `maker` and `log` must outlive the routes.
  CatalogRoutes(MusicLibrary& library, TierMaker& maker, ServiceSettings settings, AccessLog& log)
      : library_(library), maker_(maker), settings_(settings), log_(log) {}

  front::Routed Route(const front::Request& request) override;
  void Answered(const front::Request* request, int status) override;
  void Flush() override { log_.Flush(); }

 private:
  front::Answer Search(const front::Request& request) const;
  front::Answer Song(const front::Request& request, std::string_view id, std::string_view tier) const;
  front::Answer Media(const front::Request& request, std::string_view id);
  front::Routed Made(const front::Request& request, std::string_view id, std::string_view tier);

  MusicLibrary& library_;
  TierMaker& maker_;
  const ServiceSettings settings_;
  AccessLog& log_;
};

}  // namespace catalog
