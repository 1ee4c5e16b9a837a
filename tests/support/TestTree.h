// Builds real directory trees for tests in temporary folders, and runs real host programs.
#pragma once

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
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
};

// Runs a shell command line in a real child process and collects what it prints.
inline ProgramResult RunProgram(const std::string& commandLine) {
  ProgramResult result;
  FILE* pipe = popen((commandLine + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  std::array<char, 4096> chunk{};
  std::size_t count = 0;
  while ((count = fread(chunk.data(), 1, chunk.size(), pipe)) > 0) result.output.append(chunk.data(), count);
  const int status = pclose(pipe);
  if (status != -1 && WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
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
