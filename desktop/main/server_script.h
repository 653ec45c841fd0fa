#pragma once

#include <string>
#include <string_view>

#include "app.h"
#include "asset_service.h"

namespace brikolt {

// `text` as a quoted JSON string that is also safe inside an HTML script
// element: <, >, &, U+2028 and U+2029 are escaped, and each byte outside a
// valid UTF-8 sequence becomes U+FFFD.
std::string jsonString(std::string_view text);

// Answers "/server.js" with a one-line script that sets the page global to
// the server base address; every other path gets the plain 404 reply.
void serveServerScript(const App& app, const shell::Request& request, shell::ResponseWriter& response);

// The asset service's fallback handler. It refers to `app`, which must
// outlive it, and reads the server address afresh on every request.
shell::RequestHandler serverScriptHandler(const App& app);

}  // namespace brikolt
