// The host's configuration record as a JSON text, and its equality.
#pragma once

#include <string>

#include <QzSSOServices/WebServicesConfiguration.h>

namespace QzSSOClient {

// {"Server": 0, "ConsumerKey": "...", ...}: the server and every text of the record, by the
// record's own property names (the CIP user identifier, which the record never keeps, left out).
// "" for a null record.
std::string ConfigurationToJson(const Quenthal::WebServices::WebServicesConfiguration* configuration);

// Sets the members the text holds and leaves the others; 1 on success. A null record, a text that
// is not a JSON object, a member of the wrong kind or a text member that is not UTF-8 gives 0 and
// changes nothing. Unknown members are ignored.
int ConfigurationFromJson(Quenthal::WebServices::WebServicesConfiguration* configuration, const std::string& json);

// Equal server and equal texts.
bool ConfigurationsEqual(const Quenthal::WebServices::WebServicesConfiguration& left,
                         const Quenthal::WebServices::WebServicesConfiguration& right);

}  // namespace QzSSOClient
