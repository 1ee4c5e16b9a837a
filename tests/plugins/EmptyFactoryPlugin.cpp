// A plug-in whose entry point gives no factory.
#include "RecordingPlugin.h"

QZSSO_PLUGIN_EXPORT std::shared_ptr<Quenthal::SSOServices::ISSOClientFactory> GetSSOClientFactory() {
  qzsso_test::RecordCall("GetSSOClientFactory");
  return nullptr;
}
