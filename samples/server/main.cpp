// The sample SSO server: says it is ready, then serves nothing until it is asked to stop.
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

volatile sig_atomic_t gStopRequested = 0;

void RequestStop(int /*signal*/) { gStopRequested = 1; }

// A sample must not outlive whoever started it, nor run for ever when forgotten.
constexpr unsigned kLongestLifeSeconds = 3600;

}  // namespace

int main(int argc, char** argv) {
  std::string serverName = "Quenthal.SSO.DefaultServer-v2";
  for (int index = 1; index + 1 < argc; ++index) {
    if (std::strcmp(argv[index], "--server-name") == 0) serverName = argv[++index];
  }
  const pid_t parent = getppid();
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != parent) return 0;

  // Blocked until the wait below, so that a stop request cannot slip in between the test of the
  // flag and the wait.
  sigset_t stopSignals;
  sigset_t waitingMask;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGALRM);
  sigprocmask(SIG_BLOCK, &stopSignals, &waitingMask);
  struct sigaction action {};
  action.sa_handler = RequestStop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGALRM, &action, nullptr);
  alarm(kLongestLifeSeconds);

  std::printf("ready %s %ld\n", serverName.c_str(), static_cast<long>(getpid()));
  std::fflush(stdout);
  while (gStopRequested == 0) sigsuspend(&waitingMask);
  return 0;
}
