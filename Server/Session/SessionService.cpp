// Session state machine on the I/O thread, with provider calls on the worker pool.
#include "Server/Session/SessionService.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include <boost/asio/post.hpp>

#include "Protocol/Messages.h"
#include "Protocol/ProtocolNames.h"
#include "Protocol/ScopeSet.h"
#include "Server/Support/ServerLog.h"

namespace QzSSO::Server {
namespace {

namespace Error = Protocol::Error;

constexpr char kNotSignedIn[] = "No user is signed in.";
// Replaced, cancelled and unknown logins share the code Error::kUnknownLogin, so these texts are
// what tells a caller which of the three happened.
constexpr char kUnknownLogin[] = "No login with this id is pending.";
constexpr char kLoginCancelled[] = "The login was cancelled.";
constexpr char kLoginReplaced[] = "The login was replaced by a newer one.";
constexpr char kLoginStillPending[] = "The login is still pending.";
constexpr char kNoRefreshToken[] = "The session holds no refresh token; sign in again.";
constexpr char kInsufficientScope[] =
    "The session does not hold these scopes; a sign-in that asks for them can get them.";

// Scopes that shape the sign-in rather than the access token. Providers rename them or leave them
// out of a token answer's "scope" (Google answers "email" as ".../userinfo.email", Entra ID leaves
// out "offline_access"), so they are never held against a token.
constexpr const char* kIdentityScopes[] = {"openid", "offline_access", "profile", "email", "address", "phone"};

// Wall-clock seconds since the epoch, the scale on which loginTime and expiresAt are compared.
// Both can come back from the store after a restart, which a steady clock reading would not
// survive.
std::int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Goes through the parsed set, so a scope named twice in the text is passed to the client once.
std::vector<std::string> ScopeList(const std::string& scopeKey) {
  const Protocol::ScopeSet scopes = Protocol::ParseScope(scopeKey);
  return std::vector<std::string>(scopes.begin(), scopes.end());
}

OpOutcome FromError(const Oidc::Error& error) { return OpOutcome::Failure(error.code, error.message); }

// The scopes of the set scopeKey that the granted scope text does not cover.
std::vector<std::string> MissingScopes(const std::string& scopeKey, const std::string& granted) {
  // Both sides are compared as parsed sets, so neither the order nor the repetition of scopes in
  // the provider's text matters. Asked "api.read api.write openid" and granted "api.read", the
  // result is just "api.write": "openid" is skipped as an identity scope. An empty grant makes
  // every non-identity scope missing.
  const Protocol::ScopeSet grantedSet = Protocol::ParseScope(granted);
  std::vector<std::string> missing;
  for (const std::string& scope : Protocol::ParseScope(scopeKey)) {
    const bool identity =
        std::find(std::begin(kIdentityScopes), std::end(kIdentityScopes), scope) != std::end(kIdentityScopes);
    if (!identity && grantedSet.count(scope) == 0) missing.push_back(scope);
  }
  return missing;
}

// The failure carries the missing scopes as a list in missing_scopes, so that a caller can ask for
// exactly those in a new sign-in without parsing the message.
OpOutcome InsufficientScope(const std::vector<std::string>& missing) {
  OpOutcome outcome = OpOutcome::Failure(Error::kInsufficientScope, kInsufficientScope);
  Json::Value list(Json::arrayValue);
  for (const std::string& scope : missing) {
    list.append(scope);
  }
  outcome.fields["missing_scopes"] = list;
  return outcome;
}

// The set a token is held for: the one asked for when its grant covers it, else the granted one.
std::string HeldScopeKey(const std::string& scopeKey, const std::string& granted) {
  // Asked "api.read openid" and granted "api.read", nothing counts as missing and the key stays as
  // asked, so the next request for that set finds the token. Asked "api.read api.write" with the
  // same grant, the key becomes "api.read", and a request for the wider set does not find it.
  return MissingScopes(scopeKey, granted).empty() ? scopeKey : Protocol::CanonicalScope(granted);
}

Json::Value TokenFields(const HeldToken& token) {
  Json::Value fields(Json::objectValue);
  fields["access_token"] = token.accessToken;
  fields["token_type"] = token.tokenType;
  fields["expires_at"] = Json::Int64(token.expiresAt);
  fields["scope"] = token.grantedScope;
  return fields;
}

// Fills what a provider may leave out: an empty type becomes "Bearer", and an empty granted scope
// means the scopes asked for, as OAuth defines an omitted "scope". An expiresAt of 0 passes
// through unchanged and later reads as "lifetime unknown".
HeldToken HeldFrom(const Oidc::TokenSet& tokens, const std::string& scopeKey) {
  return HeldToken{tokens.accessToken, tokens.tokenType.empty() ? std::string("Bearer") : tokens.tokenType,
                   tokens.grantedScope.empty() ? scopeKey : tokens.grantedScope, tokens.expiresAt};
}

}  // namespace

SessionService::SessionService(boost::asio::io_context& io, boost::asio::thread_pool& pool, Oidc::OidcClient* client,
                               std::string configError, SessionKeeper& keeper, std::chrono::seconds minValidity,
                               Publisher publish)
    : mIo(io),
      mPool(pool),
      mLoginStrand(boost::asio::make_strand(pool.get_executor())),
      mClient(client),
      mConfigError(std::move(configError)),
      mKeeper(keeper),
      mMinValidity(minValidity),
      mPublish(std::move(publish)),
      mRetryTimer(io) {
  if (mClient == nullptr) {
    return;
  }
  // The observer only copies the outcome and posts it, because the login state it ends in may be
  // touched on the I/O thread alone. Being posted, it can run before or after the completion of
  // the begin call it belongs to; OnLoginOutcome handles both orders.
  mClient->SetLoginObserver([this](const std::string& loginId, const Oidc::Result<Oidc::SignIn>& outcome) {
    boost::asio::post(mIo, [this, loginId, outcome] { OnLoginOutcome(loginId, outcome); });
  });
}

SessionService::~SessionService() {
  if (mClient != nullptr) {
    // The observer captures this, so it has to be detached before the members go.
    mClient->SetLoginObserver(nullptr);
  }
}

// Takes done by reference and calls it only when returning false. A caller that gets true still
// owns an unused callback and may move it on; one that gets false must return without calling it
// again.
bool SessionService::HaveProvider(const OpDone& done) const {
  if (mClient != nullptr) {
    return true;
  }
  done(OpOutcome::Failure(Error::kProviderUnavailable, mConfigError));
  return false;
}

void SessionService::Restore() {
  if (mClient == nullptr) {
    return;  // without a configuration nobody can tell whose session the store holds
  }
  std::optional<SessionRecord> record = mKeeper.Restore();
  if (!record) {
    return;
  }
  const Oidc::ProviderConfig& config = mClient->Config();
  // Both must match: a refresh token is bound to the client it was issued to, so a record for
  // another issuer or client could not be refreshed here. The record is also removed from the
  // store, so the next start does not meet it again.
  if (record->issuer != config.issuer || record->clientId != config.clientId) {
    LogLine("The stored session belongs to another provider or client; it is discarded.");
    RemoveStore();
    return;
  }
  // Held tokens are taken over without a look at their expiry; Token checks that on each request
  // and refreshes when needed. No signed-in event is published for a restored session.
  mSession = std::move(record);
  ++mGeneration;
  LogLine("Restored the session.");
}

// Union of the extra scopes and the configured ones, as set text. Two begins whose extras differ
// only in order, or repeat a configured scope, therefore get the same key and can join. Without a
// client only the extras remain.
std::string SessionService::ScopeKeyWith(const std::string& extraScope) const {
  Protocol::ScopeSet scopes = Protocol::ParseScope(extraScope);
  if (mClient != nullptr) {
    scopes.insert(mClient->Config().scopes.begin(), mClient->Config().scopes.end());
  }
  return Protocol::ScopeText(scopes);
}

// Shows each held token by scope set and expiry only, never its value. Signed out, the session
// fields are still present with empty values (login_time 0, empty claims and tokens), so a reader
// need not test for them; last_sign_out alone is left out until a logout has recorded one.
Json::Value SessionService::Status() const {
  Json::Value fields(Json::objectValue);
  fields["signed_in"] = mSession.has_value();
  fields["login_time"] = Json::Int64(mSession ? mSession->loginTime : 0);
  fields["claims"] = mSession ? mSession->claims : Json::Value(Json::objectValue);
  Json::Value tokens(Json::arrayValue);
  if (mSession) {
    for (const auto& [scope, token] : mSession->tokens) {
      Json::Value entry(Json::objectValue);
      entry["scope"] = scope;
      entry["expires_at"] = Json::Int64(token.expiresAt);
      tokens.append(entry);
    }
  }
  fields["tokens"] = tokens;
  fields["refresh_possible"] = mSession.has_value() && !mSession->refreshToken.empty();
  fields["login_pending"] = mPendingLogin.has_value();
  const StoreState store = mKeeper.State();
  fields[Protocol::Status::kStore] = StoreKindName(store.kind);
  fields[Protocol::Status::kStoreReason] = store.reason;
  if (!mLastSignOut.isNull()) {
    fields["last_sign_out"] = mLastSignOut;
  }
  Json::Value insufficient(Json::arrayValue);
  for (const std::string& scopeKey : mInsufficientScopeSets) {
    insufficient.append(scopeKey);
  }
  fields["insufficient_scopes"] = insufficient;
  return fields;
}

OpOutcome SessionService::SignedInOutcome() const { return OpOutcome::Success(Status()); }

void SessionService::Provider(OpDone done) {
  if (!HaveProvider(done)) {
    return;
  }
  // Describe runs on the pool to keep the I/O thread free, and the answer is posted back because
  // callbacks are called there. The lambda is mutable so that done can be moved on into the inner
  // one.
  boost::asio::post(mPool, [this, done = std::move(done)]() mutable {
    const Oidc::ProviderInfo info = mClient->Describe();
    Json::Value fields(Json::objectValue);
    fields["issuer"] = info.issuer;
    fields["config_file"] = info.configFile;
    fields["discovered"] = info.discovered;
    Json::Value flows(Json::arrayValue);
    for (const std::string& flow : info.flows) {
      flows.append(flow);
    }
    fields["flows"] = flows;
    fields["revocation"] = info.revocation;
    fields["end_session"] = info.endSession;
    if (!info.discoveryError.empty()) {
      fields["discovery_error"] = info.discoveryError;
    }
    boost::asio::post(mIo, [done = std::move(done), fields]() { done(OpOutcome::Success(fields)); });
  });
}

void SessionService::LoginBegin(bool browser, const std::string& extraScope, const std::string& application,
                                OpDone done) {
  if (!HaveProvider(done)) {
    return;
  }
  const std::string scopeKey = ScopeKeyWith(extraScope);
  // Flow and scope set must both match. A device begin never joins a browser login, since its
  // caller needs a user code and not an address to open.
  if (mPendingLogin && mPendingLogin->browser == browser && mPendingLogin->scopeKey == scopeKey) {
    OpOutcome joined = OpOutcome::Success(mPendingLogin->begun);
    joined.fields["joined"] = true;
    done(joined);
    return;
  }
  if (mStartingLogin && mStartingLogin->browser == browser && mStartingLogin->scopeKey == scopeKey) {
    // The login has no id yet, so the joiner cannot be answered now; the completion below answers
    // it together with the first caller.
    mStartingLogin->joiners.push_back(std::move(done));
    return;
  }
  const auto starting = std::make_shared<StartingLogin>(StartingLogin{browser, scopeKey, {}});
  mStartingLogin = starting;
  const std::vector<std::string> extras = ScopeList(Protocol::CanonicalScope(extraScope));
  // The strand runs begins, cancels and password logins in the order they were posted, one at a
  // time, on pool threads. That lets the client calls block without holding up the I/O thread.
  boost::asio::post(mLoginStrand, [this, starting, extras, application, done = std::move(done)]() mutable {
    OpOutcome outcome;
    std::string loginId;
    if (starting->browser) {
      Oidc::Result<Oidc::BrowserLogin> login = mClient->BeginBrowserLogin(extras, application);
      if (login) {
        loginId = login.Value().loginId;
        outcome.fields["login_id"] = loginId;
        outcome.fields["authorization_url"] = login.Value().authorizationUrl;
        outcome.fields["start_url"] = login.Value().startUrl;
        outcome.fields["expires_in"] = Json::Int64(login.Value().expiresIn);
      } else {
        outcome = FromError(login.Err());
      }
    } else {
      Oidc::Result<Oidc::DeviceLogin> login = mClient->BeginDeviceLogin(extras);
      if (login) {
        const Oidc::DeviceLogin& device = login.Value();
        loginId = device.loginId;
        outcome.fields["login_id"] = loginId;
        outcome.fields["user_code"] = device.userCode;
        outcome.fields["verification_uri"] = device.verificationUri;
        if (!device.verificationUriComplete.empty()) {
          outcome.fields["verification_uri_complete"] = device.verificationUriComplete;
        }
        outcome.fields["interval"] = Json::Int64(device.interval);
        outcome.fields["expires_in"] = Json::Int64(device.expiresIn);
      } else {
        outcome = FromError(login.Err());
      }
    }
    boost::asio::post(mIo, [this, starting, loginId, outcome, done = std::move(done)]() {
      // Joiners are taken only here, on the I/O thread, so those added while the provider call ran
      // are included.
      std::vector<OpDone> joiners = std::move(starting->joiners);
      // Clears the slot only if it is still this begin's. If a browser begin is followed by a
      // device begin before the first returns, the slot already holds the device one, and clearing
      // it would stop later device begins from joining.
      if (mStartingLogin == starting) {
        mStartingLogin.reset();
      }
      if (outcome.Ok()) {
        // The client has cancelled the previous login; its waiters learn it here.
        if (mPendingLogin) {
          AnswerLoginWaiters(*mPendingLogin, OpOutcome::Failure(Error::kUnknownLogin, kLoginReplaced));
        }
        mPendingLogin = PendingLogin{loginId, starting->scopeKey, {}, starting->browser, outcome.fields};
        // Only the latest login is remembered: a wait for an older finished id gets unknown_login
        // from here on. The reset must come before the early outcome is handled, since FinishLogin
        // sets this member anew.
        mFinishedLogin.reset();
        // The login may have ended before this completion ran. It is finished now, after
        // mPendingLogin is set, because FinishLogin works on that member. The begin answer goes
        // out afterwards, so a wait that follows it finds the finished login.
        if (mEarlyOutcome && mEarlyOutcome->first == loginId) {
          const Oidc::Result<Oidc::SignIn> early = std::move(mEarlyOutcome->second);
          mEarlyOutcome.reset();
          FinishLogin(early);
        }
      }
      // The first caller is answered without "joined", the others with it, so that only one of
      // them opens the browser. A failed begin gives all of them the same error.
      done(outcome);
      OpOutcome joined = outcome;
      if (joined.Ok()) {
        joined.fields["joined"] = true;
      }
      for (OpDone& joiner : joiners) {
        joiner(joined);
      }
    });
  });
}

void SessionService::OnLoginOutcome(const std::string& loginId, const Oidc::Result<Oidc::SignIn>& outcome) {
  if (mPendingLogin && mPendingLogin->id == loginId) {
    FinishLogin(outcome);
  } else {
    // Kept until the begin completion with the same id picks it up. There is room for one: a later
    // unmatched outcome replaces it.
    mEarlyOutcome.emplace(loginId, outcome);
  }
}

// Needs a pending login; both callers make sure of it. The login is moved out and the member
// cleared first, so that the event published by InstallSession and the status given to waiters
// already show no login pending.
void SessionService::FinishLogin(const Oidc::Result<Oidc::SignIn>& outcome) {
  PendingLogin login = std::move(*mPendingLogin);
  mPendingLogin.reset();
  FinishedLogin finished;
  finished.id = login.id;
  finished.succeeded = outcome.Ok();
  if (outcome) {
    InstallSession(outcome.Value(), login.scopeKey);
  } else {
    finished.failure = FromError(outcome.Err());
    LogLine("The login failed: " + outcome.Err().code + ": " + outcome.Err().message);
  }
  // Recorded before the waiters are answered, so a callback that waits for the same id again gets
  // the result instead of unknown_login.
  mFinishedLogin = finished;
  AnswerLoginWaiters(login, outcome ? SignedInOutcome() : finished.failure);
}

void SessionService::AnswerLoginWaiters(PendingLogin& login, const OpOutcome& outcome) {
  // The list is moved to a local before any callback runs, because a callback may call back into
  // the service. Moving a std::list keeps its iterators valid, including those the timer handlers
  // hold.
  std::list<Waiter> waiters = std::move(login.waiters);
  login.waiters.clear();
  for (Waiter& waiter : waiters) {
    // Cancelling does not recall a timer that has already fired and whose handler is queued. That
    // handler arrives without an error and is stopped by its check of the pending login's id,
    // which is why callers take the login out of mPendingLogin first.
    waiter.timer->cancel();
    waiter.done(outcome);
  }
}

void SessionService::LoginWait(const std::string& loginId, std::chrono::milliseconds timeout, OpDone done) {
  if (mPendingLogin && mPendingLogin->id == loginId) {
    auto timer = std::make_shared<boost::asio::steady_timer>(mIo, timeout);
    // The handler keeps the iterator to remove just this waiter on timeout. That works because
    // list iterators survive insertions and removals of other waiters; a vector would break it.
    auto position = mPendingLogin->waiters.insert(mPendingLogin->waiters.end(), Waiter{timer, std::move(done)});
    timer->async_wait([this, loginId, position](const boost::system::error_code& error) {
      // A cancelled timer means the waiter was answered and removed already.
      if (error || !mPendingLogin || mPendingLogin->id != loginId) {
        return;
      }
      // The callback is moved out before the erase destroys the waiter, and called last so that it
      // sees the list without itself. The login itself stays pending, and the caller may wait
      // again.
      OpDone waiterDone = std::move(position->done);
      mPendingLogin->waiters.erase(position);
      waiterDone(OpOutcome::Failure(Error::kTimeout, kLoginStillPending));
    });
    return;
  }
  if (mFinishedLogin && mFinishedLogin->id == loginId) {
    // A success is answered from the present session, not from a stored copy. If the user has
    // signed out since that login, the answer is not_signed_in.
    if (!mFinishedLogin->succeeded) {
      done(mFinishedLogin->failure);
    } else if (mSession) {
      done(SignedInOutcome());
    } else {
      done(OpOutcome::Failure(Error::kNotSignedIn, kNotSignedIn));
    }
    return;
  }
  done(OpOutcome::Failure(Error::kUnknownLogin, kUnknownLogin));
}

void SessionService::LoginCancel(const std::string& loginId, OpDone done) {
  if (!mPendingLogin || mPendingLogin->id != loginId) {
    done(OpOutcome::Failure(Error::kUnknownLogin, kUnknownLogin));
    return;
  }
  CancelPendingLogin();
  done(OpOutcome::Success());
}

// Waiters are answered at once, while the client's own cancel queues on the login strand behind
// any begin already there. No finished record is written, so a later wait for this id gets
// unknown_login.
bool SessionService::CancelPendingLogin() {
  if (!mPendingLogin) {
    return false;
  }
  PendingLogin login = std::move(*mPendingLogin);
  mPendingLogin.reset();
  AnswerLoginWaiters(login, OpOutcome::Failure(Error::kUnknownLogin, kLoginCancelled));
  if (mClient != nullptr) {
    boost::asio::post(mLoginStrand, [this, loginId = login.id] { mClient->CancelLogin(loginId); });
  }
  return true;
}

void SessionService::LoginPassword(const std::string& username, const std::string& password,
                                   const std::string& extraScope, OpDone done) {
  if (!HaveProvider(done)) {
    return;
  }
  const std::string scopeKey = ScopeKeyWith(extraScope);
  const std::vector<std::string> extras = ScopeList(Protocol::CanonicalScope(extraScope));
  // A password login has no id, pending state or waiters: its result goes straight to
  // InstallSession or to done. On failure an existing session is left as it was.
  boost::asio::post(mLoginStrand, [this, username, password, extras, scopeKey, done = std::move(done)]() mutable {
    Oidc::Result<Oidc::SignIn> signIn = mClient->PasswordLogin(username, password, extras);
    boost::asio::post(mIo, [this, signIn = std::move(signIn), scopeKey, done = std::move(done)]() {
      if (!signIn) {
        LogLine("The password login failed: " + signIn.Err().code + ": " + signIn.Err().message);
        done(FromError(signIn.Err()));
        return;
      }
      InstallSession(signIn.Value(), scopeKey);
      done(SignedInOutcome());
    });
  });
}

// Replaces the whole session, so tokens held for other scope sets of the previous one are dropped.
// Must run on the I/O thread with a client present, since issuer and client id come from its
// configuration; Restore compares them later.
void SessionService::InstallSession(const Oidc::SignIn& signIn, const std::string& scopeKey) {
  SessionRecord record;
  record.issuer = mClient->Config().issuer;
  record.clientId = mClient->Config().clientId;
  record.refreshToken = signIn.tokens.refreshToken;
  record.idToken = signIn.tokens.idToken;
  // Keeps claims an object in all cases, since the lookups by name below require one.
  record.claims = signIn.claims.isObject() ? signIn.claims : Json::Value(Json::objectValue);
  record.loginTime = NowSeconds();
  record.tokens[HeldScopeKey(scopeKey, signIn.tokens.grantedScope)] = HeldFrom(signIn.tokens, scopeKey);
  mSession = std::move(record);
  mInsufficientScopeSets.clear();
  // Marks any refresh still running as belonging to the previous session; OnRefreshed and the
  // retry timer compare this number and discard its result.
  ++mGeneration;
  SaveStore(true);
  Json::Value event = Protocol::MakeEvent(Protocol::Event::kSignedIn);
  event["subject"] = mSession->claims["sub"].isString() ? mSession->claims["sub"].asString() : std::string();
  event["name"] = DisplayNameOf(mSession->claims);
  LogLine("Signed in.");
  // Published last, when session, generation and store request are all in place, so a subscriber
  // that asks for the status sees the new session.
  mPublish(event);
}

// Answers no refresh waiters itself. After a logout, those of a running refresh are failed when
// its outdated result or retry timer reaches Requeue; after a refused token, OnRefreshed fails
// them directly.
void SessionService::EndSession(const char* eventName, const char* reason) {
  mSession.reset();
  mInsufficientScopeSets.clear();
  ++mGeneration;
  RemoveStore();
  Json::Value event = Protocol::MakeEvent(eventName);
  event["reason"] = reason;
  mPublish(event);
}

void SessionService::Token(const std::string& scope, std::chrono::seconds minValidity, bool forceRefresh, OpDone done) {
  if (!mSession) {
    done(OpOutcome::Failure(Error::kNotSignedIn, kNotSignedIn));
    return;
  }
  // An explicit scope names the whole set; only an empty one means the configured defaults.
  const std::string requested = Protocol::CanonicalScope(scope);
  const std::string scopeKey = requested.empty() ? ScopeKeyWith(std::string()) : requested;
  const auto held = mSession->tokens.find(scopeKey);
  if (held != mSession->tokens.end() && !forceRefresh) {
    const HeldToken& token = held->second;
    // A token without a known lifetime is used until a caller asks for a fresh one.
    if (token.expiresAt == 0 || token.expiresAt - NowSeconds() >= minValidity.count()) {
      done(OpOutcome::Success(TokenFields(token)));
      return;
    }
  }
  // A scope set has an entry here from its first request until it is answered, whether queued or
  // running. Only the request that creates the entry queues a refresh; later ones, forced or not,
  // just add their callback and share the result.
  auto [waiters, inserted] = mRefreshWaiters.try_emplace(scopeKey);
  waiters->second.push_back(std::move(done));
  if (inserted) {
    mRefreshQueue.push_back(scopeKey);
    StartNextRefresh();
  }
}

// Despite its name it delivers any outcome, success included. The entry is erased before the
// callbacks run, so a callback that asks for the same set again starts a new refresh instead of
// adding itself to a list being walked.
void SessionService::FailRefreshWaiters(const std::string& scopeKey, const OpOutcome& outcome) {
  const auto found = mRefreshWaiters.find(scopeKey);
  if (found == mRefreshWaiters.end()) {
    return;
  }
  std::vector<OpDone> waiters = std::move(found->second);
  mRefreshWaiters.erase(found);
  for (OpDone& waiter : waiters) {
    waiter(outcome);
  }
}

void SessionService::StartNextRefresh() {
  // Entries that cannot be refreshed are answered and passed over, so one of them does not block
  // the queue. The loop ends once a refresh is running, and calling this at any time is harmless:
  // it does nothing while one runs.
  while (!mRefreshRunning && !mRefreshQueue.empty()) {
    const std::string scopeKey = mRefreshQueue.front();
    mRefreshQueue.pop_front();
    if (!mSession) {
      FailRefreshWaiters(scopeKey, OpOutcome::Failure(Error::kNotSignedIn, kNotSignedIn));
      continue;
    }
    if (mClient == nullptr) {
      FailRefreshWaiters(scopeKey, OpOutcome::Failure(Error::kProviderUnavailable, mConfigError));
      continue;
    }
    if (mSession->refreshToken.empty()) {
      FailRefreshWaiters(scopeKey, OpOutcome::Failure(Error::kProviderError, kNoRefreshToken));
      continue;
    }
    mRefreshRunning = true;
    RunRefresh(scopeKey, 0);
  }
}

// Needs a session and a client. StartNextRefresh checks both, and the retry timer gets here only
// with an unchanged generation, which means the session is still there. The refresh token is read
// anew on each attempt.
void SessionService::RunRefresh(const std::string& scopeKey, std::int32_t attempt) {
  const std::string refreshToken = mSession->refreshToken;
  const std::uint64_t generation = mGeneration;
  const auto refreshed = [this, scopeKey, generation, attempt](Oidc::Result<Oidc::TokenSet> result) {
    OnRefreshed(scopeKey, generation, attempt, result);
  };
  // Without a hop to another thread and back; until discovery is known, a worker fetches it.
  if (mClient->RefreshOn(refreshToken, ScopeList(scopeKey), refreshed)) {
    return;
  }
  boost::asio::post(mPool, [this, scopeKey, refreshToken, generation, attempt] {
    Oidc::Result<Oidc::TokenSet> result = mClient->Refresh(refreshToken, ScopeList(scopeKey));
    boost::asio::post(mIo, [this, scopeKey, generation, attempt, result = std::move(result)] {
      OnRefreshed(scopeKey, generation, attempt, result);
    });
  });
}

void SessionService::Requeue(const std::string& scopeKey) {
  // Has to be cleared before StartNextRefresh, which does nothing while it is set. The waiters
  // stay in mRefreshWaiters; only the key goes back, to the front so that it keeps its turn, and
  // the retry count starts again at 0.
  mRefreshRunning = false;
  if (mSession) {
    mRefreshQueue.push_front(scopeKey);
  } else {
    FailRefreshWaiters(scopeKey, OpOutcome::Failure(Error::kNotSignedIn, kNotSignedIn));
  }
  StartNextRefresh();
}

void SessionService::OnRefreshed(const std::string& scopeKey, std::uint64_t generation, std::int32_t attempt,
                                 const Oidc::Result<Oidc::TokenSet>& result) {
  if (generation != mGeneration) {
    // Signed out or signed in anew meanwhile: this answer belongs to a session that is gone.
    Requeue(scopeKey);
    return;
  }
  if (result && result.Value().idTokenRefusal) {
    // The provider has consumed the refresh token it was given: the one it returned is the only one
    // that still works, whatever is wrong with the ID token that came with it.
    const std::string& rotated = result.Value().refreshToken;
    // The new token is kept although the refresh counts as failed. The second call passes only the
    // error, so it skips this block and goes on to the failure branches, where retry, session end
    // and answers are decided as for any other error.
    if (!rotated.empty() && rotated != mSession->refreshToken) {
      mSession->refreshToken = rotated;
      boost::asio::post(mIo, [this] { SaveStore(false); });
    }
    OnRefreshed(scopeKey, generation, attempt, *result.Value().idTokenRefusal);
    return;
  }
  // Other failures are answered without a retry. With maxRetries 3, attempts 0, 1 and 2 each
  // schedule another try, and a failure of attempt 3 falls through to the waiters: four tries in
  // all.
  if (!result && IsNetworkFailure(result.Err().code) && result.Err().unreachable &&
      attempt < mRetrySchedule.maxRetries) {
    // The refresh stays the running one, so that no other refresh overtakes it with the same token.
    const std::chrono::milliseconds delay = mRetrySchedule.DelayBefore(attempt + 1);
    LogLine("A token refresh could not reach the provider (" + result.Err().code + "); retry " +
            std::to_string(attempt + 1) + " of " + std::to_string(mRetrySchedule.maxRetries) + " in " +
            std::to_string(delay.count()) + " ms.");
    mRetryTimer.expires_after(delay);
    mRetryTimer.async_wait([this, scopeKey, generation, attempt](const boost::system::error_code& error) {
      // A cancelled wait, as when the timer is destroyed with the service, must leave before
      // touching any member.
      if (error) {
        return;
      }
      // The session may have changed during the delay. Retrying then would send the new session's
      // token under the old generation, or find no session at all.
      if (generation != mGeneration) {
        Requeue(scopeKey);
        return;
      }
      RunRefresh(scopeKey, attempt + 1);
    });
    return;
  }
  // Cleared before any callback runs, because a callback may call Token, which can then start the
  // next refresh itself.
  mRefreshRunning = false;
  if (result) {
    const Oidc::TokenSet& tokens = result.Value();
    // An empty refresh or ID token in the answer means that none was sent, and the one already
    // held stays in use.
    if (!tokens.refreshToken.empty()) {
      mSession->refreshToken = tokens.refreshToken;  // rotated, or the same one
    }
    if (!tokens.idToken.empty()) {
      mSession->idToken = tokens.idToken;
    }
    const HeldToken held = HeldFrom(tokens, scopeKey);
    // Uses the scope after HeldFrom has filled it in, so an answer without "scope" counts as
    // granting all that was asked.
    const std::string heldKey = HeldScopeKey(scopeKey, held.grantedScope);
    mSession->tokens[heldKey] = held;
    Json::Value event = Protocol::MakeEvent(Protocol::Event::kTokenRefreshed);
    event["scope"] = heldKey;
    event["expires_at"] = Json::Int64(held.expiresAt);
    mPublish(event);
    if (heldKey == scopeKey) {
      // A set once refused and now granted is no longer listed in the status.
      mInsufficientScopeSets.erase(scopeKey);
      FailRefreshWaiters(scopeKey, OpOutcome::Success(TokenFields(held)));
    } else {
      // Handing this token out for scopeKey would label it with scopes it does not carry.
      mInsufficientScopeSets.insert(scopeKey);
      FailRefreshWaiters(scopeKey, InsufficientScope(MissingScopes(scopeKey, held.grantedScope)));
    }
    // Once the answers and the event are written (their write was posted before this), which waking
    // the keeper would only delay; it writes on its own thread anyway, whatever the session then is.
    boost::asio::post(mIo, [this] { SaveStore(false); });
  } else if (result.Err().code == Error::kInsufficientScope) {
    std::string granted;
    // Joins the grants of all tokens the session holds, to name only scopes that none of them has.
    // If "api.read" is held and "api.read api.write" was refused, missing_scopes is "api.write".
    // If nothing is missing by this measure, the provider's own error is passed on instead of an
    // empty list.
    for (const auto& [scope, token] : mSession->tokens) {
      granted += " " + token.grantedScope;
    }
    const std::vector<std::string> missing = MissingScopes(scopeKey, granted);
    if (!missing.empty()) {
      mInsufficientScopeSets.insert(scopeKey);
    }
    FailRefreshWaiters(scopeKey, missing.empty() ? FromError(result.Err()) : InsufficientScope(missing));
  } else if (result.Err().code == Error::kInvalidGrant) {
    LogLine("The provider refused the refresh token; the session has ended.");
    // The session goes first, so that waiters answered below already see the signed-out state.
    EndSession(Protocol::Event::kSessionExpired, "invalid_grant");
    const OpOutcome ended = FromError(result.Err());
    FailRefreshWaiters(scopeKey, ended);
    // Every other waiting scope set shared the refused token.
    while (!mRefreshQueue.empty()) {
      const std::string queued = mRefreshQueue.front();
      mRefreshQueue.pop_front();
      // Failed here with the provider's error; left in the queue, they would get a plain
      // not_signed_in from StartNextRefresh.
      FailRefreshWaiters(queued, ended);
    }
  } else {
    LogLine("A token refresh failed: " + result.Err().code + ": " + result.Err().message);
    FailRefreshWaiters(scopeKey, FromError(result.Err()));
  }
  StartNextRefresh();
}

void SessionService::Logout(OpDone done) {
  // Signing out also ends a sign-in still pending, so that its browser tab cannot complete it.
  const bool cancelledLogin = CancelPendingLogin();
  if (!mSession) {
    if (cancelledLogin) {
      Json::Value fields(Json::objectValue);
      fields["login_cancelled"] = true;
      done(OpOutcome::Success(fields));
      return;
    }
    done(OpOutcome::Failure(Error::kNotSignedIn, kNotSignedIn));
    return;
  }
  // Moved out before EndSession resets the member, since the tokens are still needed for
  // revocation. The local sign-out is complete before the provider is asked, so a slow or failing
  // revocation cannot keep the session alive here.
  const SessionRecord ended = std::move(*mSession);
  LogLine("Signed out.");
  EndSession(Protocol::Event::kSignedOut, "logout");
  if (mClient == nullptr) {
    Json::Value fields(Json::objectValue);
    fields["revoked"] = false;
    fields["revocation_error"] = "unsupported";
    done(OpOutcome::Success(fields));
    return;
  }
  boost::asio::post(mPool, [this, ended, done = std::move(done)]() mutable {
    // The refresh token is what keeps the session alive at the provider; without one the access
    // tokens stand for it.
    std::optional<Oidc::Error> refused;
    if (!ended.refreshToken.empty()) {
      refused = mClient->Revoke(ended.refreshToken, "refresh_token");
      if (refused && refused->code != "unsupported") {
        LogLine("Revoking the refresh token failed: " + refused->message);
      }
    }
    for (const auto& [scope, token] : ended.tokens) {
      // A provider without revocation would give the same answer for each access token, so the
      // loop stops at the first sign of it.
      if (refused && refused->code == "unsupported") {
        break;
      }
      std::optional<Oidc::Error> error = mClient->Revoke(token.accessToken, "access_token");
      if (error && error->code != "unsupported") {
        LogLine("Revoking an access token failed: " + error->message);
      }
      // With a refresh token, only its revocation decides "revoked", and a failed access token is
      // just logged. Without one, the first access token that fails sets the error: of three
      // tokens with the second refused, the third is still tried and "revoked" is false.
      if (ended.refreshToken.empty() && error && !refused) {
        refused = error;
      }
    }
    Json::Value fields(Json::objectValue);
    fields["revoked"] = !refused.has_value();
    if (refused) {
      fields["revocation_error"] = refused->code;
    }
    // Without id_token_hint: the address goes to a browser's command line, which every local user
    // can read; the provider asks the person to confirm instead.
    const std::string endSessionUrl = mClient->EndSessionUrl(std::string());
    if (!endSessionUrl.empty()) {
      fields["end_session_url"] = endSessionUrl;
    }
    boost::asio::post(mIo, [this, done = std::move(done), fields] {
      // Recorded before done is called, so a status asked for in reply already includes it. The
      // address is removed because status keeps only the revocation result and its time.
      mLastSignOut = fields;
      mLastSignOut.removeMember("end_session_url");
      mLastSignOut["at"] = Json::Int64(NowSeconds());
      done(OpOutcome::Success(fields));
    });
  });
}

// The keeper writes on its own thread, so a slow or locked keyring never holds up an answer; the
// session it has not written yet stays here in memory and with the keeper until it is.
void SessionService::SaveStore(bool afterSignIn) {
  // Saves are often posted and run later, when a sign-out may have come first; without this check
  // they would read an empty session. What is saved is the session as it is now, not as it was
  // when the save was posted.
  if (mSession) {
    mKeeper.Keep(*mSession, afterSignIn);
  }
}

void SessionService::RemoveStore() { mKeeper.Forget(); }

}  // namespace QzSSO::Server
