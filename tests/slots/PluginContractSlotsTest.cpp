// A plug-in built on its own sees the factory, logger, client module and server manager at fixed
// slots; every operation the library calls on them is pinned here. The destructor is declared
// first and takes slots 0 and 1, which is why each table starts at 2.
#include <QzSSOServices/SSOClientPlugin.h>

#include <gtest/gtest.h>

#include "slots/SlotOf.h"

namespace {

using Quenthal::Log::ILogger;
using Quenthal::Log::ILoggerFactory;
using Quenthal::SSOServices::ISSOClientFactory;
using Quenthal::SSOServices::ISSOClientModule;
using Quenthal::SSOServices::ISSOServerManager;

// Checks the interfaces that a plug-in and the library share, each with its own slot numbering.
// The factory's table has no gaps, while the logger, client module and server manager tables leave
// some slots without a line, so a number there cannot be found by counting lines. Names with
// overloads are cast to one signature before SlotOf reads their position.
TEST(PluginContractSlotsTest, FactoryOperationsSitAtTheirSlots) {
  EXPECT_EQ(2, SlotOf(&ISSOClientFactory::GetLoggerFactory));
  EXPECT_EQ(3, SlotOf(&ISSOClientFactory::GetSSOClientModule));
  EXPECT_EQ(4, SlotOf(&ISSOClientFactory::GetSSOClient));
  EXPECT_EQ(5, SlotOf(&ISSOClientFactory::GetSSOClientUI));
  EXPECT_EQ(6, SlotOf(&ISSOClientFactory::GetSSOClientPrivate));
  EXPECT_EQ(7, SlotOf(&ISSOClientFactory::GetSSOServerManager));
}

// Two interfaces are checked here, and both start at 2 because each vtable is numbered on its own.
// Reserved2 and Reserved10 mark the ends of the run before Log: if an entry between them went
// away, Reserved10 would read 9 and Log 10.
TEST(PluginContractSlotsTest, LoggerOperationsSitAtTheirSlots) {
  EXPECT_EQ(2, SlotOf(&ILoggerFactory::GetLogger));
  EXPECT_EQ(2, SlotOf(&ILogger::Reserved2));
  EXPECT_EQ(10, SlotOf(&ILogger::Reserved10));
  EXPECT_EQ(11, SlotOf(&ILogger::Log));
}

// Initialize has its (bool, int) form at 2 and its text form at 19; InitializeUI has them at 5 and
// 20. A change inside a gap still shows: an entry removed between 15 and 19 would bring the text
// forms down to 18 and 19.
TEST(PluginContractSlotsTest, ClientModuleOperationsSitAtTheirSlots) {
  EXPECT_EQ(2, SlotOf(static_cast<int (ISSOClientModule::*)(bool, int)>(&ISSOClientModule::Initialize)));
  EXPECT_EQ(4, SlotOf(&ISSOClientModule::Uninitialize));
  EXPECT_EQ(5, SlotOf(static_cast<int (ISSOClientModule::*)(bool, int)>(&ISSOClientModule::InitializeUI)));
  EXPECT_EQ(7, SlotOf(&ISSOClientModule::UninitializeUI));
  EXPECT_EQ(10, SlotOf(&ISSOClientModule::GetRsaCryptor));
  EXPECT_EQ(11, SlotOf(&ISSOClientModule::SetRsaCryptor));
  EXPECT_EQ(12, SlotOf(&ISSOClientModule::GetSupportFileSearchPaths));
  EXPECT_EQ(13, SlotOf(&ISSOClientModule::SetSupportFileSearchPaths));
  EXPECT_EQ(14, SlotOf(&ISSOClientModule::GetProductName));
  EXPECT_EQ(15, SlotOf(&ISSOClientModule::SetProductName));
  EXPECT_EQ(19, SlotOf(static_cast<int (ISSOClientModule::*)(const char*)>(&ISSOClientModule::Initialize)));
  EXPECT_EQ(20, SlotOf(static_cast<int (ISSOClientModule::*)(const char*)>(&ISSOClientModule::InitializeUI)));
}

// Slots 2 and 6 have no line of their own, yet 3 and 7 come out right only while both are filled.
TEST(PluginContractSlotsTest, ServerManagerOperationsSitAtTheirSlots) {
  using StartWithTimeout = bool (ISSOServerManager::*)(std::int64_t, std::int64_t&);
  using StartWithArguments = bool (ISSOServerManager::*)(const std::vector<std::string>&, std::int64_t, std::int64_t&);
  EXPECT_EQ(3, SlotOf(&ISSOServerManager::SetSSOServerAppFiles));
  EXPECT_EQ(4, SlotOf(&ISSOServerManager::GetSSOServerAppFile));
  EXPECT_EQ(5, SlotOf(&ISSOServerManager::GetSSOServerAppExeFile));
  EXPECT_EQ(7, SlotOf(&ISSOServerManager::SetSSOServerName));
  EXPECT_EQ(8, SlotOf(&ISSOServerManager::GetSSOServerName));
  EXPECT_EQ(9, SlotOf(&ISSOServerManager::SetSSOEventServerName));
  EXPECT_EQ(10, SlotOf(&ISSOServerManager::GetSSOEventServerName));
  // Both overloads return bool and end in the same two parameters; the leading argument list in
  // the second alias is what tells slot 12 from slot 11.
  EXPECT_EQ(11, SlotOf(static_cast<StartWithTimeout>(&ISSOServerManager::StartSSOServerProcess)));
  EXPECT_EQ(12, SlotOf(static_cast<StartWithArguments>(&ISSOServerManager::StartSSOServerProcess)));
  EXPECT_EQ(13, SlotOf(&ISSOServerManager::GetSSOServerProcessArguments));
  EXPECT_EQ(14, SlotOf(&ISSOServerManager::SetSSOServerProcessArguments));
  EXPECT_EQ(15, SlotOf(&ISSOServerManager::IsSSOServerProcessRunning));
  EXPECT_EQ(16, SlotOf(&ISSOServerManager::IsSSOServerProcessReady));
  EXPECT_EQ(17, SlotOf(&ISSOServerManager::QuitSSOServerProcess));
  EXPECT_EQ(18, SlotOf(&ISSOServerManager::QuitAllSSOServerProcesses));
}

}  // namespace
