// The server's events, received on a subscribed connection by a thread of the plug-in's own and
// handed to the host's observers on the host's thread (HasEvent, DispatchEvent).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QzSSOServices/WebServicesTypes.h>

namespace QzSSOClient {

struct PendingEvent {
  std::int32_t code = 0;  // a WebServicesEvent
  std::wstring details;   // e.g. "signed_in subject=... name=..."; never a token
};

class EventPump {
 public:
  static EventPump& Instance();
  ~EventPump();

  void AddObserver(Quenthal::WebServices::IWebServicesObserver* observer);
  void RemoveObserver(Quenthal::WebServices::IWebServicesObserver* observer);
  bool HasEvent();
  // Calls every observer for each queued event, on the caller's thread; returns the events.
  int Dispatch();
  void Clear();

 private:
  EventPump() = default;
  void EnsureRunning();
  void Run();
  void Push(PendingEvent event);

  std::mutex mMutex;
  std::condition_variable mStopped;
  std::vector<Quenthal::WebServices::IWebServicesObserver*> mObservers;
  std::deque<PendingEvent> mQueue;
  std::thread mThread;
  bool mStop = false;
  int mWakePipe[2] = {-1, -1};
};

// The event code and details for one event line of the server; false for an unknown event.
bool TranslateEvent(const std::string& line, PendingEvent& event);

}  // namespace QzSSOClient
