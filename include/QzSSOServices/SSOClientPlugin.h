// Everything a client plug-in needs from this library, in one header: the interfaces it
// implements, the types that cross the boundary and the entry point it exports. A plug-in uses
// these declarations only; it does not link the library.
#pragma once

#include <QzSSOServices/ILogger.h>
#include <QzSSOServices/IRsaCryptor.h>
#include <QzSSOServices/ISSOClient.h>
#include <QzSSOServices/ISSOClientFactory.h>
#include <QzSSOServices/ISSOClientModule.h>
#include <QzSSOServices/ISSOClientPrivate.h>
#include <QzSSOServices/ISSOClientUI.h>
#include <QzSSOServices/ISSOServerManager.h>
#include <QzSSOServices/QzSSOServicesExport.h>
#include <QzSSOServices/WebServicesConfiguration.h>
#include <QzSSOServices/WebServicesTypes.h>

// The entry point (declared with ISSOClientFactory): define it once in the plug-in, outside any
// namespace, as
//   QZSSO_PLUGIN_EXPORT std::shared_ptr<Quenthal::SSOServices::ISSOClientFactory> GetSSOClientFactory();
// The library finds it by its symbol "_Z19GetSSOClientFactoryv" and calls it once per load, with
// its lock held; an empty result makes the load fail.
