// The recording plug-in's entry point, its factory and its logger.
#include <memory>

#include <QzSSOServices/ISSOClientFactory.h>

#include "RecordingInterfaces.h"
#include "RecordingPlugin.h"

namespace recording {
namespace {

using Quenthal::Log::ILogger;
using Quenthal::Log::ILoggerFactory;
using Quenthal::Log::LogLevel;

// Hands out the recording objects and, through GetSSOClientFactory, is where a caller gets hold of
// them. A request is recorded first and then checked with Offered, so a test can withhold an
// interface and still see that it was asked for. The objects sit in function-local statics: they
// are made on the first request and shared by all factories, so their state survives when a new
// factory is fetched. The logger only records its messages, and one logger serves every module
// name.
class RecordingLogger : public ILogger {
 public:
  void Reserved2() override { Enter("ILogger", 2, {}); }
  void Reserved3() override { Enter("ILogger", 3, {}); }
  void Reserved4() override { Enter("ILogger", 4, {}); }
  void Reserved5() override { Enter("ILogger", 5, {}); }
  void Reserved6() override { Enter("ILogger", 6, {}); }
  void Reserved7() override { Enter("ILogger", 7, {}); }
  void Reserved8() override { Enter("ILogger", 8, {}); }
  void Reserved9() override { Enter("ILogger", 9, {}); }
  void Reserved10() override { Enter("ILogger", 10, {}); }
  void Log(const wchar_t* message, LogLevel level) override { Enter("ILogger", 11, {Text(message), Number(level)}); }
};

class RecordingLoggerFactory : public ILoggerFactory {
 public:
  std::shared_ptr<ILogger> GetLogger(const std::wstring& moduleName) override {
    Enter("ILoggerFactory", 2, {Text(moduleName.c_str())});
    // Checked on each call and ahead of the static, so a logger that has been withheld is not
    // created, and a later change in what is offered takes effect at once.
    if (!Offered("ILogger")) return nullptr;
    static const std::shared_ptr<ILogger> logger = std::make_shared<RecordingLogger>();
    return logger;
  }
};

// One instance of each interface for the life of the process: the library asks afresh on every
// request and must get the same plug-in state each time.
template <typename Interface>
std::shared_ptr<Interface> OfferedOrEmpty(const char* interfaceName, const std::shared_ptr<Interface>& instance) {
  // Withholding an interface hides the instance without destroying it. When it is offered again,
  // callers get the same object with its state intact.
  return Offered(interfaceName) ? instance : nullptr;
}

class RecordingFactory : public Quenthal::SSOServices::ISSOClientFactory {
 public:
  std::shared_ptr<ILoggerFactory> GetLoggerFactory() override {
    Enter("ISSOClientFactory", 2, {});
    static const std::shared_ptr<ILoggerFactory> loggerFactory = std::make_shared<RecordingLoggerFactory>();
    return OfferedOrEmpty("ILoggerFactory", loggerFactory);
  }
  std::shared_ptr<Quenthal::SSOServices::ISSOClientModule> GetSSOClientModule() override {
    Enter("ISSOClientFactory", 3, {});
    // Initialised once, even if several threads arrive together, as the language guarantees for
    // local statics. It has to be a static and not a member, because each GetSSOClientFactory call
    // makes a new factory.
    static const auto module = MakeRecordingClientModule();
    return OfferedOrEmpty("ISSOClientModule", module);
  }
  std::shared_ptr<Quenthal::SSOServices::ISSOClient> GetSSOClient() override {
    Enter("ISSOClientFactory", 4, {});
    static const auto client = MakeRecordingClient();
    return OfferedOrEmpty("ISSOClient", client);
  }
  std::shared_ptr<Quenthal::SSOServices::ISSOClientUI> GetSSOClientUI() override {
    Enter("ISSOClientFactory", 5, {});
    static const auto clientUI = MakeRecordingClientUI();
    return OfferedOrEmpty("ISSOClientUI", clientUI);
  }
  std::shared_ptr<Quenthal::SSOServices::ISSOClientPrivate> GetSSOClientPrivate() override {
    Enter("ISSOClientFactory", 6, {});
    // The maker is looked up only on the first call. If none is registered by then, the empty
    // pointer is kept for the rest of the process, and registering one later has no effect.
    static const std::shared_ptr<Quenthal::SSOServices::ISSOClientPrivate> clientPrivate =
        Makers().makeClientPrivate ? Makers().makeClientPrivate() : nullptr;
    return OfferedOrEmpty("ISSOClientPrivate", clientPrivate);
  }
  std::shared_ptr<Quenthal::SSOServices::ISSOServerManager> GetSSOServerManager() override {
    Enter("ISSOClientFactory", 7, {});
    // Follows the same rule as the private client: the maker must be in place before the first
    // request, and without one the caller gets an empty pointer even when the interface is
    // offered.
    static const std::shared_ptr<Quenthal::SSOServices::ISSOServerManager> serverManager =
        Makers().makeServerManager ? Makers().makeServerManager() : nullptr;
    return OfferedOrEmpty("ISSOServerManager", serverManager);
  }
};

}  // namespace
}  // namespace recording

// Recorded as slot 0 under its own name, since it is a free function and not a method of an
// interface. The caller gets an empty pointer when the factory is withheld.
std::shared_ptr<Quenthal::SSOServices::ISSOClientFactory> GetSSOClientFactory() {
  recording::Enter("GetSSOClientFactory", 0, {});
  if (!recording::Offered("ISSOClientFactory")) return nullptr;
  // A new factory each time is enough, as the class has no fields of its own.
  return std::make_shared<recording::RecordingFactory>();
}
