// The recording ISSOClientPrivate: every slot records its arguments and gives the scripted answer.
//
// Printed forms beyond those of Recorder.h: a map argument by value as {key=value,...}, a list
// of texts as [a,b,...], a retry schedule as its four fields joined by ",". Scripted maps (the
// result of slot 5, the map of slot 28) are written "key=value;key=value"; a scripted schedule
// (slot 17) as "retries,initial,max,multiplier".
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "RecordingPlugin.h"

namespace recording {
namespace {

using Quenthal::StdUtil::RetrySchedule;
using Quenthal::WebServices::Server;
using Quenthal::WebServices::WebServicesCallback;
using Quenthal::WebServices::WebServicesConfiguration;
using Quenthal::WebServices::WebServicesUrlCode;
using Quenthal::WebServices::WebServicesPrivateCore::WebServicesEvent;

// Records the private client calls and turns scripted text into the richer types they return: wide
// strings, maps and retry schedules. Printed formats arguments for the record, while the Scripted
// functions parse text from the script in the other direction. No slot reads what an earlier one
// was given, so URL overrides or a schedule that has been set come back only if the script says
// so. The class is not named outside this file; it reaches the factory through the maker
// registered at the end.
constexpr const char* kName = "ISSOClientPrivate";

int IntegerResult(const Script& script) { return static_cast<int>(script.IntegerResult()); }
// These slots return a std::wstring, which has no null state, so hasResult is not consulted as it
// is for the raw pointers of ISSOClient.
std::wstring WideResult(const Script& script) { return Wide(script.result); }

// The entries come out in key order because std::map is sorted, so the same map prints the same
// way however it was filled. An empty map prints as {}.
std::string Printed(const std::map<std::wstring, std::wstring>& map) {
  std::string printed = "{";
  for (const auto& entry : map) {
    // The opening brace alone has size 1, so the first entry gets no comma. Each entry adds at
    // least its "=", so every later one does: a=1 and b=2 give {a=1,b=2}.
    if (printed.size() > 1) printed += ",";
    printed += Utf8(entry.first) + "=" + Utf8(entry.second);
  }
  return printed + "}";
}

// Prints the fields in the order in which ScriptedSchedule reads them; the two should be changed
// together.
std::string Printed(const RetrySchedule& schedule) {
  return Number(schedule.mMaxRetries) + "," + Number(schedule.mInitialDelayMilliseconds) + "," +
         Number(schedule.mMaxDelayMilliseconds) + "," + Number(schedule.mBackoffMultiplier);
}

// "key=value;key=value" as a map of narrow texts.
std::map<std::string, std::string> ScriptedMap(const std::string& scripted) {
  std::map<std::string, std::string> map;
  std::istringstream entries(scripted);
  std::string entry;
  while (std::getline(entries, entry, ';')) {
    const std::size_t equals = entry.find('=');
    // Splits at the first "=", so a value may contain more of them, and skips a piece that has
    // none. For example, "a=1;b=x=y;c" gives a as "1" and b as "x=y", and drops c. When a key is
    // repeated, the last value wins. A value cannot contain ";", which has already ended the
    // entry.
    if (equals != std::string::npos) map[entry.substr(0, equals)] = entry.substr(equals + 1);
  }
  return map;
}

std::map<std::wstring, std::wstring> ScriptedWideMap(const std::string& scripted) {
  std::map<std::wstring, std::wstring> map;
  // Splits the narrow text first and widens each key and value afterwards, so both kinds of map
  // follow the same parsing rules.
  for (const auto& entry : ScriptedMap(scripted)) map[Wide(entry.first)] = Wide(entry.second);
  return map;
}

RetrySchedule ScriptedSchedule(const std::string& scripted) {
  RetrySchedule schedule;
  char separator = 0;
  std::istringstream fields(scripted);
  // Each separator is read as one character and not compared with a comma. "3,100,5000,2" sets 3
  // retries, an initial delay of 100, a maximum of 5000 and a multiplier of 2. If the text ends
  // early, as in "3,100", reading stops there and the later fields keep what the construction of
  // RetrySchedule left in them.
  fields >> schedule.mMaxRetries >> separator >> schedule.mInitialDelayMilliseconds >> separator >>
      schedule.mMaxDelayMilliseconds >> separator >> schedule.mBackoffMultiplier;
  return schedule;
}

class RecordingClientPrivate : public Quenthal::SSOServices::ISSOClientPrivate {
 public:
  void Reserved2() override { Enter(kName, 2, {}); }
  std::wstring GetUrl(WebServicesUrlCode code) override { return WideResult(Enter(kName, 3, {Number(code)})); }
  std::wstring GetUrl(std::wstring urlName) override { return WideResult(Enter(kName, 4, {Text(urlName.c_str())})); }
  std::map<std::wstring, std::wstring> GetUrlOverrides(Server server) override {
    return ScriptedWideMap(Enter(kName, 5, {Number(server)}).result);
  }
  int SetUrlOverrides(Server server, const std::map<std::wstring, std::wstring>& overrides) override {
    return IntegerResult(Enter(kName, 6, {Number(server), Printed(overrides)}));
  }
  int ClearUrlOverrides(Server server) override { return IntegerResult(Enter(kName, 7, {Number(server)})); }
  std::wstring ServerToServerName(Server server) override { return WideResult(Enter(kName, 8, {Number(server)})); }
  // The name is not looked up: the scripted integer is cast to Server without a range check.
  Server ServerNameToServer(std::wstring serverName) override {
    return static_cast<Server>(Enter(kName, 9, {Text(serverName.c_str())}).IntegerResult());
  }
  std::wstring Encrypt(const std::wstring& text) override { return WideResult(Enter(kName, 10, {Text(text.c_str())})); }
  // The strings are printed as they arrive, so that a test sees whether the library emptied them.
  void GetCurrentConfigurationConsumerKey(std::wstring& consumerKey, std::wstring& consumerSecret) override {
    const Script script = Enter(kName, 11, {Text(consumerKey.c_str()), Text(consumerSecret.c_str())});
    // Both strings are inputs to the record and outputs of the script. Enter has already taken
    // their old contents by now; writing first would make the record show the scripted values
    // instead.
    WriteWideString(script, 0, consumerKey);
    WriteWideString(script, 1, consumerSecret);
  }
  std::wstring GetSettingsPath() override { return WideResult(Enter(kName, 12, {})); }
  std::wstring GetLoginStateFile() override { return WideResult(Enter(kName, 13, {})); }
  void Reserved14() override { Enter(kName, 14, {}); }
  void Reserved15() override { Enter(kName, 15, {}); }
  void Reserved16() override { Enter(kName, 16, {}); }
  RetrySchedule GetActiveOAuth2TokenRefreshRetrySchedule() override {
    return ScriptedSchedule(Enter(kName, 17, {}).result);
  }
  int SetOAuth2TokenRefreshRetrySchedule(const RetrySchedule& schedule) override {
    return IntegerResult(Enter(kName, 18, {Printed(schedule)}));
  }
  std::wstring GetLoginStateCacheFile(std::wstring name, Server server) override {
    return WideResult(Enter(kName, 19, {Text(name.c_str()), Number(server)}));
  }
  std::wstring GetLoginStateCacheFile(std::wstring name, Server server, bool flag) override {
    return WideResult(Enter(kName, 20, {Text(name.c_str()), Number(server), Flag(flag)}));
  }
  int RestoreLogin(bool flag) override { return IntegerResult(Enter(kName, 21, {Flag(flag)})); }
  void RaiseEvent(WebServicesEvent event, bool flag) override { Enter(kName, 22, {Number(event), Flag(flag)}); }
  // The configuration is recorded by address and its fields are not read. The JSON returned is the
  // scripted text as it stands.
  std::string ToJsonString(const WebServicesConfiguration* configuration) override {
    return Enter(kName, 23, {Address(configuration)}).result;
  }
  // The JSON is recorded but not parsed, and nothing is written to the configuration.
  int FromJsonString(WebServicesConfiguration* configuration, const std::string& json) override {
    return IntegerResult(Enter(kName, 24, {Address(configuration), Text(json.c_str())}));
  }
  // Compares nothing. The two addresses are recorded and the script decides, so even an object
  // passed twice can be reported as unequal.
  bool Equals(const WebServicesConfiguration& left, const WebServicesConfiguration& right) override {
    return Enter(kName, 25, {Address(&left), Address(&right)}).FlagResult();
  }
  // Takes no lock. The pair only leaves two entries in the record, from which a test can check
  // their order.
  void LockLoginStateFile() override { Enter(kName, 26, {}); }
  void UnlockLoginStateFile() override { Enter(kName, 27, {}); }
  int Ping(std::map<std::string, std::string>& details) override {
    const Script script = Enter(kName, 28, {Address(&details)});
    // A null pointer means that no map was scripted, and the caller's map is then left as it was.
    // Otherwise the parsed map replaces the old contents entirely, with no merging.
    if (const std::string* scripted = script.OutArgument(0)) details = ScriptedMap(*scripted);
    return IntegerResult(script);
  }
  void Reserved29() override { Enter(kName, 29, {}); }
  void ClearEventQueue() override { Enter(kName, 30, {}); }
  int FreezeSSOServerProcess(WebServicesCallback callback) override {
    return IntegerResult(Enter(kName, 31, {FunctionAddress(callback)}));
  }
  // Returns the scripted value as a 64-bit integer, without the cast to int that IntegerResult
  // makes.
  std::int64_t GetKillFrozenServerTimeout() override { return Enter(kName, 32, {}).IntegerResult(); }
  int SetKillFrozenServerTimeout(std::int64_t timeoutSeconds) override {
    return IntegerResult(Enter(kName, 33, {Number(timeoutSeconds)}));
  }
  std::wstring GetLoginInfo(WebServicesCallback callback) override {
    return WideResult(Enter(kName, 34, {FunctionAddress(callback)}));
  }
  std::string GetSessionState() override { return Enter(kName, 35, {}).result; }
};

// The factory hands out the instance this makes.
const bool kRegistered = [] {
  Makers().makeClientPrivate = [] { return std::make_shared<RecordingClientPrivate>(); };
  return true;
}();

}  // namespace
}  // namespace recording
