#pragma once

// Notification permission asked for by pages already granted it.

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

namespace shell::gtk {

// Pages of `origins` (those granted notifications up front) that ask for the
// permission without a click get "granted", as in a browser.
void answerGrantedNotificationRequests(WebKitUserContentManager* content, const std::vector<std::string>& origins);

}  // namespace shell::gtk
