// The plug-in's own settings file of the user: what a host sets that outlives the process.
#pragma once

#include <string>

#include <json/value.h>

namespace QzSSOClient {

// $XDG_CONFIG_HOME/qzsso/client.json (~/.config/qzsso/client.json without an absolute
// XDG_CONFIG_HOME); "" when neither names an absolute folder.
std::string UserSettingsPath();

// The settings as one JSON object; an empty object when the file is missing, unreadable, not a
// JSON object, or not trustworthy (see StdFileTrust::CheckFile: the refusal goes to the log and
// the file is left alone).
Json::Value LoadUserSettings();

// Replaces the file atomically (a private temporary file beside it, synced, then renamed over
// it), mode 0600, its folder made 0700 when missing. False, with the reason in the log, on failure.
bool SaveUserSettings(const Json::Value& settings);

}  // namespace QzSSOClient
