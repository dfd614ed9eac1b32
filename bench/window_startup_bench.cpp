// Start-up: how soon Vorel's window is up and how much memory it holds once idle, against
// a plain Qt program that shows the same window with Qt's widgets alone
// (bench/window_reference.cpp), in the same run.
//   window up    from the start of the process to the map of its top-level window on a
//                private Xvfb display (MapNotify, seen through XCB)
//   idle memory  the process's resident and proportional set sizes (VmRSS, Pss of
//                /proc/PID/smaps_rollup) a while after its window is up, when it waits for
//                input; Vorel has joined a private session bus as a media player (MPRIS)
// The two programs start in turn, VOREL_STARTUP_RUNS times each (default 15); the medians,
// the time ratio (goal: at most 1.2) and the memory difference (goal: at most 5 MB) are
// printed. Usage: window_startup_bench [VOREL_EXE [REFERENCE_EXE]]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Sample {
  double upMs = 0;
  double rssMb = 0;
  double pssMb = 0;
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// A line "NAME:  N kB" of a /proc file, in megabytes.
double ProcMegabytes(const std::string& file, const std::string& name) {
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(name + ":", 0) == 0) return std::stod(line.substr(name.size() + 1)) / 1024.0;
  }
  return 0;
}

// A helper process whose first line on the descriptor it is told of (3) is read back.
struct Helper {
  pid_t pid = -1;
  std::string line;
};

Helper StartHelper(std::vector<std::string> args) {
  int pipeFds[2];
  Helper helper;
  if (::pipe(pipeFds) != 0) return helper;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 3);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  if (posix_spawnp(&helper.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) helper.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  char c = 0;
  while (::read(pipeFds[0], &c, 1) == 1 && c != '\n') helper.line.push_back(c);
  ::close(pipeFds[0]);
  return helper;
}

void Stop(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

// Starts `exe`, waits for its window to be mapped and then for it to settle; its figures.
std::optional<Sample> Measure(xcb_connection_t* x, const std::string& exe) {
  std::string program = exe;
  char* argv[] = {program.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const auto start = Clock::now();
  const int spawned = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return std::nullopt;
  std::optional<Sample> sample;
  while (xcb_generic_event_t* event = xcb_wait_for_event(x)) {
    const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
    std::free(event);
    if (mapped) {
      sample = Sample{std::chrono::duration<double, std::milli>(Clock::now() - start).count()};
      break;
    }
  }
  if (sample) {
    // Idle: its first frames drawn, its late start-up work (the session bus) done.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const std::string proc = "/proc/" + std::to_string(pid);
    sample->rssMb = ProcMegabytes(proc + "/status", "VmRSS");
    sample->pssMb = ProcMegabytes(proc + "/smaps_rollup", "Pss");
  }
  Stop(pid);
  // What the window's end sent is not the next program's map.
  while (xcb_generic_event_t* event = xcb_poll_for_event(x)) std::free(event);
  return sample;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string vorel = argc > 1 ? argv[1] : VOREL_EXE;
  const std::string reference = argc > 2 ? argv[2] : VOREL_REFERENCE_EXE;
  const char* runsText = std::getenv("VOREL_STARTUP_RUNS");
  const int runs = runsText ? std::max(1, std::atoi(runsText)) : 15;

  const Helper display =
      StartHelper({"Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
  const Helper bus = StartHelper({"dbus-daemon", "--session", "--nofork", "--print-address=3"});
  if (display.line.empty() || bus.line.empty()) {
    std::fprintf(stderr, "window_startup_bench: Xvfb or dbus-daemon did not start\n");
    Stop(display.pid);
    Stop(bus.pid);
    return 1;
  }
  ::setenv("DISPLAY", (":" + display.line).c_str(), 1);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.line.c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  ::unsetenv("SSL_CERT_FILE");

  int screenNumber = 0;
  xcb_connection_t* x = xcb_connect(nullptr, &screenNumber);
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
  const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(x, screen->root, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(x);

  std::vector<Sample> ours, theirs;
  for (int i = 0; i < runs; ++i) {
    for (auto [exe, samples] : {std::pair{&vorel, &ours}, std::pair{&reference, &theirs}}) {
      if (const auto sample = Measure(x, *exe)) samples->push_back(*sample);
    }
  }
  xcb_disconnect(x);
  Stop(bus.pid);
  Stop(display.pid);
  if (ours.empty() || theirs.empty()) {
    std::fprintf(stderr, "window_startup_bench: a program showed no window\n");
    return 1;
  }

  const auto median = [](const std::vector<Sample>& samples, double Sample::*field) {
    std::vector<double> values;
    for (const Sample& s : samples) values.push_back(s.*field);
    return Median(values);
  };
  const double upOurs = median(ours, &Sample::upMs), upTheirs = median(theirs, &Sample::upMs);
  const double rssOurs = median(ours, &Sample::rssMb), rssTheirs = median(theirs, &Sample::rssMb);
  const double pssOurs = median(ours, &Sample::pssMb), pssTheirs = median(theirs, &Sample::pssMb);
  std::printf("runs: %zu of Vorel, %zu of the reference (medians)\n", ours.size(), theirs.size());
  std::printf("window up:    Vorel %7.1f ms   reference %7.1f ms   ratio %.2f (goal <= 1.20)\n", upOurs,
              upTheirs, upOurs / upTheirs);
  std::printf("idle RSS:     Vorel %7.1f MB   reference %7.1f MB   difference %+.1f MB (goal <= +5)\n",
              rssOurs, rssTheirs, rssOurs - rssTheirs);
  std::printf("idle PSS:     Vorel %7.1f MB   reference %7.1f MB   difference %+.1f MB\n", pssOurs, pssTheirs,
              pssOurs - pssTheirs);
  return 0;
}
