// The factory a client plug-in hands to the library: one instance of each part, made once.
#pragma once

#include <memory>

#include <QzSSOServices/SSOClientPlugin.h>

namespace QzSSOPluginCommon {

// The parts in the order the factory makes them; a plug-in lists them in a braced list, which
// makes them in that order too.
struct PluginParts {
  std::shared_ptr<Quenthal::Log::ILoggerFactory> loggerFactory;
  std::shared_ptr<Quenthal::SSOServices::ISSOClientModule> module;
  std::shared_ptr<Quenthal::SSOServices::ISSOClient> client;
  std::shared_ptr<Quenthal::SSOServices::ISSOClientUI> clientUI;
  std::shared_ptr<Quenthal::SSOServices::ISSOClientPrivate> clientPrivate;
  std::shared_ptr<Quenthal::SSOServices::ISSOServerManager> serverManager;
};

// Every request of the library reaches the same part, so all of them share the plug-in's one
// state, as its parts share one process-wide login.
std::shared_ptr<Quenthal::SSOServices::ISSOClientFactory> MakeClientFactory(PluginParts parts);

}  // namespace QzSSOPluginCommon
