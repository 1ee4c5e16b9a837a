// Runs qzsso-doctor as a real program and keeps its standard output and standard error apart.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <json/json.h>

#include "support/TestTree.h"

namespace qzsso_doctor_test {

struct DoctorRun {
  int exitStatus = -1;
  std::string report;  // standard output
  std::string errors;  // standard error
};

// Runs the program in the directory with the arguments; the shell only quotes.
// Read with stdio: GCC 12 sees a false null dereference in istreambuf_iterator once inlined here.
inline std::string ReadWholeFile(const std::string& path) {
  std::string content;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return content;
  std::array<char, 4096> chunk{};
  std::size_t count = 0;
  while ((count = std::fread(chunk.data(), 1, chunk.size(), file)) > 0) content.append(chunk.data(), count);
  std::fclose(file);
  return content;
}

inline DoctorRun RunDoctor(const std::string& program, const std::vector<std::string>& arguments,
                           const std::string& directory) {
  qzsso_test::TempDir scratch;
  const std::string errorsFile = scratch.Path("stderr.txt");
  std::string command = "cd " + qzsso_test::ShellQuote(directory) + " && " + qzsso_test::ShellQuote(program);
  for (const std::string& argument : arguments) command += " " + qzsso_test::ShellQuote(argument);
  command += " 2>" + qzsso_test::ShellQuote(errorsFile);
  DoctorRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  std::array<char, 4096> chunk{};
  std::size_t count = 0;
  while ((count = fread(chunk.data(), 1, chunk.size(), pipe)) > 0) run.report.append(chunk.data(), count);
  const int status = pclose(pipe);
  if (status != -1 && WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
  run.errors = ReadWholeFile(errorsFile);
  return run;
}

inline bool ParseJson(const std::string& text, Json::Value& root, std::string& errors) {
  Json::CharReaderBuilder builder;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  return reader->parse(text.data(), text.data() + text.size(), &root, &errors);
}

}  // namespace qzsso_doctor_test
