// Keeps the session in its store from a thread of its own: the I/O thread hands over what to keep
// and never waits on a store. What a store refuses stays in memory and is written again as soon
// as the store answers, so that a rotated refresh token is never lost to a keyring that went away.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "Server/Session/SessionRecord.h"
#include "Server/Session/SessionStore.h"

namespace QzSSO::Server {

// Where the session is kept right now (or would be, when there is none), and why there.
struct StoreState {
  StoreKind kind = StoreKind::kMemory;
  std::string reason;
};

class SessionKeeper {
 public:
  struct Settings {
    // How often a store that refused is asked again.
    std::chrono::milliseconds retryInterval{5000};
    // How long a write right after a sign-in may wait on the person to unlock the keyring.
    std::chrono::milliseconds promptLimit{0};
  };

  // store is where sessions go, for the reason given; previous (may be null) is the other home,
  // whose session is moved into store. A non-empty unusable says that store does not answer at
  // the start: the session then lives in memory, for that reason, until it does.
  SessionKeeper(std::unique_ptr<SessionStore> store, std::unique_ptr<SessionStore> previous, std::string reason,
                std::string unusable, Settings settings);
  // Writes what is still pending (each store call is bounded), then ends its thread.
  ~SessionKeeper();
  SessionKeeper(const SessionKeeper&) = delete;
  SessionKeeper& operator=(const SessionKeeper&) = delete;

  // Once, at the start, before anything is kept: the stored session, or else the one the previous
  // home holds, which is then moved into the store (and removed from there once it is written).
  std::optional<SessionRecord> Restore();

  // The latest record wins over any not yet written. After a sign-in the unlock prompt is allowed,
  // and a store of the Immediate kind is written before this returns (the answer that follows
  // tells the host about the session); a refresh's write never holds up its answer.
  void Keep(const SessionRecord& record, bool afterSignIn);
  // Removes the session from the store and from the previous home.
  void Forget();

  StoreState State() const;

 private:
  struct Job {
    std::optional<SessionRecord> record;  // nullopt: forget
    std::chrono::milliseconds promptLimit{0};
    bool beforeAnswer = false;  // written on the caller's thread when the store is Immediate
  };

  void Submit(Job job);
  // With the lock held: what a finished job leaves behind.
  void Finish(const Job& job, bool written, const std::string& error);
  // With the lock held: performs the job with it released, marked busy meanwhile; true when written.
  bool PerformUnlocked(std::unique_lock<std::mutex>& lock, const Job& job);
  void StartWorker();
  void Run();
  bool Perform(const Job& job, std::string& error);
  void MarkFailed(const std::string& why);
  void MarkAnswering();

  std::unique_ptr<SessionStore> mStore;
  std::unique_ptr<SessionStore> mPrevious;
  bool mPreviousHolds = false;  // worker thread only, after Restore
  const std::string mReason;
  const Settings mSettings;

  mutable std::mutex mMutex;
  std::condition_variable mWake;
  std::optional<Job> mPending;
  bool mBusy = false;  // a job is being performed (on the worker or inline)
  bool mFailed = false;
  std::string mFailure;
  std::chrono::steady_clock::time_point mRetryAt;
  bool mStopping = false;
  std::thread mWorker;
};

}  // namespace QzSSO::Server
