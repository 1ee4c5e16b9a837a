// The recording ISSOServerManager: every slot records its arguments and gives the scripted answer.
//
// A list of texts is printed as [a,b,...]; a scripted list (slot 13) is written "a;b". A narrow
// buffer (slots 8 and 10) receives its scripted text cut to the capacity and terminated.
#include <algorithm>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "RecordingPlugin.h"

namespace recording {
namespace {

constexpr const char* kName = "ISSOServerManager";

std::string Printed(const std::vector<std::string>& list) {
  std::string printed = "[";
  for (std::size_t index = 0; index < list.size(); ++index) {
    if (index > 0) printed += ",";
    printed += list[index];
  }
  return printed + "]";
}

std::vector<std::string> ScriptedList(const std::string& scripted) {
  std::vector<std::string> list;
  std::istringstream entries(scripted);
  std::string entry;
  while (std::getline(entries, entry, ';')) list.push_back(entry);
  return list;
}

void WriteNarrow(const Script& script, int argumentIndex, char* buffer, int capacity) {
  const std::string* value = script.OutArgument(argumentIndex);
  if (value == nullptr || buffer == nullptr || capacity <= 0) return;
  const std::size_t count = std::min(value->size(), static_cast<std::size_t>(capacity - 1));
  std::memcpy(buffer, value->data(), count);
  buffer[count] = '\0';
}

class RecordingServerManager : public Quenthal::SSOServices::ISSOServerManager {
 public:
  void Reserved2() override { Enter(kName, 2, {}); }
  void SetSSOServerAppFiles(const wchar_t* appBundlePath, const wchar_t* executablePath) override {
    Enter(kName, 3, {Text(appBundlePath), Text(executablePath)});
  }
  std::wstring GetSSOServerAppFile() override { return Wide(Enter(kName, 4, {}).result); }
  std::wstring GetSSOServerAppExeFile() override { return Wide(Enter(kName, 5, {}).result); }
  void Reserved6() override { Enter(kName, 6, {}); }
  void SetSSOServerName(const char* processName) override { Enter(kName, 7, {Text(processName)}); }
  int GetSSOServerName(char* buffer, int capacity) override { return NarrowBuffer(8, buffer, capacity); }
  void SetSSOEventServerName(const char* serverName) override { Enter(kName, 9, {Text(serverName)}); }
  int GetSSOEventServerName(char* buffer, int capacity) override { return NarrowBuffer(10, buffer, capacity); }
  bool StartSSOServerProcess(std::int64_t timeoutMilliseconds, std::int64_t& processId) override {
    const Script script = Enter(kName, 11, {Number(timeoutMilliseconds), Address(&processId)});
    WriteInteger(script, 1, processId);
    return script.FlagResult();
  }
  bool StartSSOServerProcess(const std::vector<std::string>& arguments, std::int64_t timeoutMilliseconds,
                             std::int64_t& processId) override {
    const Script script = Enter(kName, 12, {Printed(arguments), Number(timeoutMilliseconds), Address(&processId)});
    WriteInteger(script, 2, processId);
    return script.FlagResult();
  }
  bool GetSSOServerProcessArguments(std::vector<std::string>& arguments) override {
    const Script script = Enter(kName, 13, {Address(&arguments)});
    if (const std::string* scripted = script.OutArgument(0)) arguments = ScriptedList(*scripted);
    return script.FlagResult();
  }
  void SetSSOServerProcessArguments(const std::vector<std::string>& arguments) override {
    Enter(kName, 14, {Printed(arguments)});
  }
  bool IsSSOServerProcessRunning(std::int64_t& processId) override {
    const Script script = Enter(kName, 15, {Address(&processId)});
    WriteInteger(script, 0, processId);
    return script.FlagResult();
  }
  bool IsSSOServerProcessReady() override { return Enter(kName, 16, {}).FlagResult(); }
  bool QuitSSOServerProcess(std::int64_t timeoutMilliseconds) override {
    return Enter(kName, 17, {Number(timeoutMilliseconds)}).FlagResult();
  }
  bool QuitAllSSOServerProcesses(std::int64_t timeoutMilliseconds) override {
    return Enter(kName, 18, {Number(timeoutMilliseconds)}).FlagResult();
  }

 private:
  int NarrowBuffer(int slot, char* buffer, int capacity) {
    const Script script = Enter(kName, slot, {Address(buffer), Number(capacity)});
    WriteNarrow(script, 0, buffer, capacity);
    return static_cast<int>(script.IntegerResult());
  }
};

// The factory hands out the instance this makes.
const bool kRegistered = [] {
  Makers().makeServerManager = [] { return std::make_shared<RecordingServerManager>(); };
  return true;
}();

}  // namespace
}  // namespace recording
