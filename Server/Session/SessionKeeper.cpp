// One worker thread, one pending job (the newest replaces an older one), and a retry timer while
// the store refuses.
#include "Server/Session/SessionKeeper.h"

#include "Server/Support/ServerLog.h"

namespace QzSSO::Server {

SessionKeeper::SessionKeeper(std::unique_ptr<SessionStore> store, std::unique_ptr<SessionStore> previous,
                             std::string reason, std::string unusable, Settings settings)
    : mStore(std::move(store)), mPrevious(std::move(previous)), mReason(std::move(reason)), mSettings(settings) {
  if (!unusable.empty()) {
    mFailed = true;
    mFailure = std::move(unusable);
    mRetryAt = std::chrono::steady_clock::now() + mSettings.retryInterval;
  }
}

SessionKeeper::~SessionKeeper() {
  {
    std::lock_guard<std::mutex> lock(mMutex);
    mStopping = true;
  }
  mWake.notify_all();
  if (mWorker.joinable()) {
    mWorker.join();
  }
}

std::optional<SessionRecord> SessionKeeper::Restore() {
  std::optional<SessionRecord> record;
  std::string message;
  const bool asked = mStore->Load(record, message);
  if (!message.empty()) {
    LogLine(message);
  }
  if (!asked) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (!mFailed) {
      MarkFailed(message);
    }
  }
  if (!record && mPrevious) {
    std::optional<SessionRecord> earlier;
    std::string earlierMessage;
    if (mPrevious->Load(earlier, earlierMessage) && earlier) {
      LogLine("A session was found in " + mPrevious->Where() + "; it moves to " + mStore->Where() + ".");
      record = earlier;
      mPreviousHolds = true;
      std::lock_guard<std::mutex> lock(mMutex);
      mPending = Job{std::move(earlier), std::chrono::milliseconds(0)};
    } else if (!earlierMessage.empty()) {
      LogLine(earlierMessage);
    }
  }
  std::lock_guard<std::mutex> lock(mMutex);
  StartWorker();
  return record;
}

void SessionKeeper::Keep(const SessionRecord& record, bool afterSignIn) {
  Submit(Job{record, afterSignIn ? mSettings.promptLimit : std::chrono::milliseconds(0), afterSignIn});
}

void SessionKeeper::Forget() { Submit(Job{std::nullopt, std::chrono::milliseconds(0), true}); }

void SessionKeeper::Submit(Job job) {
  {
    std::unique_lock<std::mutex> lock(mMutex);
    if (job.beforeAnswer && mStore->Immediate() && !mBusy && !mPending && !mFailed) {
      PerformUnlocked(lock, job);
      lock.unlock();
      mWake.notify_all();
      return;
    }
    mPending = std::move(job);
    // Something new to keep is tried at once, even while the store refused before.
    mRetryAt = std::chrono::steady_clock::now();
    StartWorker();
  }
  mWake.notify_all();
}

StoreState SessionKeeper::State() const {
  std::lock_guard<std::mutex> lock(mMutex);
  if (mFailed) {
    return StoreState{StoreKind::kMemory, mFailure};
  }
  return StoreState{mStore->Kind(), mReason};
}

void SessionKeeper::MarkFailed(const std::string& why) {
  const bool wasFailed = mFailed;
  mFailed = true;
  mFailure = "the session could not be written to " + mStore->Where() + " (" + why +
             "); it is kept in memory and written there once that answers";
  mRetryAt = std::chrono::steady_clock::now() + mSettings.retryInterval;
  if (!wasFailed) {
    LogLine("The session store refused: " + mFailure + ".");
  }
}

void SessionKeeper::MarkAnswering() {
  if (mFailed) {
    LogLine("The session store answers again: " + mStore->Where() + ".");
  }
  mFailed = false;
  mFailure.clear();
}

bool SessionKeeper::Perform(const Job& job, std::string& error) {
  if (job.record) {
    if (!mStore->Save(*job.record, job.promptLimit, error)) {
      return false;
    }
    std::string removeError;
    if (mPreviousHolds && mPrevious->Remove(removeError)) {
      mPreviousHolds = false;
      LogLine("The session moved to " + mStore->Where() + ".");
    } else if (mPreviousHolds) {
      LogLine("The session's earlier copy could not be removed: " + removeError);
    }
    return true;
  }
  if (!mStore->Remove(error)) {
    return false;
  }
  std::string removeError;
  if (mPrevious && !mPrevious->Remove(removeError)) {
    LogLine("The session's copy in " + mPrevious->Where() + " could not be removed: " + removeError);
  }
  mPreviousHolds = false;
  return true;
}

void SessionKeeper::Finish(const Job& job, bool written, const std::string& error) {
  if (written) {
    MarkAnswering();
    return;
  }
  MarkFailed(error);
  // A newer job replaces this one; otherwise it waits for the store to answer again.
  if (!mPending) {
    mPending = Job{job.record, std::chrono::milliseconds(0)};
    StartWorker();
  }
}

void SessionKeeper::StartWorker() {
  if (!mWorker.joinable()) {
    mWorker = std::thread([this] { Run(); });
  }
}

bool SessionKeeper::PerformUnlocked(std::unique_lock<std::mutex>& lock, const Job& job) {
  mBusy = true;
  lock.unlock();
  std::string error;
  const bool written = Perform(job, error);
  lock.lock();
  mBusy = false;
  Finish(job, written, error);
  return written;
}

void SessionKeeper::Run() {
  std::unique_lock<std::mutex> lock(mMutex);
  while (true) {
    const auto now = std::chrono::steady_clock::now();
    const bool due = !mFailed || now >= mRetryAt || mStopping;
    if (mBusy) {
      mWake.wait(lock, [this] { return !mBusy; });
      continue;
    }
    if (mPending && due) {
      const Job job = std::move(*mPending);
      mPending.reset();
      if (!PerformUnlocked(lock, job) && mStopping) {
        LogLine("Stopping with the session not written to " + mStore->Where() + ".");
        return;
      }
      continue;
    }
    if (mStopping) {
      return;
    }
    if (mFailed && !mPending) {
      // Nothing to write: only learn when the store answers again, for the status.
      if (mWake.wait_until(lock, mRetryAt, [this] { return mPending || mStopping; })) {
        continue;
      }
      lock.unlock();
      std::string why;
      const bool answering = mStore->Reachable(why);
      lock.lock();
      if (answering) {
        MarkAnswering();
      } else {
        mRetryAt = std::chrono::steady_clock::now() + mSettings.retryInterval;
      }
      continue;
    }
    if (mFailed) {
      mWake.wait_until(lock, mRetryAt, [this] { return mStopping || std::chrono::steady_clock::now() >= mRetryAt; });
      continue;
    }
    mWake.wait(lock, [this] { return mPending || mStopping; });
  }
}

}  // namespace QzSSO::Server
