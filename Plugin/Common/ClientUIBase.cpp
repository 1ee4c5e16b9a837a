// The UI part's bookkeeping shared by the client plug-ins.
#include "ClientUIBase.h"

#include <algorithm>

namespace QzSSOPluginCommon {

using Quenthal::WebServicesUI::IWebServicesUIObserver;

long ClientUIBase::GetHostApplicationWindow() {
  std::lock_guard<std::mutex> lock(mMutex);
  return mWindow;
}

void ClientUIBase::SetHostApplicationWindow(long window) {
  std::lock_guard<std::mutex> lock(mMutex);
  mWindow = window;
}

void ClientUIBase::AddObserver(IWebServicesUIObserver* observer) {
  std::lock_guard<std::mutex> lock(mMutex);
  if (observer != nullptr && std::find(mObservers.begin(), mObservers.end(), observer) == mObservers.end()) {
    mObservers.push_back(observer);
  }
}

void ClientUIBase::RemoveObserver(IWebServicesUIObserver* observer) {
  std::lock_guard<std::mutex> lock(mMutex);
  mObservers.erase(std::remove(mObservers.begin(), mObservers.end(), observer), mObservers.end());
}

void ClientUIBase::NotifyObservers(std::int32_t event, const std::wstring& details) {
  std::vector<IWebServicesUIObserver*> observers;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    observers = mObservers;
  }
  for (IWebServicesUIObserver* observer : observers) observer->OnWebServicesUIEvent(event, details.c_str());
}

}  // namespace QzSSOPluginCommon
