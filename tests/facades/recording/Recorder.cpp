// The recording plug-in's recorder: the calls it received and the answers the test scripted.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <cwchar>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include <QzSSOServices/QzSSOServicesExport.h>

#include "RecordingPlugin.h"

namespace recording {
namespace {

using Key = std::pair<std::string, int>;

struct StoredScript {
  Script script;
  int delayMilliseconds = 0;
};

class RecorderImp : public Recorder {
 public:
  void Clear() override {
    std::lock_guard<std::mutex> lock(mMutex);
    mCalls.clear();
    mScripts.clear();
    mNotOffered.clear();
    mValues.clear();
    mKeptWide.clear();
    mKeptBytes.clear();
  }

  std::vector<RecordedCall> Calls() override {
    std::lock_guard<std::mutex> lock(mMutex);
    return mCalls;
  }

  void SetResult(const std::string& interfaceName, int slot, const std::string& value) override {
    std::lock_guard<std::mutex> lock(mMutex);
    Script& script = mScripts[Key(interfaceName, slot)].script;
    script.hasResult = true;
    script.result = value;
  }

  void SetObjectResult(const std::string& interfaceName, int slot, const void* object) override {
    std::lock_guard<std::mutex> lock(mMutex);
    mScripts[Key(interfaceName, slot)].script.object = object;
  }

  void SetOutArgument(const std::string& interfaceName, int slot, int argumentIndex,
                      const std::string& value) override {
    std::lock_guard<std::mutex> lock(mMutex);
    mScripts[Key(interfaceName, slot)].script.outArguments.emplace_back(argumentIndex, value);
  }

  void SetDelayMilliseconds(const std::string& interfaceName, int slot, int milliseconds) override {
    std::lock_guard<std::mutex> lock(mMutex);
    mScripts[Key(interfaceName, slot)].delayMilliseconds = milliseconds;
  }

  void SetOffered(const std::string& interfaceName, bool offered) override {
    std::lock_guard<std::mutex> lock(mMutex);
    if (offered) {
      mNotOffered.erase(interfaceName);
    } else {
      mNotOffered.insert(interfaceName);
    }
  }

  bool IsOffered(const std::string& interfaceName) override {
    std::lock_guard<std::mutex> lock(mMutex);
    return mNotOffered.count(interfaceName) == 0;
  }

  void SetValue(const std::string& key, const std::string& value) override {
    std::lock_guard<std::mutex> lock(mMutex);
    mValues[key] = value;
  }

  std::string Value(const std::string& key) override {
    std::lock_guard<std::mutex> lock(mMutex);
    auto found = mValues.find(key);
    return found == mValues.end() ? std::string() : found->second;
  }

  Script Enter(const char* interfaceName, int slot, std::vector<std::string> arguments) {
    Script script;
    int delayMilliseconds = 0;
    {
      std::lock_guard<std::mutex> lock(mMutex);
      mCalls.push_back(RecordedCall{interfaceName, slot, std::move(arguments)});
      auto found = mScripts.find(Key(interfaceName, slot));
      if (found != mScripts.end()) {
        script = found->second.script;
        delayMilliseconds = found->second.delayMilliseconds;
      }
    }
    if (delayMilliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMilliseconds));
    return script;
  }

  wchar_t* KeepWide(const std::string& utf8) {
    const std::wstring text = Wide(utf8);
    std::lock_guard<std::mutex> lock(mMutex);
    mKeptWide.emplace_back(text.begin(), text.end());
    mKeptWide.back().push_back(L'\0');
    return mKeptWide.back().data();
  }

  unsigned char* KeepBytes(const std::string& bytes) {
    std::lock_guard<std::mutex> lock(mMutex);
    mKeptBytes.emplace_back(bytes.begin(), bytes.end());
    mKeptBytes.back().push_back(0);
    return mKeptBytes.back().data();
  }

 private:
  std::mutex mMutex;
  std::vector<RecordedCall> mCalls;
  std::map<Key, StoredScript> mScripts;
  std::set<std::string> mNotOffered;
  std::map<std::string, std::string> mValues;
  // Lists, so that a kept text never moves while the host holds a pointer into it.
  std::list<std::vector<wchar_t>> mKeptWide;
  std::list<std::vector<unsigned char>> mKeptBytes;
};

RecorderImp& TheRecorder() {
  // Never destroyed: plug-in objects may still record while the process exits.
  static RecorderImp* recorder = new RecorderImp();
  return *recorder;
}

}  // namespace

const std::string* Script::OutArgument(int argumentIndex) const {
  for (const auto& entry : outArguments) {
    if (entry.first == argumentIndex) return &entry.second;
  }
  return nullptr;
}

long long Script::IntegerResult(long long neutral) const { return hasResult ? std::stoll(result) : neutral; }

bool Script::FlagResult() const { return hasResult && (result == "true" || result == "1"); }

Script Enter(const char* interfaceName, int slot, std::vector<std::string> arguments) {
  return TheRecorder().Enter(interfaceName, slot, std::move(arguments));
}

wchar_t* KeepWide(const std::string& utf8) { return TheRecorder().KeepWide(utf8); }
unsigned char* KeepBytes(const std::string& bytes) { return TheRecorder().KeepBytes(bytes); }
char* KeepNarrow(const std::string& text) { return reinterpret_cast<char*>(KeepBytes(text)); }

void WriteWide(const Script& script, int argumentIndex, wchar_t* buffer, int capacity) {
  const std::string* value = script.OutArgument(argumentIndex);
  if (value == nullptr || buffer == nullptr || capacity <= 0) return;
  const std::wstring text = Wide(*value);
  const std::size_t count = std::min(text.size(), static_cast<std::size_t>(capacity - 1));
  std::wmemcpy(buffer, text.data(), count);
  buffer[count] = L'\0';
}

void WriteWidePointer(const Script& script, int argumentIndex, wchar_t*& target) {
  if (const std::string* value = script.OutArgument(argumentIndex)) target = KeepWide(*value);
}

void WriteBytesPointer(const Script& script, int argumentIndex, unsigned char*& target) {
  if (const std::string* value = script.OutArgument(argumentIndex)) target = KeepBytes(*value);
}

void WriteJsonText(const Script& script, int argumentIndex, char*& target, bool handedOver) {
  const std::string* value = script.OutArgument(argumentIndex);
  if (value == nullptr) return;
  if (!handedOver) {
    target = KeepNarrow(*value);
    return;
  }
  target = new char[value->size() + 1];
  std::memcpy(target, value->c_str(), value->size() + 1);
}

void WriteWideString(const Script& script, int argumentIndex, std::wstring& target) {
  if (const std::string* value = script.OutArgument(argumentIndex)) target = Wide(*value);
}

bool Offered(const char* interfaceName) { return TheRecorder().IsOffered(interfaceName); }

InterfaceMakers& Makers() {
  static InterfaceMakers* makers = new InterfaceMakers();
  return *makers;
}

}  // namespace recording

extern "C" QZSSO_PLUGIN_EXPORT Recorder* QzSSOTestRecorder() { return &recording::TheRecorder(); }
