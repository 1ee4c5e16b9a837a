// Plug-ins build their private client operations against fixed slots; the library calls 3 to 35
// except the reserved ones.
#include <QzSSOServices/ISSOClientPrivate.h>

#include <gtest/gtest.h>

#include "slots/SlotOf.h"

namespace {

using Quenthal::SSOServices::ISSOClientPrivate;
using Quenthal::WebServices::Server;
using Quenthal::WebServices::WebServicesUrlCode;

// Compares the vtable slot that SlotOf reads from each member pointer with a number written out by
// hand, for every slot from 2 to 35. Separately built code finds these operations by position and
// not by name, so the order of declarations is the contract. A mismatch does not stop the test:
// one virtual function inserted just before Encrypt would fail the line for Encrypt, with 11 for
// 10, and every line after it.
TEST(ISSOClientPrivateSlotsTest, OperationsSitAtTheirSlots) {
  using GetUrlByCode = std::wstring (ISSOClientPrivate::*)(WebServicesUrlCode);
  using GetUrlByName = std::wstring (ISSOClientPrivate::*)(std::wstring);
  using GetCacheFile = std::wstring (ISSOClientPrivate::*)(std::wstring, Server);
  using GetCacheFileWithFlag = std::wstring (ISSOClientPrivate::*)(std::wstring, Server, bool);

  EXPECT_EQ(2, SlotOf(&ISSOClientPrivate::Reserved2));
  // GetUrl names two functions, so a cast has to pick one. It also pins the signature: another
  // parameter or return type would stop the test compiling.
  EXPECT_EQ(3, SlotOf(static_cast<GetUrlByCode>(&ISSOClientPrivate::GetUrl)));
  EXPECT_EQ(4, SlotOf(static_cast<GetUrlByName>(&ISSOClientPrivate::GetUrl)));
  EXPECT_EQ(5, SlotOf(&ISSOClientPrivate::GetUrlOverrides));
  EXPECT_EQ(6, SlotOf(&ISSOClientPrivate::SetUrlOverrides));
  EXPECT_EQ(7, SlotOf(&ISSOClientPrivate::ClearUrlOverrides));
  EXPECT_EQ(8, SlotOf(&ISSOClientPrivate::ServerToServerName));
  EXPECT_EQ(9, SlotOf(&ISSOClientPrivate::ServerNameToServer));
  EXPECT_EQ(10, SlotOf(&ISSOClientPrivate::Encrypt));
  EXPECT_EQ(11, SlotOf(&ISSOClientPrivate::GetCurrentConfigurationConsumerKey));
  EXPECT_EQ(12, SlotOf(&ISSOClientPrivate::GetSettingsPath));
  EXPECT_EQ(13, SlotOf(&ISSOClientPrivate::GetLoginStateFile));
  // Three reserved entries in a row hold 14 to 16. Dropping one would pull every later operation
  // down, RestoreLogin for instance from 21 to 20.
  EXPECT_EQ(14, SlotOf(&ISSOClientPrivate::Reserved14));
  EXPECT_EQ(15, SlotOf(&ISSOClientPrivate::Reserved15));
  EXPECT_EQ(16, SlotOf(&ISSOClientPrivate::Reserved16));
  EXPECT_EQ(17, SlotOf(&ISSOClientPrivate::GetActiveOAuth2TokenRefreshRetrySchedule));
  EXPECT_EQ(18, SlotOf(&ISSOClientPrivate::SetOAuth2TokenRefreshRetrySchedule));
  // These two overloads differ only in the trailing bool; if their declarations changed places,
  // these two lines alone would fail.
  EXPECT_EQ(19, SlotOf(static_cast<GetCacheFile>(&ISSOClientPrivate::GetLoginStateCacheFile)));
  EXPECT_EQ(20, SlotOf(static_cast<GetCacheFileWithFlag>(&ISSOClientPrivate::GetLoginStateCacheFile)));
  EXPECT_EQ(21, SlotOf(&ISSOClientPrivate::RestoreLogin));
  EXPECT_EQ(22, SlotOf(&ISSOClientPrivate::RaiseEvent));
  EXPECT_EQ(23, SlotOf(&ISSOClientPrivate::ToJsonString));
  EXPECT_EQ(24, SlotOf(&ISSOClientPrivate::FromJsonString));
  EXPECT_EQ(25, SlotOf(&ISSOClientPrivate::Equals));
  EXPECT_EQ(26, SlotOf(&ISSOClientPrivate::LockLoginStateFile));
  EXPECT_EQ(27, SlotOf(&ISSOClientPrivate::UnlockLoginStateFile));
  EXPECT_EQ(28, SlotOf(&ISSOClientPrivate::Ping));
  EXPECT_EQ(29, SlotOf(&ISSOClientPrivate::Reserved29));
  EXPECT_EQ(30, SlotOf(&ISSOClientPrivate::ClearEventQueue));
  EXPECT_EQ(31, SlotOf(&ISSOClientPrivate::FreezeSSOServerProcess));
  EXPECT_EQ(32, SlotOf(&ISSOClientPrivate::GetKillFrozenServerTimeout));
  EXPECT_EQ(33, SlotOf(&ISSOClientPrivate::SetKillFrozenServerTimeout));
  EXPECT_EQ(34, SlotOf(&ISSOClientPrivate::GetLoginInfo));
  EXPECT_EQ(35, SlotOf(&ISSOClientPrivate::GetSessionState));
}

}  // namespace
