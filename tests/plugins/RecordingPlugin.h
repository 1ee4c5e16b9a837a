// A plug-in whose factory, logger and server manager record what the library asks of them; each
// test plug-in module chooses which parts its factory offers.
#pragma once

#include <memory>

#include <QzSSOServices/SSOClientPlugin.h>

namespace qzsso_test {

struct PluginOffer {
  bool loggerFactory = true;  // GetLoggerFactory gives a factory
  bool logger = true;         // that factory's GetLogger gives a logger
  bool interfaces = true;     // GetSSOClientModule and GetSSOServerManager give their interfaces
  bool throws = false;        // every factory operation throws instead of answering
};

// Records the call of the module's entry point and makes the factory.
std::shared_ptr<Quenthal::SSOServices::ISSOClientFactory> MakeRecordingFactory(PluginOffer offer);
// Adds one operation name to the record of calls.
void RecordCall(const char* operation);

}  // namespace qzsso_test
