// The provider's addresses by code and by name, with the user's overrides per server.
#pragma once

#include <map>
#include <string>

#include <QzSSOServices/WebServicesTypes.h>

namespace QzSSOClient {

// The names of the addresses: "issuer", "authorization", "token", "userinfo", "end_session",
// "revocation", "account". The codes: login is "authorization", logout "end_session", account
// "account", token "token". "" for any other code.
std::string UrlName(Quenthal::WebServices::WebServicesUrlCode code);

// "production", "staging", "development"; "" for anything else, and the reverse (kServerUnknown).
std::string ServerName(Quenthal::WebServices::Server server);
Quenthal::WebServices::Server ServerFromName(const std::string& name);

// The server whose overrides apply: the one the host's configuration names (production until
// the host sets one).
Quenthal::WebServices::Server SelectedServer();
void SelectServer(Quenthal::WebServices::Server server);

// The address: the selected server's override when there is one, else the provider's as the
// server discovered it (account: provider.json's "account_url"). "" when unknown or not offered.
std::string UrlByName(const std::string& name);

// Overrides are kept in the user's settings file under "url_overrides", per server name. Set
// replaces the server's overrides; it refuses (0) an unknown server, an unknown address name or
// an address that is not http or https, and keeps the old ones. Set and Clear give 1 on success.
std::map<std::wstring, std::wstring> UrlOverrides(Quenthal::WebServices::Server server);
int SetUrlOverrides(Quenthal::WebServices::Server server, const std::map<std::wstring, std::wstring>& overrides);
int ClearUrlOverrides(Quenthal::WebServices::Server server);

}  // namespace QzSSOClient
