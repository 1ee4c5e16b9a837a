// The process-wide client manager: one instance until Uninitialize, then a fresh one.
#include <memory>

#include <gtest/gtest.h>

#include "WebServicesCore/QzSSOServices/ClientManager/SSOClientManager.h"

namespace {

TEST(ManagerInstanceTest, OneInstanceUntilUninitializeThenAFreshOneThatStartsUnloaded) {
  const std::shared_ptr<SSOClientManager> first = SSOClientManager::GetInstance();
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(first, SSOClientManager::GetInstance());
  EXPECT_EQ(NotLoaded, first->mPluginLoadState);
  EXPECT_EQ(nullptr, first->mModuleHandle);
  EXPECT_EQ("14.101.1.1801", first->mVersion.ToString());

  std::weak_ptr<SSOClientManager> watch = first;
  EXPECT_TRUE(SSOClientManager::Uninitialize());
  EXPECT_FALSE(watch.expired()) << "a caller's copy keeps the old manager";

  const std::shared_ptr<SSOClientManager> second = SSOClientManager::GetInstance();
  EXPECT_NE(first, second);
  EXPECT_EQ(NotLoaded, second->mPluginLoadState);
  SSOClientManager::Uninitialize();
}

TEST(ManagerInstanceTest, UninitializeDestroysTheManagerWhenNobodyElseHoldsIt) {
  std::weak_ptr<SSOClientManager> watch = SSOClientManager::GetInstance();
  EXPECT_TRUE(SSOClientManager::Uninitialize());
  EXPECT_TRUE(watch.expired());
  EXPECT_TRUE(SSOClientManager::Uninitialize()) << "without a manager it is still true";
}

}  // namespace
