// A plug-in whose entry point throws.
#include <stdexcept>

#include "RecordingPlugin.h"

QZSSO_PLUGIN_EXPORT std::shared_ptr<Quenthal::SSOServices::ISSOClientFactory> GetSSOClientFactory() {
  qzsso_test::RecordCall("GetSSOClientFactory");
  throw std::runtime_error("entry point failed");
}
