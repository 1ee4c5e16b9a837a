// The client plug-in's entry point: one instance of each part, so that every request of the
// library reaches the same state, the one session the server holds for this user.
#include <QzSSOServices/SSOClientPlugin.h>

#include "ClientPlugin.h"
#include "PluginFactory.h"

QZSSO_PLUGIN_EXPORT std::shared_ptr<Quenthal::SSOServices::ISSOClientFactory> GetSSOClientFactory() {
  static const std::shared_ptr<Quenthal::SSOServices::ISSOClientFactory> factory = QzSSOPluginCommon::MakeClientFactory(
      {QzSSOClient::MakeLoggerFactory(), QzSSOClient::MakeClientModule(), QzSSOClient::MakeClient(),
       QzSSOClient::MakeClientUI(), QzSSOClient::MakeClientPrivate(), QzSSOClient::MakeServerManager()});
  return factory;
}
