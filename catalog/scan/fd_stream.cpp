/*
 * Implements the windowed reading for TagLib. readBlock serves blocks from the cached window_,
 * refilling it through ReadAt when the requested range falls outside it, and advances position_,
 * which seek and tell share with it. ReadAt keeps the first I/O errno in readError_. length_ is
 * fixed when the stream is built, so reads never go past the size the file had when it was opened,
 * even if it has grown since.
 */
#include "catalog/scan/fd_stream.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace catalog {

// TagLib counts positions in long, so a size above LONG_MAX is clamped rather than allowed to turn
// negative.
FdStream::FdStream(vorel::platform::UniqueFd fd, std::uint64_t length, std::string name)
    : fd_(std::move(fd)),
      length_(static_cast<long>(std::min<std::uint64_t>(length, static_cast<std::uint64_t>(LONG_MAX)))),
      name_(std::move(name)) {}

// Loops because pread may return fewer bytes than asked; an interrupted call is simply retried.
bool FdStream::ReadAt(long offset, unsigned long count, TagLib::ByteVector& into) {
  into = TagLib::ByteVector(static_cast<unsigned int>(count),
                            '\0');  // fresh: blocks handed out keep the old one
  unsigned long done = 0;
  while (done < count) {
    const ssize_t got =
        ::pread(fd_.get(), into.data() + done, count - done, offset + static_cast<long>(done));
    if (got < 0) {
      if (errno == EINTR) continue;
      // Only the first failure is kept, so a later error cannot hide the one that started the
      // trouble.
      if (readError_ == 0) readError_ = errno;
      into.clear();
      return false;
    }
    if (got == 0) break;  // the file became shorter since it was opened
    done += static_cast<unsigned long>(got);
  }
  // Shrinks to the bytes actually read, so a file cut short since it was opened gives a shorter
  // block rather than a tail of zeros.
  into.resize(static_cast<unsigned int>(done));
  return true;
}

TagLib::ByteVector FdStream::readBlock(unsigned long length) {
  // At or past the recorded length an empty block is returned, which TagLib takes as the end of
  // the file.
  if (length == 0 || position_ >= length_) return {};
  length = std::min(length, static_cast<unsigned long>(length_ - position_));
  if (length > kMaxBlockBytes) return {};

  const long windowEnd = windowStart_ + static_cast<long>(window_.size());
  if (position_ < windowStart_ || position_ + static_cast<long>(length) > windowEnd) {
    // Blocks larger than the window are read directly and leave the window untouched.
    if (length > kWindowBytes) {
      TagLib::ByteVector block;
      if (!ReadAt(position_, length, block)) return {};
      position_ += static_cast<long>(block.size());
      return block;
    }
    // Reading backwards (a search from the end) places the window before the block,
    // reading forwards after it.
    long start = position_;
    if (position_ < windowStart_ && !window_.isEmpty()) {
      // Example: position 100000, length 1000 gives start 101000 - 65536 = 35464, so the window
      // ends where the block ends and holds the bytes a backward search asks for next.
      start = std::max(0L, position_ + static_cast<long>(length) - static_cast<long>(kWindowBytes));
    }
    // Near the end of the file the window is shorter: with length_ 70000 and start 40000 it holds
    // 30000 bytes.
    const unsigned long count = std::min(kWindowBytes, static_cast<unsigned long>(length_ - start));
    if (!ReadAt(start, count, window_)) {
      // ReadAt has emptied window_, so resetting the start makes the next call read afresh.
      windowStart_ = 0;
      return {};
    }
    windowStart_ = start;
  }
  const long offset = position_ - windowStart_;
  const long available = static_cast<long>(window_.size()) - offset;
  // The refilled window can be shorter than expected if the file shrank, so the block may come
  // back short or empty.
  if (available <= 0) return {};
  const unsigned long take = std::min(length, static_cast<unsigned long>(available));
  position_ += static_cast<long>(take);
  return window_.mid(static_cast<unsigned int>(offset), static_cast<unsigned int>(take));
}

void FdStream::seek(long offset, Position position) {
  long base = 0;
  if (position == Current) base = position_;
  if (position == End) base = length_;
  // Like fseek, a seek before the start fails and leaves the position as it was.
  long target = 0;
  // Seeking past the end is allowed; readBlock then returns empty blocks.
  if (__builtin_add_overflow(base, offset, &target) || target < 0) return;
  position_ = target;
}

}  // namespace catalog
