/*
 * Builds the answers that carry audio: a whole file or one byte range of it, taken from an indexed
 * file, a cached made file or a making still running. ParseByteRange turns a Range header into a
 * ByteRange, and DescribeRange sets the status and headers from it. FileAnswer and MadeTierAnswer
 * attach the body as a descriptor. A running making is wrapped in JobGrowth so the front can wait
 * for bytes past an offset before it sends them.
 */
#include "catalog/routes/media_answers.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <charconv>
#include <cstring>

namespace catalog {
namespace {

// Rejects empty text, signs and trailing characters: "", "-3" and "12a" all give no number.
std::optional<std::uint64_t> Number(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || status != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// 416, with the size that the client may ask within.
front::Answer FailRange(std::uint64_t size) {
  front::Answer answer = Fail(416, "Range not satisfiable");
  answer.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
  return answer;
}

// The status and headers of an answer with `range` of content of `size` bytes.
void DescribeRange(front::Answer& answer, const ByteRange& range, std::uint64_t size,
                   const std::string& type) {
  answer.status = range.partial ? 206 : 200;
  answer.headers.emplace_back("Content-Type", type);
  answer.headers.emplace_back("Accept-Ranges", "bytes");
  if (range.partial) {
    // The end byte is inclusive: first 800 and length 200 of 1000 give "bytes 800-999/1000".
    answer.headers.emplace_back("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                                     std::to_string(range.first + range.length - 1) + "/" +
                                                     std::to_string(size));
  }
}

class JobGrowth : public front::GrowingSource {
 public:
  explicit JobGrowth(std::shared_ptr<TranscodeJob> job) : job_(std::move(job)) {}
  void WhenPast(std::uint64_t offset, std::function<void(State)> then) override {
    // Progress becomes State as the bytes written, whether the job has finished, and failure only
    // once it has finished.
    job_->WhenPast(offset, [then = std::move(then)](const TranscodeJob::Progress& progress) {
      then({progress.bytes, progress.finished, progress.finished && progress.failed});
    });
  }

 private:
  std::shared_ptr<TranscodeJob> job_;
};

}  // namespace

front::Answer Fail(int status, const std::string& message) {
  return front::TextAnswer(status, message + "\n");
}

std::optional<ByteRange> ParseByteRange(std::string_view range, std::uint64_t size) {
  // A Range that is absent, not in bytes, multi-part or malformed is ignored, and the whole
  // content is sent. nullopt is kept for well-formed ranges that cannot be met, which answer 416.
  const ByteRange whole{0, size, false};
  range = Trimmed(range);
  constexpr std::string_view kUnit = "bytes=";
  if (range.size() < kUnit.size() || range.substr(0, kUnit.size()) != kUnit) return whole;
  range = Trimmed(range.substr(kUnit.size()));
  const std::size_t dash = range.find('-');
  if (range.find(',') != std::string_view::npos || dash == std::string_view::npos) return whole;
  const std::string_view from = Trimmed(range.substr(0, dash));
  const std::string_view to = Trimmed(range.substr(dash + 1));
  if (from.empty()) {  // the last N bytes
    const auto count = Number(to);
    if (!count) return whole;
    // With size 1000, "bytes=-200" gives first 800 and length 200, and "bytes=-5000" is cut to the
    // whole 1000. "bytes=-0", or any suffix of empty content, cannot be met.
    if (*count == 0 || size == 0) return std::nullopt;
    const std::uint64_t length = std::min(*count, size);
    return ByteRange{size - length, length, true};
  }
  const auto first = Number(from);
  // An open end reads as UINT64_MAX and is cut to the last byte. "bytes=500-" of 1000 gives 500
  // bytes from 500, and "bytes=1000-" cannot be met.
  const auto last = to.empty() ? std::optional<std::uint64_t>(UINT64_MAX) : Number(to);
  if (!first || !last || *last < *first) return whole;
  if (*first >= size) return std::nullopt;
  return ByteRange{*first, std::min(*last, size - 1) - *first + 1, true};
}

vorel::platform::UniqueFd OpenIndexedFile(const std::string& path, const FileRecord& record) {
  // O_NONBLOCK keeps open from waiting on a FIFO at the path, and fstat then rejects anything but
  // a regular file.
  vorel::platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  struct stat info {};
  if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
  const std::int64_t mtimeNs =
      static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
  // A file replaced, rewritten or touched since the scan differs in one of these fields, so it is
  // refused.
  if (static_cast<std::uint64_t>(info.st_dev) != record.device ||
      static_cast<std::uint64_t>(info.st_ino) != record.inode ||
      static_cast<std::uint64_t>(info.st_size) != record.size || mtimeNs != record.mtimeNs) {
    return {};
  }
  return fd;
}

front::Answer FileAnswer(vorel::platform::UniqueFd fd, std::uint64_t size, const std::string& type,
                         std::string_view range) {
  const auto wanted = ParseByteRange(range, size);
  if (!wanted) return FailRange(size);
  front::Answer answer;
  DescribeRange(answer, *wanted, size, type);
  answer.file = front::FileBody{std::move(fd), wanted->first, wanted->length};
  return answer;
}

front::Answer CachedFileAnswer(const std::string& path, const std::string& type, std::string_view range) {
  vorel::platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  struct stat info {};
  if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return Fail(404, "Not found: the file is no longer there");
  }
  // A cached file has no index record, so its size comes from fstat on the opened descriptor.
  return FileAnswer(std::move(fd), static_cast<std::uint64_t>(info.st_size), type, range);
}

front::Answer MadeTierAnswer(const std::shared_ptr<TranscodeJob>& job, const TranscodeJob::Progress& progress,
                             std::string_view range, const std::string& type) {
  if (progress.finished && progress.failed) return Fail(500, "Cannot make this quality: " + progress.error);
  // The job's own descriptor stays valid however its file is renamed or evicted once it
  // ends, so every request finds the file from the moment the job ends.
  vorel::platform::UniqueFd fd(::fcntl(job->fd(), F_DUPFD_CLOEXEC, 0));
  if (!fd) return Fail(500, "Cannot make this quality: " + std::string(strerror(errno)));
  if (progress.finished) return FileAnswer(std::move(fd), progress.bytes, type, range);
  // The length is known before the sound is made: the answer has it, ranges included,
  // and is cut off (never completed) when the making fails.
  const auto wanted = ParseByteRange(range, progress.length);
  // Ranges are checked against the announced length, not the bytes made so far. A range beyond
  // what exists yet is accepted and sent as the file grows.
  if (!wanted) return FailRange(progress.length);
  front::Answer answer;
  DescribeRange(answer, *wanted, progress.length, type);
  answer.growing =
      front::GrowingBody{std::make_shared<JobGrowth>(job), std::move(fd), wanted->first, wanted->length};
  return answer;
}

}  // namespace catalog
