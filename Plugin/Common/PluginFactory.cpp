// The factory that hands out a plug-in's parts.
#include "PluginFactory.h"

namespace QzSSOPluginCommon {

namespace {

using namespace Quenthal::SSOServices;

class ClientFactory : public ISSOClientFactory {
 public:
  explicit ClientFactory(PluginParts parts) : mParts(std::move(parts)) {}

  std::shared_ptr<Quenthal::Log::ILoggerFactory> GetLoggerFactory() override { return mParts.loggerFactory; }
  std::shared_ptr<ISSOClientModule> GetSSOClientModule() override { return mParts.module; }
  std::shared_ptr<ISSOClient> GetSSOClient() override { return mParts.client; }
  std::shared_ptr<ISSOClientUI> GetSSOClientUI() override { return mParts.clientUI; }
  std::shared_ptr<ISSOClientPrivate> GetSSOClientPrivate() override { return mParts.clientPrivate; }
  std::shared_ptr<ISSOServerManager> GetSSOServerManager() override { return mParts.serverManager; }

 private:
  const PluginParts mParts;
};

}  // namespace

std::shared_ptr<ISSOClientFactory> MakeClientFactory(PluginParts parts) {
  return std::make_shared<ClientFactory>(std::move(parts));
}

}  // namespace QzSSOPluginCommon
