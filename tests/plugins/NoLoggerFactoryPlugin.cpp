// A plug-in whose factory offers no logger factory.
#include "RecordingPlugin.h"

QZSSO_PLUGIN_EXPORT std::shared_ptr<Quenthal::SSOServices::ISSOClientFactory> GetSSOClientFactory() {
  qzsso_test::PluginOffer offer;
  offer.loggerFactory = false;
  return qzsso_test::MakeRecordingFactory(offer);
}
