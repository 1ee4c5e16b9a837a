// The bookkeeping of a plug-in's UI part: the host's window, the UI observers and the slots the
// library never calls. A plug-in derives from it and says only how it signs in and out.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <QzSSOServices/ISSOClientUI.h>

namespace QzSSOPluginCommon {

class ClientUIBase : public Quenthal::SSOServices::ISSOClientUI {
 public:
  void Reserved2() override {}
  void Reserved3() override {}
  long GetHostApplicationWindow() override;
  void SetHostApplicationWindow(long window) override;
  void Reserved9() override {}
  void Reserved13() override {}
  // An observer is kept once however often it is added.
  void AddObserver(Quenthal::WebServicesUI::IWebServicesUIObserver* observer) override;
  void RemoveObserver(Quenthal::WebServicesUI::IWebServicesUIObserver* observer) override;
  void Reserved16() override {}
  void Reserved17() override {}

 protected:
  // Tells every UI observer, on the calling thread; the list is copied first, so that an observer
  // may remove itself from within its call.
  void NotifyObservers(std::int32_t event, const std::wstring& details);

 private:
  std::mutex mMutex;
  long mWindow = 0;
  std::vector<Quenthal::WebServicesUI::IWebServicesUIObserver*> mObservers;
};

}  // namespace QzSSOPluginCommon
