// Fixture builders and the host-program runner shared by the platform layer's tests.
#include "platform/PlatformTestSupport.h"

#include <plist/plist.h>

#include <stdexcept>

#include "Shared/StdUtil/StdStringUtil.h"
#include "support/TestTree.h"

namespace platform_test {

std::wstring Wide(const std::string& text) { return Quenthal::StdUtil::StdStringUtil::Utf8ToWString(text); }

std::string Narrow(const std::wstring& text) { return Quenthal::StdUtil::StdStringUtil::WcharToString(text); }

std::string InfoPlistBinary(const std::map<std::string, std::string>& strings,
                            const std::map<std::string, std::uint64_t>& integers) {
  plist_t dictionary = plist_new_dict();
  for (const auto& entry : strings)
    plist_dict_set_item(dictionary, entry.first.c_str(), plist_new_string(entry.second.c_str()));
  for (const auto& entry : integers) plist_dict_set_item(dictionary, entry.first.c_str(), plist_new_uint(entry.second));
  char* bytes = nullptr;
  std::uint32_t length = 0;
  plist_to_bin(dictionary, &bytes, &length);
  plist_free(dictionary);
  if (bytes == nullptr) throw std::runtime_error("plist_to_bin failed");
  std::string binary(bytes, length);
  plist_to_bin_free(bytes);
  return binary;
}

std::string MakeFramework(const std::string& parent, const std::string& name, const std::string& identifier,
                          const std::string& version) {
  const std::string framework = parent + "/" + name + ".framework";
  qzsso_test::WriteFile(
      framework + "/Versions/A/Resources/Info.plist",
      qzsso_test::InfoPlistXml(
          {{"CFBundleExecutable", name}, {"CFBundleIdentifier", identifier}, {"CFBundleVersion", version}}));
  qzsso_test::WriteFile(framework + "/Versions/A/" + name, "not a real library\n");
  qzsso_test::Symlink("A", framework + "/Versions/Current");
  qzsso_test::Symlink("Versions/Current/" + name, framework + "/" + name);
  qzsso_test::Symlink("Versions/Current/Resources", framework + "/Resources");
  return framework;
}

HostAnswers RunHostAt(const std::string& hostPath, const std::vector<std::string>& arguments) {
  qzsso_test::CopyExecutable(QZSSO_PLATFORM_HOST, hostPath);
  std::string commandLine = qzsso_test::ShellQuote(hostPath);
  for (const std::string& argument : arguments) commandLine += " " + qzsso_test::ShellQuote(argument);
  const qzsso_test::ProgramResult result = qzsso_test::RunProgram(commandLine);
  HostAnswers answers;
  answers.exitStatus = result.exitStatus;
  answers.output = result.output;
  std::string::size_type lineStart = 0;
  while (lineStart < result.output.size()) {
    std::string::size_type lineEnd = result.output.find('\n', lineStart);
    if (lineEnd == std::string::npos) lineEnd = result.output.size();
    const std::string line = result.output.substr(lineStart, lineEnd - lineStart);
    const std::string::size_type equals = line.find('=');
    if (equals != std::string::npos) answers.values[line.substr(0, equals)] = line.substr(equals + 1);
    lineStart = lineEnd + 1;
  }
  return answers;
}

std::string DirectoryOfLength(const std::string& base, std::size_t length) {
  constexpr std::size_t kElementBytes = 200;
  if (length < base.size() + 2) throw std::invalid_argument("path shorter than its base");
  std::string path = base;
  // Whole elements while more than one still has to follow; then the rest in one or two.
  while (length - path.size() > 2 * (kElementBytes + 1)) path += "/" + std::string(kElementBytes, 'd');
  if (length - path.size() > kElementBytes + 1) path += "/" + std::string((length - path.size() - 2) / 2, 'e');
  path += "/" + std::string(length - path.size() - 1, 'f');
  qzsso_test::MakeDirs(path);
  return path;
}

}  // namespace platform_test
