// A plug-in whose factory offers a recording logger, a server manager and a client module.
#include "RecordingPlugin.h"

QZSSO_PLUGIN_EXPORT std::shared_ptr<Quenthal::SSOServices::ISSOClientFactory> GetSSOClientFactory() {
  return qzsso_test::MakeRecordingFactory({});
}
