// The sample plug-in's entry point. The factory, shared by our plug-ins (Plugin/Common), hands out
// one instance of each part, so that every request of the library reaches the same state, as the
// parts of a real plug-in share one process-wide login.
#include <QzSSOServices/SSOClientPlugin.h>

#include "PluginFactory.h"
#include "SamplePlugin.h"

QZSSO_PLUGIN_EXPORT std::shared_ptr<Quenthal::SSOServices::ISSOClientFactory> GetSSOClientFactory() {
  static const std::shared_ptr<Quenthal::SSOServices::ISSOClientFactory> factory = QzSSOPluginCommon::MakeClientFactory(
      {QzSSOSample::MakeLoggerFactory(), QzSSOSample::MakeClientModule(), QzSSOSample::MakeClient(),
       QzSSOSample::MakeClientUI(), QzSSOSample::MakeClientPrivate(), QzSSOSample::MakeServerManager()});
  return factory;
}
