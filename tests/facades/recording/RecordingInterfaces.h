// The recording implementations of the client interfaces, one file each.
#pragma once

#include <memory>

#include <QzSSOServices/ISSOClient.h>
#include <QzSSOServices/ISSOClientModule.h>
#include <QzSSOServices/ISSOClientUI.h>

namespace recording {

std::shared_ptr<Quenthal::SSOServices::ISSOClient> MakeRecordingClient();
std::shared_ptr<Quenthal::SSOServices::ISSOClientUI> MakeRecordingClientUI();
std::shared_ptr<Quenthal::SSOServices::ISSOClientModule> MakeRecordingClientModule();

}  // namespace recording
