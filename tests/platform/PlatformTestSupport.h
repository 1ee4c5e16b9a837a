// Fixture builders and the host-program runner shared by the platform layer's tests.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace platform_test {

std::wstring Wide(const std::string& text);
std::string Narrow(const std::wstring& text);

// A binary property list with the given string and integer values.
std::string InfoPlistBinary(const std::map<std::string, std::string>& strings,
                            const std::map<std::string, std::uint64_t>& integers = {});

// A framework laid out as the build lays out the library's own:
//   <parent>/<name>.framework/Versions/A/{<name>, Resources/Info.plist}, Versions/Current -> A,
//   and the top-level links <name> and Resources.
// Returns the framework's path.
std::string MakeFramework(const std::string& parent, const std::string& name, const std::string& identifier,
                          const std::string& version);

struct HostAnswers {
  int exitStatus = -1;
  std::string output;                         // everything the host printed, for messages
  std::map<std::string, std::string> values;  // "Name=value" lines
};

// Copies the host program to hostPath, runs it there with the arguments and reads its answers.
HostAnswers RunHostAt(const std::string& hostPath, const std::vector<std::string>& arguments = {});

// A directory below base, exactly length bytes long, made of elements short enough for any file
// system; created with its parents.
std::string DirectoryOfLength(const std::string& base, std::size_t length);

}  // namespace platform_test
