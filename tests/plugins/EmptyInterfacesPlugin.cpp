// A plug-in whose factory offers a logger and none of the interfaces.
#include "RecordingPlugin.h"

QZSSO_PLUGIN_EXPORT std::shared_ptr<Quenthal::SSOServices::ISSOClientFactory> GetSSOClientFactory() {
  qzsso_test::PluginOffer offer;
  offer.interfaces = false;
  return qzsso_test::MakeRecordingFactory(offer);
}
