// Everything a host application uses: include this one header to reach the whole public API.
// The plug-in interfaces (ISSOClient*, ISSOServerManager, ILogger) are for plug-in authors and
// are included on their own.
#pragma once

#include <QzSSOServices/QzSSOServicesExport.h>
#include <QzSSOServices/WebServicesTypes.h>

#include <QzSSOServices/IRsaCryptor.h>
#include <QzSSOServices/NetworkCookie.h>
#include <QzSSOServices/OAuth2Token.h>
#include <QzSSOServices/SSOServicesPrivate.h>
#include <QzSSOServices/WebServicesConfiguration.h>

#include <QzSSOServices/SSOClientPrivate.h>
#include <QzSSOServices/SSOServerManager.h>
#include <QzSSOServices/SSOServicesDiagnostics.h>
#include <QzSSOServices/WebServicesManager.h>
#include <QzSSOServices/WebServicesManagerImp.h>
#include <QzSSOServices/WebServicesUIManager.h>
