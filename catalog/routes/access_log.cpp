/*
 * Formats access-log lines and batches them for output. Write holds only mutex_ while it appends,
 * so request threads wait briefly. Flush holds outMutex_ for the whole swap and write, so two
 * flushes cannot interleave or reorder their batches, and Write can keep gathering while fwrite
 * runs.
 */
#include "catalog/routes/access_log.h"

namespace catalog {
namespace {

void AppendPrintable(std::string& line, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // The space counts too, so a target "/a b" is logged as "/a%20b" and the three fields stay
    // split by single spaces. Bytes from 0x80 up pass unchanged.
    if (byte <= 0x20 || byte == 0x7F) {
      line.push_back('%');
      line.push_back(kHex[byte >> 4]);
      line.push_back(kHex[byte & 0x0F]);
    } else {
      line.push_back(c);
    }
  }
}

void AppendLine(std::string& out, std::string_view method, std::string_view target, int status) {
  if (method.empty()) {
    out += '-';
  } else {
    AppendPrintable(out, method);
  }
  out += ' ';
  if (target.empty()) {
    out += '-';
  } else {
    AppendPrintable(out, target);
  }
  out += ' ';
  out += std::to_string(status);
}

}  // namespace

std::string AccessLogLine(std::string_view method, std::string_view target, int status) {
  std::string line;
  AppendLine(line, method, target, status);
  return line;
}

AccessLog::~AccessLog() { Flush(); }

void AccessLog::Write(std::string_view method, std::string_view target, int status) {
  std::lock_guard lock(mutex_);
  AppendLine(gathered_, method, target, status);
  gathered_ += '\n';
}

void AccessLog::Flush() {
  std::lock_guard writer(outMutex_);
  {
    std::lock_guard lock(mutex_);
    if (gathered_.empty()) return;
    // writing_ is always empty here, because every flush clears it while still holding outMutex_.
    // The swap hands the batch over without copying it.
    writing_.swap(gathered_);
  }
  std::fwrite(writing_.data(), 1, writing_.size(), out_);
  std::fflush(out_);
  writing_.clear();
}

}  // namespace catalog
