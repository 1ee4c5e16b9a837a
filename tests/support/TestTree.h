// Builds real directory trees for tests in temporary folders, and runs real host programs.
#pragma once

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

namespace qzsso_test {

// A fresh directory under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (boost::filesystem::temp_directory_path() / "qzsso-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    // Canonical, so that paths the library canonicalises compare equal with ours.
    mPath = boost::filesystem::canonical(pattern).string();
  }
  ~TempDir() {
    boost::system::error_code ignored;
    boost::filesystem::remove_all(mPath, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return mPath; }
  std::string Path(const std::string& relative) const { return mPath + "/" + relative; }

 private:
  std::string mPath;
};

inline void MakeDirs(const std::string& path) { boost::filesystem::create_directories(path); }

inline void WriteFile(const std::string& path, const std::string& content) {
  MakeDirs(boost::filesystem::path(path).parent_path().string());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path);
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void Symlink(const std::string& target, const std::string& link) {
  MakeDirs(boost::filesystem::path(link).parent_path().string());
  boost::filesystem::create_symlink(target, link);
}

inline void CopyExecutable(const std::string& from, const std::string& to) {
  MakeDirs(boost::filesystem::path(to).parent_path().string());
  boost::filesystem::copy_file(from, to, boost::filesystem::copy_options::overwrite_existing);
  boost::filesystem::permissions(to, boost::filesystem::owner_all | boost::filesystem::group_read |
                                         boost::filesystem::group_exe | boost::filesystem::others_read |
                                         boost::filesystem::others_exe);
}

// An XML property list holding string values.
inline std::string InfoPlistXml(const std::map<std::string, std::string>& values) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n<dict>\n";
  for (const auto& entry : values) {
    xml += "\t<key>" + entry.first + "</key>\n\t<string>" + entry.second + "</string>\n";
  }
  xml += "</dict>\n</plist>\n";
  return xml;
}

// An application bundle: <parent>/<name>/Contents/{Info.plist,MacOS/<executable>,Resources/}.
// Returns the bundle's path.
inline std::string MakeAppBundle(const std::string& parent, const std::string& name, const std::string& executable,
                                 const std::string& identifier = "", const std::string& version = "") {
  const std::string bundle = parent + "/" + name;
  std::map<std::string, std::string> info{{"CFBundleExecutable", executable}};
  if (!identifier.empty()) info["CFBundleIdentifier"] = identifier;
  if (!version.empty()) info["CFBundleVersion"] = version;
  WriteFile(bundle + "/Contents/Info.plist", InfoPlistXml(info));
  WriteFile(bundle + "/Contents/MacOS/" + executable, "#!/bin/sh\nexit 0\n");
  MakeDirs(bundle + "/Contents/Resources");
  return bundle;
}

// One entry of a version compatibility file.
struct CompatibilityEntry {
  std::string module;
  std::string modulePath;
  std::string version;
  std::string minVersion = "14.101";
  std::string maxVersion = "14.101";
};

// The JSON text of a version compatibility file with the given plug-in and OpenSSL entries.
inline std::string CompatibilityConfigJson(const std::vector<CompatibilityEntry>& plugins,
                                           const std::vector<CompatibilityEntry>& openssl = {}) {
  auto list = [](const std::vector<CompatibilityEntry>& entries) {
    std::string json = "[";
    for (std::size_t index = 0; index < entries.size(); ++index) {
      const CompatibilityEntry& entry = entries[index];
      if (index > 0) json += ",";
      json += "\n    {\"module\": \"" + entry.module + "\", \"modulePath\": \"" + entry.modulePath +
              "\", \"version\": \"" + entry.version + "\", \"compatibleSsoServicesVersion\": {\"minVersion\": \"" +
              entry.minVersion + "\", \"maxVersion\": \"" + entry.maxVersion + "\"}}";
    }
    return json + "]";
  };
  return "{\n  \"ssoClientPlugin\": " + list(plugins) + ",\n  \"openssl\": " + list(openssl) + "\n}\n";
}

// Changes the process's working directory for a scope.
class CurrentDirectoryScope {
 public:
  explicit CurrentDirectoryScope(const std::string& path) : mPrevious(boost::filesystem::current_path().string()) {
    boost::filesystem::current_path(path);
  }
  ~CurrentDirectoryScope() {
    boost::system::error_code ignored;
    boost::filesystem::current_path(mPrevious, ignored);
  }
  CurrentDirectoryScope(const CurrentDirectoryScope&) = delete;
  CurrentDirectoryScope& operator=(const CurrentDirectoryScope&) = delete;

 private:
  std::string mPrevious;
};

struct ProgramResult {
  int exitStatus = -1;  // the exit code, or -1 when the program did not exit normally
  std::string output;   // standard output and standard error, interleaved
  // User and system time of the program and of every descendant it waited for.
  std::chrono::microseconds cpuTime{0};
};

// A program started by StartProgram: its process, and the read end of the pipe that carries its
// standard output and standard error; -1 for both when it could not be started.
struct StartedProgram {
  pid_t pid = -1;
  int output = -1;
};

// Starts a shell command line in a real child process, its standard output and error interleaved
// into one pipe. input goes to its standard input through a pipe (a secret the program reads
// there never stands on a command line or in a file), a few lines that fit the pipe's buffer;
// without input the child's standard input is the caller's.
inline StartedProgram StartProgram(const std::string& commandLine, const std::string& input = {}) {
  int output[2];
  int feed[2] = {-1, -1};
  if (pipe2(output, O_CLOEXEC) != 0) return {};
  if (!input.empty() && pipe2(feed, O_CLOEXEC) != 0) {
    close(output[0]);
    close(output[1]);
    return {};
  }
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(output[1], STDOUT_FILENO);
    dup2(output[1], STDERR_FILENO);
    if (feed[0] >= 0) dup2(feed[0], STDIN_FILENO);
    execl("/bin/sh", "sh", "-c", commandLine.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(output[1]);
  if (feed[0] >= 0) close(feed[0]);
  if (pid > 0 && feed[1] >= 0) {
    // Test inputs are a few lines, well inside a pipe's buffer, so writing all before reading
    // cannot stall. A child gone before it read gives EPIPE here, not a SIGPIPE to the test.
    sigset_t pipeSignal;
    sigset_t previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    bool broken = false;
    for (std::size_t written = 0; written < input.size();) {
      const ssize_t count = write(feed[1], input.data() + written, input.size() - written);
      if (count < 0 && errno == EINTR) continue;
      broken = count < 0 && errno == EPIPE;
      if (count <= 0) break;
      written += static_cast<std::size_t>(count);
    }
    if (broken) {
      const timespec now{0, 0};
      sigtimedwait(&pipeSignal, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  }
  if (feed[1] >= 0) close(feed[1]);
  if (pid < 0) {
    close(output[0]);
    return {};
  }
  return StartedProgram{pid, output[0]};
}

// Runs a shell command line as StartProgram does, collects what it prints and waits for its end.
inline ProgramResult RunProgram(const std::string& commandLine, const std::string& input = {}) {
  ProgramResult result;
  const StartedProgram started = StartProgram(commandLine, input);
  if (started.pid < 0) return result;
  std::array<char, 4096> chunk{};
  for (;;) {
    const ssize_t count = read(started.output, chunk.data(), chunk.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    result.output.append(chunk.data(), static_cast<std::size_t>(count));
  }
  close(started.output);
  int status = 0;
  rusage usage{};
  if (wait4(started.pid, &status, 0, &usage) == started.pid) {
    if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
    const auto span = [](const timeval& time) {
      return std::chrono::seconds(time.tv_sec) + std::chrono::microseconds(time.tv_usec);
    };
    result.cpuTime = span(usage.ru_utime) + span(usage.ru_stime);
  }
  return result;
}

// Quotes a text for the shell.
inline std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char character : text) {
    if (character == '\'') {
      quoted += "'\\''";
    } else {
      quoted += character;
    }
  }
  return quoted + "'";
}

}  // namespace qzsso_test
