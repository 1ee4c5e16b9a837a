// One subscribed connection, reopened while the host observes, and a queue the host drains.
#include "EventPump.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include <json/value.h>

#include "ClientText.h"
#include "PluginLog.h"
#include "Protocol/Messages.h"
#include "Protocol/ProtocolNames.h"
#include "ServerConnection.h"
#include "ServerLink.h"

namespace QzSSOClient {

namespace {

using Quenthal::WebServices::WebServicesPrivateCore::kWebServicesEventLogin;
using Quenthal::WebServices::WebServicesPrivateCore::kWebServicesEventLogout;
using Quenthal::WebServices::WebServicesPrivateCore::kWebServicesEventTokenRefreshed;

constexpr std::chrono::milliseconds kReconnectDelay(500);
constexpr std::size_t kMaxQueuedEvents = 1000;
// How long the subscribed connection stays open between checks for a stop; the wake pipe ends
// the wait at once.
constexpr std::chrono::hours kListenSpan(24);

std::string Member(const Json::Value& event, const char* name) {
  const Json::Value& value = event[name];
  return value.isString() ? value.asString() : value.isIntegral() ? std::to_string(value.asInt64()) : std::string();
}

}  // namespace

bool TranslateEvent(const std::string& line, PendingEvent& event) {
  const std::optional<Json::Value> parsed = QzSSO::Protocol::ParseObjectLine(line);
  if (!parsed || !QzSSO::Protocol::IsEvent(*parsed)) return false;
  const Json::Value& value = *parsed;
  const std::string name = Member(value, "event");
  std::string details;
  if (name == QzSSO::Protocol::Event::kSignedIn) {
    event.code = kWebServicesEventLogin;
    details = "signed_in subject=" + Member(value, "subject") + " name=" + Member(value, "name");
  } else if (name == QzSSO::Protocol::Event::kSignedOut) {
    event.code = kWebServicesEventLogout;
    details = "signed_out reason=" + Member(value, "reason");
  } else if (name == QzSSO::Protocol::Event::kSessionExpired) {
    event.code = kWebServicesEventLogout;
    details = "session_expired reason=" + Member(value, "reason");
  } else if (name == QzSSO::Protocol::Event::kTokenRefreshed) {
    event.code = kWebServicesEventTokenRefreshed;
    details = "token_refreshed scope=" + Member(value, "scope") + " expires_at=" + Member(value, "expires_at");
  } else if (name == QzSSO::Protocol::Event::kRaised && value["code"].isInt()) {
    // A host's RaiseEvent: its own code, for every observing host.
    event.code = value["code"].asInt();
    details = "raised code=" + Member(value, "code");
  } else {
    return false;
  }
  event.details = FromUtf8(details);
  return true;
}

EventPump& EventPump::Instance() {
  static EventPump pump;
  return pump;
}

EventPump::~EventPump() {
  {
    std::lock_guard<std::mutex> lock(mMutex);
    mStop = true;
  }
  if (mWakePipe[1] >= 0) (void)!write(mWakePipe[1], "x", 1);
  mStopped.notify_all();
  if (mThread.joinable()) mThread.join();
  for (int& fd : mWakePipe) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

void EventPump::AddObserver(Quenthal::WebServices::IWebServicesObserver* observer) {
  if (observer == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    if (std::find(mObservers.begin(), mObservers.end(), observer) == mObservers.end()) mObservers.push_back(observer);
  }
  EnsureRunning();
}

void EventPump::RemoveObserver(Quenthal::WebServices::IWebServicesObserver* observer) {
  std::lock_guard<std::mutex> lock(mMutex);
  mObservers.erase(std::remove(mObservers.begin(), mObservers.end(), observer), mObservers.end());
}

bool EventPump::HasEvent() {
  std::lock_guard<std::mutex> lock(mMutex);
  return !mQueue.empty();
}

int EventPump::Dispatch() {
  std::deque<PendingEvent> events;
  std::vector<Quenthal::WebServices::IWebServicesObserver*> observers;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    events.swap(mQueue);
    observers = mObservers;
  }
  // Outside the lock: an observer may call back into the plug-in.
  for (const PendingEvent& event : events) {
    for (Quenthal::WebServices::IWebServicesObserver* observer : observers) {
      observer->OnWebServicesEvent(event.code, event.details.c_str());
    }
  }
  return static_cast<int>(events.size());
}

void EventPump::Clear() {
  std::lock_guard<std::mutex> lock(mMutex);
  mQueue.clear();
}

void EventPump::EnsureRunning() {
  std::lock_guard<std::mutex> lock(mMutex);
  if (mThread.joinable() || mStop) return;
  if (pipe2(mWakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    LogError("Cannot listen for the SSO server's events: no pipe");
    return;
  }
  mThread = std::thread([this] { Run(); });
}

void EventPump::Push(PendingEvent event) {
  std::lock_guard<std::mutex> lock(mMutex);
  // A host that never dispatches must not grow the queue without end; the oldest go first.
  if (mQueue.size() >= kMaxQueuedEvents) mQueue.pop_front();
  mQueue.push_back(std::move(event));
}

void EventPump::Run() {
  bool reportedDown = false;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mMutex);
      if (mStop) return;
    }
    Outcome outcome = Outcome::kBroken;
    std::string reason;
    const std::string socketPath = ServerLink::Instance().SocketPath();
    const int fd = ConnectToServer(socketPath, Clock::now() + kQuickRequestTimeout, outcome, reason);
    if (fd >= 0) {
      const Json::Value request = QzSSO::Protocol::MakeRequest(Json::Value("events"), QzSSO::Protocol::Op::kSubscribe);
      if (WriteAll(fd, QzSSO::Protocol::ToLine(request), Clock::now() + kQuickRequestTimeout, reason)) {
        if (reportedDown) LogInfo("Listening for the SSO server's events again");
        reportedDown = false;
        QzSSO::Protocol::LineFramer framer;
        std::string line;
        while (ReadLine(fd, framer, line, Clock::now() + kListenSpan, outcome, reason, mWakePipe[0])) {
          PendingEvent event;
          if (TranslateEvent(line, event)) Push(std::move(event));
        }
      }
      close(fd);
    }
    if (!reportedDown && reason != "stopped") {
      LogInfo("Not connected to the SSO server's events (" + reason + "); trying again");
      reportedDown = true;
    }
    std::unique_lock<std::mutex> lock(mMutex);
    if (mStopped.wait_for(lock, kReconnectDelay, [this] { return mStop; })) return;
  }
}

}  // namespace QzSSOClient
