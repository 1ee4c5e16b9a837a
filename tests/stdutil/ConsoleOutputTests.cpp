// Console lines reach standard output whichever orientation the host gave it first.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cwchar>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "Shared/StdUtil/StdConsoleOutput.h"

namespace {

namespace StdConsoleOutput = Quenthal::StdUtil::StdConsoleOutput;

// Runs body in a child process whose standard output is a pipe, and returns what it printed.
// The orientation of stdout sticks for a process's life, so every case needs a fresh one.
std::string OutputOfChild(const std::function<void()>& body) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return "<pipe failed>";
  fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    dup2(pipeEnds[1], STDOUT_FILENO);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    // The test runner has already written to stdout; reopening gives the child an unoriented
    // stream, as a host has at start-up.
    if (freopen("/proc/self/fd/1", "w", stdout) == nullptr) _exit(2);
    body();
    fflush(stdout);
    _exit(0);
  }
  close(pipeEnds[1]);
  std::string output;
  char chunk[256];
  ssize_t count = 0;
  while ((count = read(pipeEnds[0], chunk, sizeof chunk)) > 0) output.append(chunk, static_cast<size_t>(count));
  close(pipeEnds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return output;
}

TEST(ConsoleOutputTest, NarrowHostOutputGoesOnAfterTheLibrarysLines) {
  const std::string output = OutputOfChild([] {
    printf("host first\n");
    StdConsoleOutput::WriteConsoleLine("Using local version compatibility file");
    StdConsoleOutput::WriteConsoleLine(L"wide message", 12);
    printf("host last\n");
  });
  EXPECT_EQ(output, "host first\nUsing local version compatibility file\nwide message\nhost last\n");
}

TEST(ConsoleOutputTest, LinesReachAWideOrientedStandardOutput) {
  const std::string output = OutputOfChild([] {
    fwide(stdout, 1);
    wprintf(L"host first\n");
    StdConsoleOutput::WriteConsoleLine("Client module version:14.10");
    StdConsoleOutput::WriteConsoleLine(L"wide message", 12);
    wprintf(L"host last\n");
  });
  EXPECT_EQ(output, "host first\nClient module version:14.10\nwide message\nhost last\n");
}

TEST(ConsoleOutputTest, UnencodableCharactersDoNotSilenceTheWideStream) {
  // Under the "C" locale the wide stream cannot encode U+4E2D as it is (the C library may
  // transliterate it or fail); either way the line ends and later output still arrives.
  const std::string output = OutputOfChild([] {
    fwide(stdout, 1);
    const wchar_t text[] = L"Stra\u4E2De";
    StdConsoleOutput::WriteConsoleLine(text, wcslen(text));
    wprintf(L"after\n");
  });
  EXPECT_EQ(output.substr(0, 4), "Stra");
  EXPECT_NE(output.find("e\nafter\n"), std::string::npos) << output;
}

}  // namespace
