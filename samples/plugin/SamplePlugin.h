// The parts of the sample plug-in, each made once for the life of the module.
#pragma once

#include <memory>

#include <QzSSOServices/SSOClientPlugin.h>

namespace QzSSOSample {

std::shared_ptr<Quenthal::Log::ILoggerFactory> MakeLoggerFactory();
std::shared_ptr<Quenthal::SSOServices::ISSOClientModule> MakeClientModule();
std::shared_ptr<Quenthal::SSOServices::ISSOClient> MakeClient();
std::shared_ptr<Quenthal::SSOServices::ISSOClientUI> MakeClientUI();
std::shared_ptr<Quenthal::SSOServices::ISSOClientPrivate> MakeClientPrivate();
std::shared_ptr<Quenthal::SSOServices::ISSOServerManager> MakeServerManager();

// Tells the client's observers about the sign-ins and sign-outs that happened since the last call.
int DispatchPendingEvents();

}  // namespace QzSSOSample
