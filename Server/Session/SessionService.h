// The signed-in session: logins, tokens per scope set with their refresh, sign-out, the store, events.
//
// All state lives on the I/O thread; provider calls run on the worker pool and report back to the
// I/O thread, so a slow provider never delays a cached answer. A refresh runs on the client's HTTP
// loop instead, without blocking, when the client has one on the I/O thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <json/value.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>

#include "Server/Oidc/OidcClient.h"
#include "Server/Session/OpOutcome.h"
#include "Server/Session/RefreshRetry.h"
#include "Server/Session/SessionKeeper.h"
#include "Server/Session/SessionRecord.h"

namespace QzSSO::Server {

class SessionService {
 public:
  using Publisher = std::function<void(const Json::Value& event)>;

  // publish is called on the I/O thread with each event. The client, pool, keeper and io must outlive this,
  // and the pool must be joined before it ends. A null client means no provider is configured:
  // every provider operation then fails with provider_unavailable and configError.
  SessionService(boost::asio::io_context& io, boost::asio::thread_pool& pool, Oidc::OidcClient* client,
                 std::string configError, SessionKeeper& keeper, std::chrono::seconds minValidity, Publisher publish);
  ~SessionService();
  SessionService(const SessionService&) = delete;
  SessionService& operator=(const SessionService&) = delete;

  // Takes the stored session when it belongs to the configured provider and client.
  void Restore();

  Json::Value Status() const;
  void Provider(OpDone done);
  // A begin for the flow and scope set of the login pending (or starting) joins it: the same
  // answer with "joined": true, so that the browser is opened once. application names the
  // program on the browser's pages.
  void LoginBegin(bool browser, const std::string& extraScope, const std::string& application, OpDone done);
  void LoginWait(const std::string& loginId, std::chrono::milliseconds timeout, OpDone done);
  void LoginCancel(const std::string& loginId, OpDone done);
  void LoginPassword(const std::string& username, const std::string& password, const std::string& extraScope,
                     OpDone done);
  void Token(const std::string& scope, std::chrono::seconds minValidity, bool forceRefresh, OpDone done);
  // minValidity as the server was started with.
  std::chrono::seconds DefaultMinValidity() const { return mMinValidity; }
  // The schedule on which refreshes that could not reach the provider are tried again; a change
  // applies from the next refresh on.
  const RefreshRetrySchedule& RetrySchedule() const { return mRetrySchedule; }
  void SetRetrySchedule(const RefreshRetrySchedule& schedule) { mRetrySchedule = schedule; }
  void Logout(OpDone done);

 private:
  struct Waiter {
    std::shared_ptr<boost::asio::steady_timer> timer;
    OpDone done;
  };
  struct PendingLogin {
    std::string id;
    std::string scopeKey;
    std::list<Waiter> waiters;
    bool browser = false;
    Json::Value begun;  // the begin answer's fields, for the begins that join
  };
  // A begin on its way through the login strand, and the begins that join it meanwhile.
  struct StartingLogin {
    bool browser = false;
    std::string scopeKey;
    std::vector<OpDone> joiners;
  };
  struct FinishedLogin {
    std::string id;
    bool succeeded = false;
    OpOutcome failure;
  };

  std::string ScopeKeyWith(const std::string& extraScope) const;
  // False, after answering done with provider_unavailable, when no provider is configured.
  bool HaveProvider(const OpDone& done) const;
  void OnLoginOutcome(const std::string& loginId, const Oidc::Result<Oidc::SignIn>& outcome);
  void FinishLogin(const Oidc::Result<Oidc::SignIn>& outcome);
  void AnswerLoginWaiters(PendingLogin& login, const OpOutcome& outcome);
  // Ends the pending login as cancelled; false when none is pending.
  bool CancelPendingLogin();
  OpOutcome SignedInOutcome() const;
  void InstallSession(const Oidc::SignIn& signIn, const std::string& scopeKey);
  void EndSession(const char* event, const char* reason);
  void StartNextRefresh();
  // attempt: 0 for the first try, then the number of the retry.
  void RunRefresh(const std::string& scopeKey, std::int32_t attempt);
  void OnRefreshed(const std::string& scopeKey, std::uint64_t generation, std::int32_t attempt,
                   const Oidc::Result<Oidc::TokenSet>& result);
  // A refresh whose session changed while it ran: tried again for the new one, or failed.
  void Requeue(const std::string& scopeKey);
  void FailRefreshWaiters(const std::string& scopeKey, const OpOutcome& outcome);
  void SaveStore(bool afterSignIn);
  void RemoveStore();

  boost::asio::io_context& mIo;
  boost::asio::thread_pool& mPool;
  // Logins run one after the other, so that a second begin cannot overtake a first.
  boost::asio::strand<boost::asio::thread_pool::executor_type> mLoginStrand;
  Oidc::OidcClient* mClient;
  std::string mConfigError;
  SessionKeeper& mKeeper;
  std::chrono::seconds mMinValidity;
  Publisher mPublish;

  std::optional<SessionRecord> mSession;
  // The last logout's revocation result ({"at", "revoked", "revocation_error"}), for status and the
  // doctor; kept for this process only, null before the first.
  Json::Value mLastSignOut;
  // Scope sets the session was found not to be granted (insufficient_scope), until the next
  // sign-in: status names them, so that a host does not count on a token for them.
  std::set<std::string> mInsufficientScopeSets;
  std::uint64_t mGeneration = 0;  // changes with every sign-in and sign-out

  std::optional<PendingLogin> mPendingLogin;
  // The latest begin on its way, which later ones join; each begin keeps its own record, so that its
  // joiners are answered even after a begin of another flow or scope set has taken this place.
  std::shared_ptr<StartingLogin> mStartingLogin;
  std::optional<FinishedLogin> mFinishedLogin;
  // An outcome that arrived before its begin call returned.
  std::optional<std::pair<std::string, Oidc::Result<Oidc::SignIn>>> mEarlyOutcome;

  // One refresh runs at a time: with rotation, each needs the refresh token the previous one
  // returned. Requests for a scope set already waiting share its refresh.
  std::map<std::string, std::vector<OpDone>> mRefreshWaiters;
  std::deque<std::string> mRefreshQueue;
  bool mRefreshRunning = false;
  RefreshRetrySchedule mRetrySchedule;
  boost::asio::steady_timer mRetryTimer;
};

}  // namespace QzSSO::Server
