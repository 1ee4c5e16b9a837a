// Installations of the server application and a plug-in in temporary folders, and runs of the
// host program over them, for the client manager's tests.
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/filesystem.hpp>

#include "support/TestTree.h"

namespace qzsso_test {

constexpr const char* kIdentityLine = "QzSSOServices module loaded (Version: 14.101.1.1801 Config: x64-Release File: )";

// The platform's standard folders point into root; the server application is installed in the
// maker's folder of the machine-wide application-support folder, the last place searched.
class Installation {
 public:
  Installation() { MakeDirs(mRoot.Path("LibraryAppSupport")); }

  const std::string& Root() const { return mRoot.Path(); }
  std::string Path(const std::string& relative) const { return mRoot.Path(relative); }
  std::string App() const { return mRoot.Path("LibraryAppSupport/Quenthal/QzSSO/QzSSO-v2.app"); }
  std::string AppExecutable() const { return App() + "/Contents/MacOS/QzSSO-v2"; }
  std::string CompatibilityFile() const { return App() + "/SSOVersionCompatibility.config"; }

  // Installs the server application with a compatibility file that names the module at modulePath.
  void InstallPlugin(const std::string& modulePath) {
    MakeAppBundle(mRoot.Path("LibraryAppSupport/Quenthal/QzSSO"), "QzSSO-v2.app", "QzSSO-v2");
    const boost::filesystem::path module(modulePath);
    WriteFile(CompatibilityFile(),
              CompatibilityConfigJson({{module.filename().string(), module.parent_path().string(), "1.0"}}));
  }

 private:
  TempDir mRoot;
};

struct ReportedMessage {
  int level = 0;
  std::string text;
  int loggerId = 0;  // 0 for a queued message
};

struct HostRun {
  int exitStatus = -1;
  std::string console;                  // what the host printed
  std::vector<std::string> lines;       // the report, one finding a line
  std::vector<ReportedMessage> logged;  // "message" lines: what the plug-in's loggers received
  std::vector<ReportedMessage> queued;  // "queue" lines: the queue when the host looked
  std::vector<std::string> calls;       // the plug-in operations the library called

  // The value of the first report line "<key> <value>", or "<missing>".
  std::string Value(const std::string& key) const {
    for (const std::string& line : lines) {
      if (line.compare(0, key.size() + 1, key + " ") == 0) return line.substr(key.size() + 1);
    }
    return "<missing>";
  }
};

inline std::string Unescape(const std::string& field) {
  std::string text;
  for (std::size_t index = 0; index < field.size(); ++index) {
    if (field[index] == '\\' && index + 1 < field.size()) {
      text += field[index + 1] == 'n' ? '\n' : field[index + 1];
      ++index;
    } else {
      text += field[index];
    }
  }
  return text;
}

// Takes "message <logger> <level> <text>", "queued <level> <text>" and "call <name>" apart.
inline void ParseReportLine(const std::string& line, HostRun& run) {
  const std::size_t kindEnd = line.find(' ');
  if (kindEnd == std::string::npos) return;
  const std::string kind = line.substr(0, kindEnd);
  if (kind == "call") {
    run.calls.push_back(line.substr(kindEnd + 1));
    return;
  }
  if (kind != "message" && kind != "queued") return;
  std::size_t position = kindEnd + 1;
  auto number = [&]() {
    const std::size_t end = line.find(' ', position);
    const int value = std::stoi(line.substr(position, end - position));
    position = end == std::string::npos ? line.size() : end + 1;
    return value;
  };
  ReportedMessage message;
  if (kind == "message") message.loggerId = number();
  message.level = number();
  message.text = Unescape(line.substr(position));
  (kind == "message" ? run.logged : run.queued).push_back(message);
}

inline HostRun RunHost(const Installation& installation, const std::vector<std::string>& steps) {
  const std::string reportPath = installation.Path("host-report.txt");
  std::string command =
      ShellQuote(QZSSO_MANAGER_HOST) + " " + ShellQuote(reportPath) + " " + ShellQuote(installation.Root());
  for (const std::string& step : steps) command += " " + ShellQuote(step);
  const ProgramResult program = RunProgram(command);
  HostRun run;
  run.exitStatus = program.exitStatus;
  run.console = program.output;
  std::ifstream report(reportPath);
  std::string line;
  while (std::getline(report, line)) {
    run.lines.push_back(line);
    ParseReportLine(line, run);
  }
  return run;
}

// One expected message: its level and its text, or only the start of a text whose rest (a list
// of searched directories, say) depends on the machine.
struct Expected {
  int level;
  std::string text;
  bool prefixOnly = false;
};

inline Expected Starting(int level, std::string prefix) { return {level, std::move(prefix), true}; }

inline bool Matches(const Expected& expected, const ReportedMessage& actual) {
  if (expected.level != actual.level) return false;
  if (!expected.prefixOnly) return expected.text == actual.text;
  return actual.text.size() > expected.text.size() && actual.text.compare(0, expected.text.size(), expected.text) == 0;
}

inline std::string Describe(const std::vector<ReportedMessage>& messages) {
  std::string text;
  for (const auto& message : messages) {
    text += "  [" + std::to_string(message.level) + "] " + message.text + "\n";
  }
  return text;
}

// The messages, in order and nothing else, are the expected ones.
inline ::testing::AssertionResult MessagesAre(const std::vector<ReportedMessage>& actual,
                                              const std::vector<Expected>& expected) {
  for (std::size_t index = 0; index < expected.size() || index < actual.size(); ++index) {
    if (index >= actual.size()) {
      return ::testing::AssertionFailure() << "missing message " << index << " [" << expected[index].level << "] "
                                           << expected[index].text << "\nactual:\n"
                                           << Describe(actual);
    }
    if (index >= expected.size()) {
      return ::testing::AssertionFailure() << "unexpected message " << index << " [" << actual[index].level << "] "
                                           << actual[index].text << "\nactual:\n"
                                           << Describe(actual);
    }
    if (!Matches(expected[index], actual[index])) {
      return ::testing::AssertionFailure()
             << "message " << index << " is [" << actual[index].level << "] " << actual[index].text << "\nexpected ["
             << expected[index].level << "] " << expected[index].text << (expected[index].prefixOnly ? "..." : "")
             << "\nactual:\n"
             << Describe(actual);
    }
  }
  return ::testing::AssertionSuccess();
}

inline std::vector<Expected> Concat(std::vector<Expected> first, const std::vector<Expected>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// From the identity line to the chosen module: the messages of the search for the server
// application and the compatibility file beside it, without a client config file.
inline std::vector<Expected> LocationSequence(const Installation& installation, const std::string& modulePath) {
  const std::string version = "QzSSOServices version 14.101.1.1801";
  return {
      {8, kIdentityLine},
      Starting(8, "Searching for client config file SSOClient.config in the following paths:\n"),
      Starting(4, "Failed to find client config file SSOClient.config in the following paths:\n"),
      Starting(8, "Searching for SSO server app QzSSO-v2.app in the following paths:\n"),
      {8, "Found SSO server app at " + installation.App() + " and executable at " + installation.AppExecutable()},
      Starting(8, "Searching for version compatibility file SSOVersionCompatibility.config in the following paths:\n" +
                      installation.App()),
      {8, "Found version compatibility file at " + installation.CompatibilityFile()},
      {8, "Searching for compatible client plugin version for " + version + " in version compatibility file " +
              installation.CompatibilityFile()},
      // No copy of the file in the host's resources folder: the choice reports the empty local file.
      {2, "Version compatibility file  not found"},
      {8, "Found compatible client plugin for " + version + " in version compatibility file: " + modulePath},
  };
}

// The load sequence from opening the module to calling its entry point.
inline std::vector<Expected> OpeningSequence(const std::string& modulePath) {
  return {
      {8, "Dynamically loading client plugin module " + modulePath},
      {8, "Successfully loaded client plugin module " + modulePath},
      {8, "Getting factory proc from client plugin module " + modulePath},
      {8, "Getting factory from client plugin module " + modulePath},
  };
}

}  // namespace qzsso_test
