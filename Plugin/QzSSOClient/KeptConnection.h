// The host process's one connection to the server: subscribed to its events, kept open, shared by
// every request of every thread (answers matched by id), opened again when the server went away,
// and ended with the server when the server stops answering.
#pragma once

#include <sys/ioctl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <json/value.h>

#include "Protocol/LineFramer.h"
#include "ServerConnection.h"

namespace QzSSOClient {

// What the connection tells about the server's state. Both are called with the connection's lock
// held, in the order the lines came in, so that whatever they keep is consistent with every
// answer and every test of IfCurrent; they must not call back into the connection.
struct ConnectionListener {
  // Each event line of the server, as received.
  std::function<void(const Json::Value& event)> onEvent;
  // The connection ended (or was never subscribed): events may be missed from now on.
  std::function<void()> onLost;
};

class KeptConnection {
 public:
  // Called with the connection's lock held when the request's answer is read, before any later
  // line is looked at.
  using AnswerHook = std::function<void(const Json::Value& answer)>;

  KeptConnection(std::function<std::string()> socketPath, ConnectionListener listener);
  ~KeptConnection();
  KeptConnection(const KeptConnection&) = delete;
  KeptConnection& operator=(const KeptConnection&) = delete;

  // Sends the request (op and arguments; the version and a fresh id are added) on the kept
  // connection, opening it first when there is none, and waits for its answer until the
  // deadline. A request that could not be written on a connection that turned out to be gone is
  // sent once more on a new one.
  Exchange Request(const std::string& op, const Json::Value& arguments, Clock::time_point deadline,
                   AnswerHook onAnswer = {});

  // Runs check with the connection's lock held, only while the connection is subscribed and
  // nothing the server sent waits unread; false otherwise. Whatever the listener keeps is then
  // as current as the server's last line that reached this process.
  template <typename Check>
  bool IfCurrent(Check&& check) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (!IsCurrentLocked()) return false;
    return check();
  }

  // While wanted, the connection is opened again (the server is never started for it) when it
  // ends, so that events keep coming.
  void KeepListening(bool wanted);

  // A server that has sent nothing for this long while a request waits, a `ping` included, is
  // taken as frozen: it is killed, and the next request starts a new one. Zero: never.
  void SetFreezeTimeout(std::chrono::seconds timeout);
  std::chrono::seconds FreezeTimeout();

  // The server's own minimum validity (seconds) as its subscription answer told, 60 before that;
  // inside IfCurrent's check only.
  std::int64_t MinValidityLocked() const { return mMinValidity; }
  // The process id of the server at the other end, opening the connection when there is none
  // (without starting a server); 0 when none answers.
  std::int64_t ServerProcess(Clock::time_point deadline);

 private:
  struct Waiter {
    bool done = false;
    Exchange exchange;
    AnswerHook onAnswer;
  };

  // Without the reader nobody would notice the server closing the connection in between.
  bool IsCurrentLocked() {
    if (!mReader.joinable() || mFd < 0 || mBroken || !mSubscribed || mFramer.PendingBytes() > 0) return false;
    int unread = 0;
    return ioctl(mFd, FIONREAD, &unread) == 0 && unread == 0;
  }
  // Connects and sends the subscription, then firstLine; with the lock held. With readInline the
  // caller reads the connection itself until its request is answered, and the reader is started
  // only by a later request (or KeepListening): a host that asks once never pays for a thread.
  bool OpenLocked(std::unique_lock<std::mutex>& lock, const std::string& firstLine, Clock::time_point deadline,
                  Exchange& failure, bool readInline);
  // Ends the current connection: waiting requests fail with outcome and reason, the listener is
  // told. The reader thread closes the descriptor.
  void BreakLocked(Outcome outcome, const std::string& reason);
  // Reads and handles what the server sent until nothing is left, or until the chunk in which
  // until's answer came.
  void ReadAvailableLocked(int fd, const Waiter* until = nullptr);
  void HandleLineLocked(const std::string& line);
  // Starts the reader thread unless it runs; without what it waits on, it is not started (logged).
  void StartReaderLocked();
  // Sets mReadingInline, and the reader's watch of the connection to match.
  void SetReadingInlineLocked(bool reading);
  void WakeReaderLocked();
  // The reader's wait, without the lock, for new lines that are its to read, a wake-up or a
  // stop; false when waiting failed.
  bool WaitForLines();
  // Sends a `ping` or ends a frozen server while a request waits; the time of the next check.
  Clock::time_point WatchForFreezeLocked(std::unique_lock<std::mutex>& lock, Clock::time_point sentAt,
                                         Clock::time_point deadline);
  void Run();

  const std::function<std::string()> mSocketPath;
  const ConnectionListener mListener;

  std::mutex mMutex;
  std::condition_variable mChanged;  // a connection opened or closed, an answer came, a stop
  std::thread mReader;
  int mReadable = -1;  // epoll: the connection, edge-triggered, and mWake
  int mWake = -1;      // eventfd: a stop, or a broken connection the reader is to close
  bool mStop = false;

  int mFd = -1;
  int mWatchedFd = -1;   // the connection as the reader's epoll set holds it
  bool mBroken = false;  // ended, its descriptor not yet closed by the reader
  bool mSubscribed = false;
  bool mKeepListening = false;
  // A caller reads the connection for its own answer, without the reader's hand-over; the reader
  // then leaves the connection alone. Written with the lock held, read by the waiting reader
  // without it.
  std::atomic<bool> mReadingInline{false};
  // New lines woke the reader while a caller was reading, and it left them to that caller.
  std::atomic<bool> mReaderWoken{false};
  // The server's process: the socket's peer until the subscription's answer names it.
  std::int64_t mPeerProcess = 0;
  std::int64_t mMinValidity = 60;
  QzSSO::Protocol::LineFramer mFramer;
  std::map<std::int64_t, std::shared_ptr<Waiter>> mWaiting;
  std::int64_t mNextId = 1;

  std::chrono::seconds mFreezeTimeout;
  Clock::time_point mLastHeard;
  Clock::time_point mPingSentAt;
  bool mPingOutstanding = false;
};

}  // namespace QzSSOClient
