// A queue of the server's events that the host drains, and their codes and texts.
#include "EventPump.h"

#include <algorithm>

#include "ClientText.h"
#include "Protocol/Messages.h"
#include "Protocol/ProtocolNames.h"
#include "ServerLink.h"

namespace QzSSOClient {

namespace {

using Quenthal::WebServices::WebServicesPrivateCore::kWebServicesEventLogin;
using Quenthal::WebServices::WebServicesPrivateCore::kWebServicesEventLogout;
using Quenthal::WebServices::WebServicesPrivateCore::kWebServicesEventTokenRefreshed;

constexpr std::size_t kMaxQueuedEvents = 1000;

std::string Member(const Json::Value& event, const char* name) {
  const Json::Value& value = event[name];
  return value.isString() ? value.asString() : value.isIntegral() ? std::to_string(value.asInt64()) : std::string();
}

}  // namespace

bool TranslateEvent(const Json::Value& value, PendingEvent& event) {
  if (!QzSSO::Protocol::IsEvent(value)) return false;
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

// Never destroyed: the connection's reader may queue an event until it is stopped, at the very end.
EventPump& EventPump::Instance() {
  static EventPump* const pump = new EventPump;
  return *pump;
}

void EventPump::AddObserver(Quenthal::WebServices::IWebServicesObserver* observer) {
  if (observer == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    if (std::find(mObservers.begin(), mObservers.end(), observer) == mObservers.end()) mObservers.push_back(observer);
  }
  ServerLink::Instance().KeepListening(true);
}

void EventPump::RemoveObserver(Quenthal::WebServices::IWebServicesObserver* observer) {
  std::lock_guard<std::mutex> lock(mMutex);
  mObservers.erase(std::remove(mObservers.begin(), mObservers.end(), observer), mObservers.end());
}

bool EventPump::IsObserving(Quenthal::WebServices::IWebServicesObserver* observer) {
  std::lock_guard<std::mutex> lock(mMutex);
  return std::find(mObservers.begin(), mObservers.end(), observer) != mObservers.end();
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
  // Outside the lock: an observer may call back into the plug-in, and remove itself or another
  // one there, which its host may then free.
  for (const PendingEvent& event : events) {
    for (Quenthal::WebServices::IWebServicesObserver* observer : observers) {
      if (!IsObserving(observer)) continue;
      observer->OnWebServicesEvent(event.code, event.details.c_str());
    }
  }
  return static_cast<int>(events.size());
}

void EventPump::Clear() {
  std::lock_guard<std::mutex> lock(mMutex);
  mQueue.clear();
}

void EventPump::Push(const Json::Value& event) {
  {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mObservers.empty()) return;
  }
  PendingEvent pending;
  if (!TranslateEvent(event, pending)) return;
  std::lock_guard<std::mutex> lock(mMutex);
  if (mObservers.empty()) return;
  // A host that never dispatches must not grow the queue without end; the oldest go first.
  if (mQueue.size() >= kMaxQueuedEvents) mQueue.pop_front();
  mQueue.push_back(std::move(pending));
}

}  // namespace QzSSOClient
