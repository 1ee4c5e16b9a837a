// The client plug-in's entry point and factory.
#include <QzSSOServices/SSOClientPlugin.h>

#include "ClientPlugin.h"

namespace {

using namespace Quenthal::SSOServices;

// One instance of each part: every request of the library reaches the same state, the one
// session the server holds for this user.
class ClientFactory : public ISSOClientFactory {
 public:
  std::shared_ptr<Quenthal::Log::ILoggerFactory> GetLoggerFactory() override { return mLoggerFactory; }
  std::shared_ptr<ISSOClientModule> GetSSOClientModule() override { return mModule; }
  std::shared_ptr<ISSOClient> GetSSOClient() override { return mClient; }
  std::shared_ptr<ISSOClientUI> GetSSOClientUI() override { return mClientUI; }
  std::shared_ptr<ISSOClientPrivate> GetSSOClientPrivate() override { return mClientPrivate; }
  std::shared_ptr<ISSOServerManager> GetSSOServerManager() override { return mServerManager; }

 private:
  std::shared_ptr<Quenthal::Log::ILoggerFactory> mLoggerFactory = QzSSOClient::MakeLoggerFactory();
  std::shared_ptr<ISSOClientModule> mModule = QzSSOClient::MakeClientModule();
  std::shared_ptr<ISSOClient> mClient = QzSSOClient::MakeClient();
  std::shared_ptr<ISSOClientUI> mClientUI = QzSSOClient::MakeClientUI();
  std::shared_ptr<ISSOClientPrivate> mClientPrivate = QzSSOClient::MakeClientPrivate();
  std::shared_ptr<ISSOServerManager> mServerManager = QzSSOClient::MakeServerManager();
};

}  // namespace

QZSSO_PLUGIN_EXPORT std::shared_ptr<ISSOClientFactory> GetSSOClientFactory() {
  static const std::shared_ptr<ISSOClientFactory> factory = std::make_shared<ClientFactory>();
  return factory;
}
