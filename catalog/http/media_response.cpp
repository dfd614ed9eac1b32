#include "catalog/http/media_response.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/base/unique_fd.h"

namespace catalog {
namespace {

constexpr std::size_t kChunkBytes = 64 * 1024;

// Bounds byte ranges by the content's size: ends past the last byte are cut back, ranges
// that start past it are dropped, and a request of more than 16 ranges is answered
// whole. False when no range is left to serve.
bool BoundRanges(httplib::Ranges& ranges, std::size_t size) {
  constexpr std::size_t kMaxRanges = 16;
  if (ranges.empty()) return true;
  if (ranges.size() > kMaxRanges) {
    ranges.clear();
    return true;
  }
  const auto last = static_cast<ssize_t>(size) - 1;
  httplib::Ranges bounded;
  for (auto [first, end] : ranges) {
    if (first < 0) {  // suffix range: the last `end` bytes
      if (end <= 0) continue;
      first = std::max<ssize_t>(0, last + 1 - end);
      end = last;
    } else {
      if (first > last) continue;
      if (end < 0 || end > last) end = last;
      if (end < first) continue;
    }
    bounded.emplace_back(first, end);
  }
  ranges = std::move(bounded);
  return !ranges.empty();
}

// The request's ranges: the request object is the server's own, not const; cpp-httplib
// serves them as it parsed them unless they are bounded here.
httplib::Ranges& RangesOf(const httplib::Request& req) { return const_cast<httplib::Request&>(req).ranges; }

// An error answer, whole whatever ranges the request asked for.
void FailWhole(const httplib::Request& req, httplib::Response& res, int status, const std::string& message) {
  IgnoreRanges(req);
  Fail(res, status, message);
}

// 416 for ranges that all lie past the end of content of `size` bytes.
void FailRanges(const httplib::Request& req, httplib::Response& res, std::size_t size) {
  res.set_header("Content-Range", "bytes */" + std::to_string(size));
  FailWhole(req, res, 416, "Range not satisfiable");
}

}  // namespace

void IgnoreRanges(const httplib::Request& req) { RangesOf(req).clear(); }

void Fail(httplib::Response& res, int status, const std::string& message) {
  res.status = status;
  res.set_content(message + "\n", "text/plain; charset=utf-8");
}

void ServeFile(const httplib::Request& req, httplib::Response& res, const std::string& path,
               const std::string& type) {
  auto file = std::make_shared<vorel::platform::UniqueFd>(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info {};
  if (!*file || ::fstat(file->get(), &info) != 0 || !S_ISREG(info.st_mode))
    return FailWhole(req, res, 404, "Not found: the file is no longer there");
  const auto size = static_cast<std::size_t>(info.st_size);
  if (!BoundRanges(RangesOf(req), size)) return FailRanges(req, res, size);
  if (size == 0) {
    res.set_content("", type);
    return;
  }
  res.set_content_provider(
      size, type, [file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        char buffer[kChunkBytes];
        const ssize_t got =
            ::pread(file->get(), buffer, std::min(length, sizeof buffer), static_cast<off_t>(offset));
        if (got <= 0) return false;
        return sink.write(buffer, static_cast<std::size_t>(got));
      });
}

void ServeMadeTier(const httplib::Request& req, httplib::Response& res, const TierMaker::Found& found,
                   std::chrono::milliseconds firstBytes) {
  const std::string type = "audio/mpeg";
  if (found.cachedPath) return ServeFile(req, res, *found.cachedPath, type);
  if (!found.job) return FailWhole(req, res, 500, "Cannot make this quality: " + found.error);
  const std::shared_ptr<TranscodeJob> job = found.job;
  const TranscodeJob::Progress first = job->WaitForLength(firstBytes);
  if (first.finished && first.failed)
    return FailWhole(req, res, 500, "Cannot make this quality: " + first.error);
  if (first.finished) return ServeFile(req, res, job->finalPath(), type);
  if (first.length == 0) return FailWhole(req, res, 503, "This quality is still queued: try again soon");
  // The length is known before the sound is made: the answer has it, ranges included,
  // and is cut off (never completed) when the making fails. The file is read through the
  // job's descriptor, which stays valid when the job ends and renames it.
  if (!BoundRanges(RangesOf(req), first.length)) return FailRanges(req, res, first.length);
  res.set_content_provider(
      first.length, type, [job](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        for (;;) {
          if (!sink.is_writable()) return false;  // the client went; the job goes on
          const TranscodeJob::Progress progress = job->WaitPast(offset, std::chrono::seconds(1));
          if (progress.finished && progress.failed) return false;
          if (progress.bytes > offset) {
            char buffer[kChunkBytes];
            const std::size_t want =
                std::min<std::uint64_t>({progress.bytes - offset, length, sizeof buffer});
            const ssize_t got = ::pread(job->fd(), buffer, want, static_cast<off_t>(offset));
            if (got <= 0) return false;
            return sink.write(buffer, static_cast<std::size_t>(got));
          }
          if (progress.finished) return false;  // shorter than announced
        }
      });
}

}  // namespace catalog
