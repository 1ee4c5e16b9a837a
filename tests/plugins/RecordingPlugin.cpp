// The recording plug-in shared by the test plug-in modules.
#include "RecordingPlugin.h"

#include <atomic>
#include <stdexcept>
#include <string>

#include "TestPluginRecord.h"
#include "support/QuietLogger.h"

namespace qzsso_test {
namespace {

using Quenthal::Log::ILogger;
using Quenthal::Log::ILoggerFactory;
using Quenthal::Log::LogLevel;
using namespace Quenthal::SSOServices;

// The record is created on the first call, and C++ makes that creation thread-safe. The recording
// classes write here and the exported accessor gives out its address. Its one mutex guards the
// fields, so a reader should hold it too while plug-in calls may still be running.
TestPluginRecord& Record() {
  static TestPluginRecord record;
  return record;
}

// Takes the record's lock itself. std::mutex is not recursive, so a caller that already held it
// would deadlock; the methods below call this first and lock afterwards for their own fields.
void Called(const char* operation) {
  std::lock_guard<std::mutex> lock(Record().mutex);
  Record().calls.push_back(operation);
}

class RecordingLogger : public qzsso_test::QuietLogger {
 public:
  explicit RecordingLogger(int id) : mId(id) {}
  // The text is copied into the record, so it outlives the caller's buffer. It is built from the
  // bare pointer, which must therefore not be null.
  void Log(const wchar_t* message, LogLevel level) override {
    std::lock_guard<std::mutex> lock(Record().mutex);
    Record().messages.push_back({mId, message, static_cast<int>(level)});
  }

 private:
  int mId;
};

class RecordingLoggerFactory : public ILoggerFactory {
 public:
  explicit RecordingLoggerFactory(bool givesLogger) : mGivesLogger(givesLogger) {}
  std::shared_ptr<ILogger> GetLogger(const std::wstring& moduleName) override {
    // One counter serves all factories of this class, so ids do not restart with a new factory:
    // two factories asked once each give loggers 1 and 2.
    static std::atomic<int> loggerCount{0};
    Called("GetLogger");
    {
      // This is a second, separate lock, so with concurrent callers the order of the module names
      // may differ from that of the "GetLogger" entries.
      std::lock_guard<std::mutex> lock(Record().mutex);
      Record().loggerModuleNames.push_back(moduleName);
    }
    // The request is on record by now, and a refused one uses up no id.
    if (!mGivesLogger) return nullptr;
    return std::make_shared<RecordingLogger>(++loggerCount);
  }

 private:
  bool mGivesLogger;
};

// Three setters record their name and values; the other methods answer with empty, zero or false,
// leave their output arguments untouched and add nothing to the record.
class RecordingServerManager : public ISSOServerManager {
 public:
  void Reserved2() override {}
  void SetSSOServerAppFiles(const wchar_t* appBundlePath, const wchar_t* executablePath) override {
    Called("SetSSOServerAppFiles");
    // Both paths change under one lock, so a reader holding the mutex sees a pair from the same
    // call. A later call overwrites them.
    std::lock_guard<std::mutex> lock(Record().mutex);
    Record().appBundlePath = appBundlePath;
    Record().executablePath = executablePath;
  }
  std::wstring GetSSOServerAppFile() override { return L""; }
  std::wstring GetSSOServerAppExeFile() override { return L""; }
  void Reserved6() override {}
  void SetSSOServerName(const char* processName) override {
    Called("SetSSOServerName");
    std::lock_guard<std::mutex> lock(Record().mutex);
    Record().processName = processName;
  }
  int GetSSOServerName(char*, int) override { return 0; }
  void SetSSOEventServerName(const char* serverName) override {
    Called("SetSSOEventServerName");
    std::lock_guard<std::mutex> lock(Record().mutex);
    Record().serverName = serverName;
  }
  int GetSSOEventServerName(char*, int) override { return 0; }
  bool StartSSOServerProcess(std::int64_t, std::int64_t&) override { return false; }
  bool StartSSOServerProcess(const std::vector<std::string>&, std::int64_t, std::int64_t&) override { return false; }
  bool GetSSOServerProcessArguments(std::vector<std::string>&) override { return false; }
  void SetSSOServerProcessArguments(const std::vector<std::string>&) override {}
  bool IsSSOServerProcessRunning(std::int64_t&) override { return false; }
  bool IsSSOServerProcessReady() override { return false; }
  bool QuitSSOServerProcess(std::int64_t) override { return false; }
  bool QuitAllSSOServerProcesses(std::int64_t) override { return false; }
};

// Answers with zero or null throughout and records nothing, so the record shows that the module
// was asked for but not what was then done with it.
class StubClientModule : public ISSOClientModule {
 public:
  int Initialize(bool, int) override { return 0; }
  void Reserved3() override {}
  int Uninitialize() override { return 0; }
  int InitializeUI(bool, int) override { return 0; }
  void Reserved6() override {}
  int UninitializeUI() override { return 0; }
  void Reserved8() override {}
  void Reserved9() override {}
  std::shared_ptr<Quenthal::WebServices::IRsaCryptor> GetRsaCryptor() override { return nullptr; }
  void SetRsaCryptor(std::shared_ptr<Quenthal::WebServices::IRsaCryptor>) override {}
  int GetSupportFileSearchPaths(wchar_t*, int) override { return 0; }
  void SetSupportFileSearchPaths(const wchar_t*) override {}
  int GetProductName(wchar_t*, int) override { return 0; }
  void SetProductName(const wchar_t*) override {}
  void Reserved16() override {}
  void Reserved17() override {}
  void Reserved18() override {}
  int Initialize(const char*) override { return 0; }
  int InitializeUI(const char*) override { return 0; }
};

// ISSOClient, ISSOClientUI and ISSOClientPrivate are never offered: the tests of the client
// manager need only the interfaces its load sequence uses.
class RecordingFactory : public ISSOClientFactory {
 public:
  explicit RecordingFactory(PluginOffer offer) : mOffer(offer) {}
  std::shared_ptr<ILoggerFactory> GetLoggerFactory() override {
    Called("GetLoggerFactory");
    // Comes after the call is recorded and before the offer is looked at: a throwing factory still
    // shows which operations were tried, and `throws` wins over the other flags.
    ThrowIfAsked();
    if (!mOffer.loggerFactory) return nullptr;
    return std::make_shared<RecordingLoggerFactory>(mOffer.logger);
  }
  std::shared_ptr<ISSOClientModule> GetSSOClientModule() override {
    Called("GetSSOClientModule");
    ThrowIfAsked();
    if (!mOffer.interfaces) return nullptr;
    return std::make_shared<StubClientModule>();
  }
  std::shared_ptr<ISSOClient> GetSSOClient() override {
    Called("GetSSOClient");
    ThrowIfAsked();
    return nullptr;
  }
  std::shared_ptr<ISSOClientUI> GetSSOClientUI() override {
    Called("GetSSOClientUI");
    ThrowIfAsked();
    return nullptr;
  }
  std::shared_ptr<ISSOClientPrivate> GetSSOClientPrivate() override {
    Called("GetSSOClientPrivate");
    ThrowIfAsked();
    return nullptr;
  }
  std::shared_ptr<ISSOServerManager> GetSSOServerManager() override {
    Called("GetSSOServerManager");
    ThrowIfAsked();
    if (!mOffer.interfaces) return nullptr;
    return std::make_shared<RecordingServerManager>();
  }

 private:
  void ThrowIfAsked() const {
    if (mOffer.throws) throw std::runtime_error("factory failed");
  }

  PluginOffer mOffer;
};

}  // namespace

// Gives the entry points that build no recording factory a way to the record, since Called is
// local to this source.
void RecordCall(const char* operation) { Called(operation); }

// Records the entry point under its own name, so an entry point that ends here must not call
// RecordCall as well, or the call would count twice.
std::shared_ptr<ISSOClientFactory> MakeRecordingFactory(PluginOffer offer) {
  Called("GetSSOClientFactory");
  return std::make_shared<RecordingFactory>(offer);
}

}  // namespace qzsso_test

// C linkage keeps the symbol unmangled, so that dlsym finds it under the plain name in
// kTestPluginRecordSymbol. The module keeps ownership: the pointer must be neither deleted nor
// used after the module is unloaded.
extern "C" QZSSO_PLUGIN_EXPORT qzsso_test::TestPluginRecord* QzSSOTestPluginRecord() { return &qzsso_test::Record(); }
