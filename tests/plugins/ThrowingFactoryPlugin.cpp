// A plug-in whose factory throws from every operation.
#include "RecordingPlugin.h"

QZSSO_PLUGIN_EXPORT std::shared_ptr<Quenthal::SSOServices::ISSOClientFactory> GetSSOClientFactory() {
  qzsso_test::PluginOffer offer;
  offer.throws = true;
  return qzsso_test::MakeRecordingFactory(offer);
}
