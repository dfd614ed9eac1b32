// Answers that carry audio: a complete file with its length and byte ranges, or a made
// tier while it is being made, sent as it grows under the length it will have and cut
// off, never ended as complete, when the making fails.
#pragma once

#include <httplib.h>

#include <memory>
#include <string>

#include "catalog/tiers/tier_maker.h"

namespace catalog {

void Fail(httplib::Response& res, int status, const std::string& message);

// Makes the server answer `req` whole, whatever ranges it asked for (pages, redirects
// and error texts are always sent whole; only media honour Range).
void IgnoreRanges(const httplib::Request& req);

// The whole file at `path`, or the ranges the request asks for (bounded by its size).
// 404 when it cannot be opened (it went since the scan).
void ServeFile(const httplib::Request& req, httplib::Response& res, const std::string& path,
               const std::string& type);

// A made tier: from the cache when `found` has it there, else from its job, waiting (at
// most `firstBytes`) for the job's first bytes so that a job that fails at once answers
// 500 rather than a cut-off 200.
void ServeMadeTier(const httplib::Request& req, httplib::Response& res, const TierMaker::Found& found,
                   std::chrono::milliseconds firstBytes);

}  // namespace catalog
