// The parts of the QzSSO client plug-in, each made once for the life of the module.
#pragma once

#include <memory>

#include <QzSSOServices/SSOClientPlugin.h>

namespace QzSSOClient {

std::shared_ptr<Quenthal::Log::ILoggerFactory> MakeLoggerFactory();
std::shared_ptr<Quenthal::SSOServices::ISSOClientModule> MakeClientModule();
std::shared_ptr<Quenthal::SSOServices::ISSOClient> MakeClient();
std::shared_ptr<Quenthal::SSOServices::ISSOClientUI> MakeClientUI();
std::shared_ptr<Quenthal::SSOServices::ISSOClientPrivate> MakeClientPrivate();
std::shared_ptr<Quenthal::SSOServices::ISSOServerManager> MakeServerManager();

}  // namespace QzSSOClient
