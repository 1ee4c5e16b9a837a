// The sample plug-in's entry point and factory.
#include <QzSSOServices/SSOClientPlugin.h>

#include "SamplePlugin.h"

namespace {

using namespace Quenthal::SSOServices;

// Hands out one instance of each part, so that every request of the library reaches the same
// state, as the parts of a real plug-in share one process-wide login.
class SampleFactory : public ISSOClientFactory {
 public:
  std::shared_ptr<Quenthal::Log::ILoggerFactory> GetLoggerFactory() override { return mLoggerFactory; }
  std::shared_ptr<ISSOClientModule> GetSSOClientModule() override { return mModule; }
  std::shared_ptr<ISSOClient> GetSSOClient() override { return mClient; }
  std::shared_ptr<ISSOClientUI> GetSSOClientUI() override { return mClientUI; }
  std::shared_ptr<ISSOClientPrivate> GetSSOClientPrivate() override { return mClientPrivate; }
  std::shared_ptr<ISSOServerManager> GetSSOServerManager() override { return mServerManager; }

 private:
  std::shared_ptr<Quenthal::Log::ILoggerFactory> mLoggerFactory = QzSSOSample::MakeLoggerFactory();
  std::shared_ptr<ISSOClientModule> mModule = QzSSOSample::MakeClientModule();
  std::shared_ptr<ISSOClient> mClient = QzSSOSample::MakeClient();
  std::shared_ptr<ISSOClientUI> mClientUI = QzSSOSample::MakeClientUI();
  std::shared_ptr<ISSOClientPrivate> mClientPrivate = QzSSOSample::MakeClientPrivate();
  std::shared_ptr<ISSOServerManager> mServerManager = QzSSOSample::MakeServerManager();
};

}  // namespace

QZSSO_PLUGIN_EXPORT std::shared_ptr<ISSOClientFactory> GetSSOClientFactory() {
  static const std::shared_ptr<ISSOClientFactory> factory = std::make_shared<SampleFactory>();
  return factory;
}
