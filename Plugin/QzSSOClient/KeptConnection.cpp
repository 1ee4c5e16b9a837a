// One subscribed connection per process: requests written by the calling threads, every line read
// by one thread at a time (a caller waiting for its answer, else the reader thread), in order,
// with the lock held while it is handled.
#include "KeptConnection.h"

#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

#include "PluginLog.h"
#include "Protocol/Messages.h"
#include "Protocol/ProtocolNames.h"
#include "RequestLine.h"
#include "ServerProcess.h"

namespace QzSSOClient {

namespace {

constexpr std::chrono::milliseconds kReconnectDelay(500);
constexpr std::chrono::seconds kDefaultFreezeTimeout(10);
constexpr std::int64_t kDefaultMinValidity = 60;
constexpr std::chrono::seconds kPingAfterQuiet(1);
constexpr std::chrono::seconds kServerEndWait(2);
constexpr std::chrono::milliseconds kServerEndPoll(5);
constexpr std::uint32_t kConnectionEvent = 0;
constexpr std::uint32_t kWakeEvent = 1;

// While a caller reads its own answer the reader does not watch for lines: woken for every answer
// as well, it would cost the server a second wake-up of this process on each one. A hang-up still
// wakes it.
std::uint32_t ReaderEvents(bool callerReads) { return callerReads ? EPOLLET : (EPOLLIN | EPOLLRDHUP | EPOLLET); }

}  // namespace

KeptConnection::KeptConnection(std::function<std::string()> socketPath, ConnectionListener listener)
    : mSocketPath(std::move(socketPath)), mListener(std::move(listener)), mFreezeTimeout(kDefaultFreezeTimeout) {}

KeptConnection::~KeptConnection() {
  {
    std::lock_guard<std::mutex> lock(mMutex);
    mStop = true;
    WakeReaderLocked();
  }
  mChanged.notify_all();
  if (mReader.joinable()) mReader.join();
  if (mFd >= 0) close(mFd);
  for (const int fd : {mReadable, mWake}) {
    if (fd >= 0) close(fd);
  }
}

void KeptConnection::KeepListening(bool wanted) {
  std::lock_guard<std::mutex> lock(mMutex);
  mKeepListening = wanted;
  if (wanted) StartReaderLocked();
  mChanged.notify_all();
}

void KeptConnection::StartReaderLocked() {
  if (mReader.joinable() || mStop) return;
  if (mReadable < 0) mReadable = epoll_create1(EPOLL_CLOEXEC);
  if (mWake < 0) mWake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  epoll_event wake{};
  wake.events = EPOLLIN;
  wake.data.u32 = kWakeEvent;
  if (mReadable < 0 || mWake < 0 || epoll_ctl(mReadable, EPOLL_CTL_ADD, mWake, &wake) != 0) {
    // Without the reader nothing is answered from memory: nobody would hear the server's events.
    LogError(std::string("Cannot listen for the SSO server's events: ") + std::strerror(errno));
    for (int* fd : {&mReadable, &mWake}) {
      if (*fd >= 0) close(*fd);
      *fd = -1;
    }
    return;
  }
  mReader = std::thread([this] { Run(); });
}

void KeptConnection::SetReadingInlineLocked(bool reading) {
  mReadingInline = reading;
  if (mFd < 0 || mWatchedFd != mFd || mBroken) return;
  epoll_event readable{};
  readable.events = ReaderEvents(reading);
  readable.data.u32 = kConnectionEvent;
  // Lines that came meanwhile wake the reader as soon as it watches again.
  if (epoll_ctl(mReadable, EPOLL_CTL_MOD, mFd, &readable) != 0 && !reading) {
    BreakLocked(Outcome::kBroken, std::string("cannot watch the connection: ") + std::strerror(errno));
  }
}

void KeptConnection::WakeReaderLocked() {
  const std::uint64_t one = 1;
  if (mWake >= 0) (void)!write(mWake, &one, sizeof one);
}

void KeptConnection::SetFreezeTimeout(std::chrono::seconds timeout) {
  std::lock_guard<std::mutex> lock(mMutex);
  mFreezeTimeout = timeout;
}

std::chrono::seconds KeptConnection::FreezeTimeout() {
  std::lock_guard<std::mutex> lock(mMutex);
  return mFreezeTimeout;
}

std::int64_t KeptConnection::ServerProcess(Clock::time_point deadline) {
  const Exchange exchange = Request(QzSSO::Protocol::Op::kPing, Json::Value(Json::objectValue), deadline);
  std::lock_guard<std::mutex> lock(mMutex);
  return exchange.outcome == Outcome::kAnswered && mFd >= 0 && !mBroken ? mPeerProcess : 0;
}

bool KeptConnection::OpenLocked(std::unique_lock<std::mutex>& lock, const std::string& firstLine,
                                Clock::time_point deadline, Exchange& failure, bool readInline) {
  // The reader closes a broken connection at once; a new one waits for that, so that only one
  // descriptor is ever in use.
  while (mFd >= 0 && mBroken) {
    if (!mReader.joinable() && !mReadingInline) {
      // No reader yet, and the opener has stopped reading: nobody else holds the descriptor.
      close(mFd);
      mFd = -1;
      break;
    }
    if (mChanged.wait_until(lock, deadline) == std::cv_status::timeout) {
      failure.outcome = Outcome::kTimeout;
      failure.reason = "the old connection to the server did not close in time";
      return false;
    }
  }
  if (mFd >= 0) return true;
  std::int64_t peerProcess = 0;
  const int fd = ConnectToServer(mSocketPath(), deadline, failure.outcome, failure.reason, &peerProcess);
  if (fd < 0) return false;
  mPeerProcess = peerProcess;

  const std::int64_t subscribeId = mNextId++;
  auto subscription = std::make_shared<Waiter>();
  subscription->onAnswer = [this](const Json::Value& answer) {
    mSubscribed = answer.get("ok", false).asBool();
    const Json::Value& minValidity = answer["min_validity"];
    mMinValidity = minValidity.isIntegral() ? minValidity.asInt64() : kDefaultMinValidity;
    // The server's own word: on a socket a service manager made, the peer credentials name the
    // manager, which holds every service of the user and must never be stopped or ended.
    const Json::Value& server = answer["pid"];
    if (server.isIntegral() && server.asInt64() > 0) mPeerProcess = server.asInt64();
  };
  std::string reason;
  if (!WriteAll(fd, RequestLine(subscribeId, QzSSO::Protocol::Op::kSubscribe, Json::Value()) + firstLine, deadline,
                reason)) {
    close(fd);
    failure.outcome = Outcome::kBroken;
    failure.reason = reason;
    return false;
  }
  mFd = fd;
  mBroken = false;
  mSubscribed = false;
  mFramer = QzSSO::Protocol::LineFramer();
  mLastHeard = Clock::now();
  mPingOutstanding = false;
  mWaiting[subscribeId] = std::move(subscription);
  SetReadingInlineLocked(readInline);
  if (!readInline) StartReaderLocked();
  mChanged.notify_all();
  return true;
}

Exchange KeptConnection::Request(const std::string& op, const Json::Value& arguments, Clock::time_point deadline,
                                 AnswerHook onAnswer) {
  std::unique_lock<std::mutex> lock(mMutex);
  const std::int64_t id = mNextId++;
  const std::string line = RequestLine(id, op, arguments);
  auto waiter = std::make_shared<Waiter>();
  waiter->onAnswer = std::move(onAnswer);
  Exchange failure;
  bool sent = false;
  bool readingInline = false;
  for (int attempt = 0; attempt < 2 && !sent; ++attempt) {
    if (mFd < 0 || mBroken) {
      if (!OpenLocked(lock, line, deadline, failure, true)) return failure;
      sent = true;
      readingInline = true;
    } else if (WriteAll(mFd, line, deadline, failure.reason)) {
      sent = true;
    } else {
      // Nothing of this request reached a server that reads: a new connection may carry it.
      BreakLocked(Outcome::kBroken, failure.reason);
    }
  }
  if (!sent) {
    failure.outcome = Outcome::kBroken;
    return failure;
  }
  mWaiting[id] = waiter;
  // The opener's request is the process's first: a host that asks once never starts the reader.
  if (!readingInline) StartReaderLocked();
  const Clock::time_point sentAt = Clock::now();
  while (!waiter->done) {
    const Clock::time_point wakeAt = WatchForFreezeLocked(lock, sentAt, deadline);
    if (waiter->done) break;
    if (Clock::now() >= deadline) {
      mWaiting.erase(id);
      failure.outcome = Outcome::kTimeout;
      failure.reason = "the server did not answer in time";
      break;
    }
    // One thread at a time reads; a caller that may reads its own answer, which spares it the
    // reader's hand-over. The lines are handled in order whoever reads them.
    if (!readingInline && !mReadingInline && mFd >= 0 && !mBroken) {
      SetReadingInlineLocked(true);
      readingInline = true;
    }
    if (readingInline && mFd >= 0 && !mBroken) {
      // The reader leaves the descriptor open and unread meanwhile.
      const int fd = mFd;
      lock.unlock();
      pollfd waiting{fd, POLLIN, 0};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(wakeAt - Clock::now()).count();
      const int ready = poll(&waiting, 1, static_cast<int>(std::clamp<long long>(left + 1, 0, 1000000)));
      lock.lock();
      if (ready > 0 && mFd == fd && !mBroken) {
        mReaderWoken = false;
        ReadAvailableLocked(fd, waiter.get());
      }
    } else {
      mChanged.wait_until(lock, wakeAt);
    }
  }
  if (readingInline) {
    SetReadingInlineLocked(false);
    // The reader waits only for lines that come after the ones it left to this caller: whatever
    // came in after this caller's last read is read now.
    if (mReaderWoken.exchange(false) && mFd >= 0 && !mBroken) ReadAvailableLocked(mFd);
    // A broken connection is the reader's to close; it waits for this caller to stop first.
    if (mBroken) WakeReaderLocked();
    // Another caller may be waiting for its answer, or to open a connection.
    mChanged.notify_all();
  }
  if (!waiter->done) return failure;
  return std::move(waiter->exchange);
}

Clock::time_point KeptConnection::WatchForFreezeLocked(std::unique_lock<std::mutex>& lock, Clock::time_point sentAt,
                                                       Clock::time_point deadline) {
  if (mFreezeTimeout.count() <= 0 || mFd < 0 || mBroken) return deadline;
  const Clock::time_point now = Clock::now();
  const auto timeout = std::chrono::duration_cast<Clock::duration>(mFreezeTimeout);
  // Soon enough that even a quick request, whose own deadline is shorter than the freeze
  // timeout, leaves a ping behind for the next one to judge by.
  const auto pingAfter = std::min<Clock::duration>(kPingAfterQuiet, timeout / 2);
  if (mPingOutstanding && mLastHeard < mPingSentAt) {
    if (now - mPingSentAt >= timeout - pingAfter) {
      const std::int64_t process = mPeerProcess;
      LogWarning("The SSO server (process " + std::to_string(process) + ") has not answered for " +
                 std::to_string(mFreezeTimeout.count()) + " s; ending it");
      // Until the server has ended its socket still takes connections, and the next request
      // would find it instead of starting a new one.
      if (process > 0 && kill(static_cast<pid_t>(process), SIGKILL) == 0) {
        const Clock::time_point endBy = Clock::now() + kServerEndWait;
        while (Clock::now() < endBy) {
          Outcome outcome = Outcome::kBroken;
          std::string reason;
          const int probe = ConnectToServer(mSocketPath(), endBy, outcome, reason);
          if (probe < 0) break;
          close(probe);
          mChanged.wait_for(lock, kServerEndPoll);
        }
      }
      BreakLocked(Outcome::kTimeout, "the server did not answer and was ended");
      return deadline;
    }
    return std::min(deadline, mPingSentAt + timeout - pingAfter);
  }
  const Clock::time_point quietSince = std::max(mLastHeard, sentAt);
  if (now - quietSince < pingAfter) return std::min(deadline, quietSince + pingAfter);
  // Long provider calls keep an answer away; a server that lives answers a ping at once.
  std::string reason;
  mPingOutstanding = true;
  mPingSentAt = now;
  if (!WriteAll(mFd, RequestLine(mNextId++, QzSSO::Protocol::Op::kPing, Json::Value()), deadline, reason)) {
    BreakLocked(Outcome::kBroken, reason);
    return deadline;
  }
  return std::min(deadline, now + timeout - pingAfter);
}

void KeptConnection::BreakLocked(Outcome outcome, const std::string& reason) {
  if (mFd < 0 || mBroken) return;
  mBroken = true;
  mSubscribed = false;
  // Wakes the reader, which closes the descriptor; closing it here could hand its number to
  // another file while the reader still waits on it.
  shutdown(mFd, SHUT_RDWR);
  for (auto& [id, waiter] : mWaiting) {
    waiter->done = true;
    waiter->exchange.outcome = outcome;
    waiter->exchange.reason = reason;
  }
  mWaiting.clear();
  if (mListener.onLost) mListener.onLost();
  mChanged.notify_all();
}

void KeptConnection::HandleLineLocked(const std::string& line) {
  std::optional<Json::Value> message = QzSSO::Protocol::ParseObjectLine(line);
  if (!message) {
    BreakLocked(Outcome::kBroken, "the server sent a line that is not a JSON object");
    return;
  }
  if (QzSSO::Protocol::IsEvent(*message)) {
    if (mListener.onEvent) mListener.onEvent(*message);
    return;
  }
  const Json::Value& id = (*message)["id"];
  if (!id.isIntegral()) {
    // An error without an id answers no request in particular: the server could not read a line
    // of ours, so the stream can no longer be trusted.
    if (message->isMember("error")) BreakLocked(Outcome::kBroken, "the server could not read a request");
    return;
  }
  const auto found = mWaiting.find(id.asInt64());
  if (found == mWaiting.end()) return;  // a ping's answer, or one whose caller gave up
  const std::shared_ptr<Waiter> waiter = found->second;
  mWaiting.erase(found);
  if (waiter->onAnswer) waiter->onAnswer(*message);
  waiter->done = true;
  waiter->exchange.outcome = Outcome::kAnswered;
  waiter->exchange.answer = std::move(*message);
  mChanged.notify_all();
}

void KeptConnection::ReadAvailableLocked(int fd, const Waiter* until) {
  char chunk[16384];
  for (;;) {
    const ssize_t count = recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (count <= 0) {
      BreakLocked(Outcome::kBroken, count == 0 ? "the server closed the connection"
                                               : std::string("reading failed: ") + std::strerror(errno));
      return;
    }
    mLastHeard = Clock::now();
    mPingOutstanding = false;
    if (!mFramer.Append(std::string_view(chunk, static_cast<std::size_t>(count)))) {
      BreakLocked(Outcome::kBroken, "the server sent a line over the protocol's limit");
      return;
    }
    while (std::optional<std::string> line = mFramer.NextLine()) {
      HandleLineLocked(*line);
      if (mBroken) return;
    }
    // What may follow is read by whoever reads next; nothing is answered from memory meanwhile.
    if (until != nullptr && until->done) return;
  }
}

void KeptConnection::Run() {
  bool reportedDown = false;
  std::unique_lock<std::mutex> lock(mMutex);
  for (;;) {
    if (mStop) return;
    if (mFd < 0) {
      if (!mKeepListening) {
        mChanged.wait(lock, [this] { return mStop || mFd >= 0 || mKeepListening; });
        continue;
      }
      // Only listening: nothing to send after the subscription, and no server is started for it.
      Exchange failure;
      if (OpenLocked(lock, std::string(), Clock::now() + kReconnectDelay, failure, false)) {
        if (reportedDown) LogInfo("Listening for the SSO server's events again");
        reportedDown = false;
      } else {
        if (!reportedDown) LogInfo("Not connected to the SSO server's events (" + failure.reason + "); trying again");
        reportedDown = true;
        mChanged.wait_for(lock, kReconnectDelay, [this] { return mStop || mFd >= 0; });
      }
      continue;
    }
    const int fd = mFd;
    if (mBroken) {
      if (mReadingInline) {
        mChanged.wait(lock, [this] { return mStop || !mReadingInline; });
        continue;
      }
      // Closing removes it from the watched set too.
      close(fd);
      mFd = -1;
      mWatchedFd = -1;
      mChanged.notify_all();
      continue;
    }
    if (mWatchedFd != fd) {
      epoll_event readable{};
      readable.events = ReaderEvents(mReadingInline);
      readable.data.u32 = kConnectionEvent;
      if (epoll_ctl(mReadable, EPOLL_CTL_ADD, fd, &readable) != 0) {
        BreakLocked(Outcome::kBroken, std::string("cannot watch the connection: ") + std::strerror(errno));
        continue;
      }
      mWatchedFd = fd;
    }
    // Edge-triggered: what is there already is read before the wait, unless a caller reads.
    if (!mReadingInline) {
      mReaderWoken = false;
      ReadAvailableLocked(fd);
      if (mBroken) continue;
    }
    lock.unlock();
    const bool waited = WaitForLines();
    lock.lock();
    if (!waited && !mBroken)
      BreakLocked(Outcome::kBroken, std::string("waiting for the server failed: ") + std::strerror(errno));
  }
}

bool KeptConnection::WaitForLines() {
  for (;;) {
    epoll_event ready{};
    const int count = epoll_wait(mReadable, &ready, 1, -1);
    if (count < 0 && errno != EINTR) return false;
    if (count <= 0) continue;
    if (ready.data.u32 == kWakeEvent) {
      std::uint64_t drained = 0;
      (void)!read(mWake, &drained, sizeof drained);
      return true;
    }
    // Without the lock: a caller that reads its own answer is not held up by this thread. Told
    // before the test, so that one of the two reads what came (Request's end reads the other way).
    mReaderWoken = true;
    if (!mReadingInline) return true;
  }
}

}  // namespace QzSSOClient
