// The host's observers of the server's events, as the host's own thread hands the queued events
// to them.
#include <gtest/gtest.h>

#include "e2e/E2EProvider.h"
#include "e2e/E2ESession.h"

namespace {

using qzsso_e2e::DesktopSession;
using qzsso_e2e::HostRun;
using qzsso_e2e::TestProvider;

// An observer that removes itself in its callback (to be freed by the host right after) is not
// called again for the events still queued in the same dispatch: it was, with the rest of them.
TEST(EventObserverTest, AnObserverThatRemovesItselfIsNotCalledForTheRestOfTheDispatch) {
  TestProvider provider;
  DesktopSession session;
  // The host hears its own raised events; each request's answer comes after its event, so both
  // are queued before the dispatch.
  const HostRun run = session.RunHost({"one-shot-observer", "raise-event:7", "raise-event:8", "dispatch"},
                                      session.ServerArguments({"--provider-config", provider.WriteConfig()}));
  ASSERT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_EQ(run.Value("dispatched"), "2") << run.output;
  EXPECT_EQ(run.Value("one_shot_calls"), "1") << run.output;
  EXPECT_TRUE(run.Has("one_shot_event=7\n")) << run.output;
  EXPECT_FALSE(run.Has("one_shot_event=8")) << run.output;
}

}  // namespace
