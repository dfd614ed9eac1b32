/*
 * Runs a tool under QProcess and waits through WaitUntil for it to stop. Both output streams are
 * then collected. A tool still running when the wait gives up is killed and reaped.
 */
#include "support/tool_with_events.h"

#include <QProcess>
#include <QStringList>

#include "support/wait_until.h"

namespace vorel::test {

ToolOutput RunToolWithEvents(const std::vector<std::string>& args) {
  ToolOutput output;
  if (args.empty()) return output;
  QProcess process;
  QStringList arguments;
  for (std::size_t i = 1; i < args.size(); ++i) arguments << QString::fromStdString(args[i]);
  process.start(QString::fromStdString(args[0]), arguments);
  if (!process.waitForStarted()) return output;
  // Closing the write channel gives the tool end-of-file on standard input.
  process.closeWriteChannel();
  const bool ended = WaitUntil([&process] { return process.state() == QProcess::NotRunning; });
  // The output is read whether or not the tool ended.
  output.out = process.readAllStandardOutput().toStdString();
  output.err = process.readAllStandardError().toStdString();
  // exitCode stays -1 unless the tool ended and exited normally.
  if (ended && process.exitStatus() == QProcess::NormalExit) output.exitCode = process.exitCode();
  if (!ended) {
    process.kill();
    process.waitForFinished();
  }
  return output;
}

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace vorel::test
