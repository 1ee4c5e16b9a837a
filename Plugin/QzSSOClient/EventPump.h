// The server's events for the host's observers: queued as the kept connection receives them,
// handed to the observers on the host's thread (HasEvent, DispatchEvent).
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include <json/value.h>

#include <QzSSOServices/WebServicesTypes.h>

namespace QzSSOClient {

struct PendingEvent {
  std::int32_t code = 0;  // a WebServicesEvent
  std::wstring details;   // e.g. "signed_in subject=... name=..."; never a token
};

class EventPump {
 public:
  static EventPump& Instance();

  // The first observer keeps the server's connection open, so that events keep coming.
  void AddObserver(Quenthal::WebServices::IWebServicesObserver* observer);
  void RemoveObserver(Quenthal::WebServices::IWebServicesObserver* observer);
  bool HasEvent();
  // Calls every observer for each queued event, on the caller's thread; returns the events.
  int Dispatch();
  void Clear();
  // Queues one event line of the server while an observer is registered; only then is it
  // translated.
  void Push(const Json::Value& event);

 private:
  EventPump() = default;
  bool IsObserving(Quenthal::WebServices::IWebServicesObserver* observer);

  std::mutex mMutex;
  std::vector<Quenthal::WebServices::IWebServicesObserver*> mObservers;
  std::deque<PendingEvent> mQueue;
};

// The event code and details for one event of the server; false for an unknown event.
bool TranslateEvent(const Json::Value& event, PendingEvent& pending);

}  // namespace QzSSOClient
