// A plug-in whose logger factory gives no logger.
#include "RecordingPlugin.h"

QZSSO_PLUGIN_EXPORT std::shared_ptr<Quenthal::SSOServices::ISSOClientFactory> GetSSOClientFactory() {
  qzsso_test::PluginOffer offer;
  offer.logger = false;
  return qzsso_test::MakeRecordingFactory(offer);
}
