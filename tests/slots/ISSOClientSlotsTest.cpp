// Plug-ins are built against fixed slots of ISSOClient: every slot the library calls, and the
// two reserved ones, must sit where the plug-in's vtable has them.
#include <QzSSOServices/ISSOClient.h>

#include <gtest/gtest.h>

#include "slots/SlotOf.h"

namespace {

using Quenthal::SSOServices::ISSOClient;
using namespace Quenthal::WebServices;

// Checks the vtable position of each operation in two tables that together cover slots 2 to 75,
// once each. The first table holds the names that are declared once, whose address can be taken
// directly; the second holds the overloaded names, where a cast has to choose the function. Every
// row carries a label, the slot that SlotOf finds and the slot expected, and a loop after the
// table compares the two numbers. A new virtual function leaves these rows intact only when it is
// declared after the one at slot 75.
TEST(ISSOClientSlotsTest, OperationsWithoutOverloadsSitAtTheirSlots) {
  // All SlotOf calls run while the array is built, before the first comparison. The reserved
  // functions have rows because they hold a place: without Reserved37, InitiateLogin(buffer) would
  // slide from 38 to 37 and everything behind it would follow.
  const struct {
    // Printed on failure, since the assertion text reads the same for every row and shows bare
    // numbers.
    const char* name;
    // Signed, because SlotOf gives -1 for a non-virtual function. An operation that lost its
    // virtual would show up here as -1, which no row expects.
    std::ptrdiff_t actual;
    // The column jumps where overloads take the slots: 5 to 8, 18 and 19, 38 to 41, 55 to 60, 65
    // and 66, and 68 to 72 are in the second table.
    std::ptrdiff_t expected;
  } rows[] = {
      {"GetConfiguration", SlotOf(&ISSOClient::GetConfiguration), 2},
      {"SetConfiguration", SlotOf(&ISSOClient::SetConfiguration), 3},
      {"GetCachePath", SlotOf(&ISSOClient::GetCachePath), 4},
      {"GetLoginStateFile", SlotOf(&ISSOClient::GetLoginStateFile), 9},
      {"GetUserName", SlotOf(&ISSOClient::GetUserName), 10},
      {"GetLoginUserName", SlotOf(&ISSOClient::GetLoginUserName), 11},
      {"GetUserId", SlotOf(&ISSOClient::GetUserId), 12},
      {"GetUserEmail", SlotOf(&ISSOClient::GetUserEmail), 13},
      {"GetUserFirstName", SlotOf(&ISSOClient::GetUserFirstName), 14},
      {"GetUserLastName", SlotOf(&ISSOClient::GetUserLastName), 15},
      {"GetUserInfo", SlotOf(&ISSOClient::GetUserInfo), 16},
      {"IsTokenAvailable", SlotOf(&ISSOClient::IsTokenAvailable), 17},
      {"IsCacheEnabled", SlotOf(&ISSOClient::IsCacheEnabled), 20},
      {"EnableCache", SlotOf(&ISSOClient::EnableCache), 21},
      {"IsCacheAvailable", SlotOf(&ISSOClient::IsCacheAvailable), 22},
      {"InvalidateCache", SlotOf(&ISSOClient::InvalidateCache), 23},
      {"GetLoginCookie", SlotOf(&ISSOClient::GetLoginCookie), 24},
      {"IsLoggedIn", SlotOf(&ISSOClient::IsLoggedIn), 25},
      {"GetTokenExpiryDate", SlotOf(&ISSOClient::GetTokenExpiryDate), 26},
      {"IsTokenExpired", SlotOf(&ISSOClient::IsTokenExpired), 27},
      {"GetLoginExpiryDate", SlotOf(&ISSOClient::GetLoginExpiryDate), 28},
      {"IsLoginExpired", SlotOf(&ISSOClient::IsLoginExpired), 29},
      {"IsLoginValid", SlotOf(&ISSOClient::IsLoginValid), 30},
      {"RefreshToken", SlotOf(&ISSOClient::RefreshToken), 31},
      {"SignRequest", SlotOf(&ISSOClient::SignRequest), 32},
      {"SignUrlForBrowser", SlotOf(&ISSOClient::SignUrlForBrowser), 33},
      {"GetServer", SlotOf(&ISSOClient::GetServer), 34},
      {"SetServer", SlotOf(&ISSOClient::SetServer), 35},
      {"GetUrl", SlotOf(&ISSOClient::GetUrl), 36},
      {"Reserved37", SlotOf(&ISSOClient::Reserved37), 37},
      {"RestoreLogin", SlotOf(&ISSOClient::RestoreLogin), 42},
      {"Logout", SlotOf(&ISSOClient::Logout), 43},
      {"AddObserver", SlotOf(&ISSOClient::AddObserver), 44},
      {"RemoveObserver", SlotOf(&ISSOClient::RemoveObserver), 45},
      {"GetProxyAuthenticationDialogText", SlotOf(&ISSOClient::GetProxyAuthenticationDialogText), 46},
      {"SetProxyAuthenticationDialogText", SlotOf(&ISSOClient::SetProxyAuthenticationDialogText), 47},
      {"HasProxyAuthentication", SlotOf(&ISSOClient::HasProxyAuthentication), 48},
      {"GetProxyAuthentication", SlotOf(&ISSOClient::GetProxyAuthentication), 49},
      {"SetProxyAuthentication", SlotOf(&ISSOClient::SetProxyAuthentication), 50},
      {"Reserved51", SlotOf(&ISSOClient::Reserved51), 51},
      {"HasProxyInfo", SlotOf(&ISSOClient::HasProxyInfo), 52},
      {"ClearProxyInfo", SlotOf(&ISSOClient::ClearProxyInfo), 53},
      {"IsOAuth2Enabled", SlotOf(&ISSOClient::IsOAuth2Enabled), 54},
      {"IsSSOEnabledForAllUsers", SlotOf(&ISSOClient::IsSSOEnabledForAllUsers), 61},
      {"GetLdapDomainKey", SlotOf(&ISSOClient::GetLdapDomainKey), 62},
      {"DispatchEvent", SlotOf(&ISSOClient::DispatchEvent), 63},
      {"HasEvent", SlotOf(&ISSOClient::HasEvent), 64},
      {"DisableOAuth2", SlotOf(&ISSOClient::DisableOAuth2), 67},
      {"InitiateLogout", SlotOf(&ISSOClient::InitiateLogout), 73},
      {"CompleteLogout", SlotOf(&ISSOClient::CompleteLogout), 74},
  };
  // EXPECT goes on after a mismatch, so the pattern of failures points to the change. One virtual
  // function added between GetUserName and GetLoginUserName makes every row from GetLoginUserName
  // on read one too high, 12 for 11 at first; two swapped declarations fail just their own two
  // rows.
  for (const auto& row : rows) EXPECT_EQ(row.expected, row.actual) << row.name;
}

// Overloads are laid out in declaration order, each at its own slot; the casts pick one each.
TEST(ISSOClientSlotsTest, EachOverloadSitsAtItsOwnSlot) {
  // Overloads of one name need not be neighbours: InitiateLogin sits at 38, 39, 40 and 65, and
  // CompleteLogin at 41 and 75. Moving the distant ones next to the others in the header would
  // shift every slot in between.
  const struct {
    // Lists the parameters in brackets because the function name alone would fit up to four rows.
    const char* name;
    // Each cast spells out the full signature, const included, as for IsOAuth2TokenExpired. If a
    // parameter, the return type or the const changes in the header, no overload matches and the
    // test stops compiling, so these rows pin signatures as well as slots.
    std::ptrdiff_t actual;
    // For five of the OAuth2 names the overload with a spec lies 12 slots after the one without:
    // 56 and 68, 57 and 69, 58 and 70, 59 and 71, 60 and 72. EnableOAuth2 breaks the pattern with
    // 55 and 66, so a slot cannot be worked out from its partner.
    std::ptrdiff_t expected;
  } rows[] = {
      {"GetServiceEntitlement(text)",
       SlotOf(static_cast<int (ISSOClient::*)(const wchar_t*)>(&ISSOClient::GetServiceEntitlement)), 5},
      {"GetServiceEntitlement(text, out)",
       SlotOf(static_cast<int (ISSOClient::*)(const wchar_t*, wchar_t*&)>(&ISSOClient::GetServiceEntitlement)), 6},
      {"GetServiceEntitlementEx(text, out)",
       SlotOf(static_cast<int (ISSOClient::*)(const wchar_t*, wchar_t*&)>(&ISSOClient::GetServiceEntitlementEx)), 7},
      {"GetServiceEntitlementEx(out)",
       SlotOf(static_cast<int (ISSOClient::*)(wchar_t*&)>(&ISSOClient::GetServiceEntitlementEx)), 8},
      {"GetAccessToken(buffer)", SlotOf(static_cast<int (ISSOClient::*)(wchar_t*, int)>(&ISSOClient::GetAccessToken)),
       18},
      {"GetAccessToken(buffer, flag)",
       SlotOf(static_cast<int (ISSOClient::*)(wchar_t*, int, bool)>(&ISSOClient::GetAccessToken)), 19},
      {"InitiateLogin(buffer)", SlotOf(static_cast<int (ISSOClient::*)(wchar_t*, int)>(&ISSOClient::InitiateLogin)),
       38},
      {"InitiateLogin(buffer, error, detail)",
       SlotOf(static_cast<int (ISSOClient::*)(wchar_t*, int, LoginError&, int&)>(&ISSOClient::InitiateLogin)), 39},
      {"InitiateLogin(request, length, buffer, error, detail)",
       SlotOf(static_cast<int (ISSOClient::*)(const wchar_t*, int, wchar_t*, int, LoginError&, int&)>(
           &ISSOClient::InitiateLogin)),
       40},
      {"InitiateLogin(request, buffer, errorEx, detail)",
       SlotOf(static_cast<int (ISSOClient::*)(const wchar_t*, wchar_t*, int, LoginErrorEx&, int&)>(
           &ISSOClient::InitiateLogin)),
       65},
      {"CompleteLogin()", SlotOf(static_cast<int (ISSOClient::*)()>(&ISSOClient::CompleteLogin)), 41},
      {"CompleteLogin(jar)", SlotOf(static_cast<int (ISSOClient::*)(const char*)>(&ISSOClient::CompleteLogin)), 75},
      {"EnableOAuth2(flag)", SlotOf(static_cast<int (ISSOClient::*)(bool)>(&ISSOClient::EnableOAuth2)), 55},
      {"EnableOAuth2(spec)", SlotOf(static_cast<int (ISSOClient::*)(const char*)>(&ISSOClient::EnableOAuth2)), 66},
      {"GetOAuth2AccessToken(buffer)",
       SlotOf(static_cast<int (ISSOClient::*)(wchar_t*, int, WebServicesCallback, bool)>(
           &ISSOClient::GetOAuth2AccessToken)),
       56},
      {"GetOAuth2AccessToken(spec)",
       SlotOf(static_cast<bool (ISSOClient::*)(const char*, char*&, WebServicesCallback, bool)>(
           &ISSOClient::GetOAuth2AccessToken)),
       68},
      {"RefreshOAuth2Token(flag)", SlotOf(static_cast<int (ISSOClient::*)(bool)>(&ISSOClient::RefreshOAuth2Token)), 57},
      {"RefreshOAuth2Token(spec, flag)",
       SlotOf(static_cast<int (ISSOClient::*)(const char*, bool)>(&ISSOClient::RefreshOAuth2Token)), 69},
      {"IsOAuth2TokenExpired()", SlotOf(static_cast<bool (ISSOClient::*)() const>(&ISSOClient::IsOAuth2TokenExpired)),
       58},
      {"IsOAuth2TokenExpired(spec)",
       SlotOf(static_cast<bool (ISSOClient::*)(const char*) const>(&ISSOClient::IsOAuth2TokenExpired)), 70},
      {"GetOAuth2TokenExpiryDate()",
       SlotOf(static_cast<int (ISSOClient::*)() const>(&ISSOClient::GetOAuth2TokenExpiryDate)), 59},
      {"GetOAuth2TokenExpiryDate(spec)",
       SlotOf(static_cast<int (ISSOClient::*)(const char*) const>(&ISSOClient::GetOAuth2TokenExpiryDate)), 71},
      {"IsOAuth2TokenAvailable()",
       SlotOf(static_cast<bool (ISSOClient::*)() const>(&ISSOClient::IsOAuth2TokenAvailable)), 60},
      {"IsOAuth2TokenAvailable(spec)",
       SlotOf(static_cast<bool (ISSOClient::*)(const char*) const>(&ISSOClient::IsOAuth2TokenAvailable)), 72},
  };
  // If the two RefreshOAuth2Token declarations changed places, their rows would read 69 for 57 and
  // 57 for 69 and all others would still pass. A caller built for the old order would then hand a
  // bool to the function that takes a pointer.
  for (const auto& row : rows) EXPECT_EQ(row.expected, row.actual) << row.name;
}

}  // namespace
