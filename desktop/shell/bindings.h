#pragma once

// Page-script bindings, shared by every backend: the script that offers the
// bound records to the page, and the dispatch of one call message.

#include <string>
#include <string_view>
#include <vector>

#include "shell.h"

namespace shell {

// The page's namespace object: window.bridge.<package>.<record>.<method>.
inline constexpr std::string_view bindingRoot = "bridge";

// The page's functions talk to the backend's relay only through these two
// DOM events on `document`, whose detail is a JSON text. The relay lives
// where foreign pages cannot reach it, so the page never holds a native
// handle itself.
inline constexpr std::string_view callEvent = "bridge:call";
inline constexpr std::string_view replyEvent = "bridge:reply";

// The script that defines the bound methods in the page. Each is a
// function returning a promise that resolves with the method's text.
[[nodiscard]] std::string bindingScript(const std::vector<BoundRecord>& records);

struct BindingResult {
    std::string value;
    Error err;
};

// Runs the method a call message names: {"id":n,"name":"pkg.Record.Method","args":[...]}.
// Calls with arguments are refused without running the method.
[[nodiscard]] BindingResult callBound(const std::vector<BoundRecord>& records, std::string_view message);

}  // namespace shell
