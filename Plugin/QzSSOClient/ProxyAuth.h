// Proxy credentials per host and port, kept by the server for its connection to the provider.
#pragma once

#include <string>

namespace QzSSOClient {

bool HasProxyCredential(const wchar_t* host, int port);
// Both texts whole or nothing (see CopyWhole): 1 when credentials are kept and both fit, else 0.
int GetProxyCredential(const wchar_t* host, int port, wchar_t* user, int userCapacity, wchar_t* password,
                       int passwordCapacity);
// 1 when the server keeps them; a null or empty user is refused (0).
int SetProxyCredential(const wchar_t* host, int port, const wchar_t* user, const wchar_t* password);
// Any proxy credentials kept at all.
bool HasAnyProxyCredential();
// Forgets every proxy's credentials: 1 on success.
int ClearProxyCredentials();

}  // namespace QzSSOClient
