#pragma once

// The page bindings of the window's own pages.

#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "bindings.h"
#include "gobject_handles.h"
#include "shell.h"

namespace shell::gtk {

// The pages of the window's own origin get the bound methods: a script of
// theirs calls them, and a relay in a script world of its own carries the
// calls to the native handler, so foreign pages never see the handler at all.
class Bindings {
public:
    // `mainPage` names the page committed in the main window (empty while
    // none is): calls are answered only while it is one of ours.
    Bindings(const std::vector<BoundRecord>& bind, std::function<std::string()> mainPage)
        : bind_(bind), mainPage_(std::move(mainPage)) {}
    Bindings(const Bindings&) = delete;
    Bindings& operator=(const Bindings&) = delete;

    // Adds the scripts and the handler to `content`, which must outlive this.
    [[nodiscard]] Error attach(WebKitUserContentManager* content);

private:
    static gboolean onCall(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer self);

    const std::vector<BoundRecord>& bind_;
    std::function<std::string()> mainPage_;
    SignalHandlers handlers_;
};

}  // namespace shell::gtk
