/*
 * Joins the parser to one process-wide device table. Parsing runs outside the lock, Execute runs
 * under one mutex, and the reply is copied out afterwards.
 */
#include "platform/mci/mci_send_string.h"

#include <cstring>
#include <mutex>
#include <string>

#include "platform/mci/mci_command.h"
#include "platform/mci/mci_device_table.h"
#include "platform/mci/mci_errors.h"

namespace vorel::platform {
namespace {

// The open media belong to the process, like the facility this layer stands in for.
struct SharedTable {
  std::mutex mutex;
  MciDeviceTable table;
};

// Created on first use; C++ makes that initialization thread-safe.
SharedTable& Shared() {
  static SharedTable shared;
  return shared;
}

}  // namespace

int MciSendString(std::string_view command, char* reply, int replyLength) {
  const MciParseResult parsed = ParseMciCommand(command);
  if (parsed.error != 0) return parsed.error;
  std::string answer;
  int result = 0;
  {
    SharedTable& shared = Shared();
    std::lock_guard lock(shared.mutex);
    result = shared.table.Execute(parsed.command, answer);
  }
  if (result != 0 || !reply || replyLength <= 0) return result;
  // One byte is kept for the terminator: replyLength 4 with the answer "12345" writes "123" and
  // returns kParamOverflow.
  const std::size_t room = static_cast<std::size_t>(replyLength) - 1;
  const std::size_t length = std::min(answer.size(), room);
  std::memcpy(reply, answer.data(), length);
  reply[length] = '\0';
  return answer.size() > room ? mci_error::kParamOverflow : 0;
}

void MciSetWaitHook(std::function<bool()> hook) { GstPlayback::SetWaitHook(std::move(hook)); }

}  // namespace vorel::platform
