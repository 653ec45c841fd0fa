#pragma once

// Scripts of ours that run in a page: the world they run in, and what they
// answered.

#include <webkit2/webkit2.h>

#include <memory>
#include <utility>

#include "gobject_handles.h"

namespace shell::gtk {

// Our own scripts in the page run in a world of their own, out of the page's reach.
inline constexpr const char* shellWorld = "brikolt-shell";

// A user script of ours until the content manager has taken its own reference.
using UserScriptPtr = std::unique_ptr<WebKitUserScript, Release<webkit_user_script_unref>>;

// What a script of ours run in a page answered: its value (null when the
// script failed), or `cancelled` when its run was called off with the
// record that asked, which may be gone.
struct ScriptAnswer {
    GObjectPtr<JSCValue> value;
    bool cancelled = false;
};

inline ScriptAnswer finishScript(GObject* source, GAsyncResult* result) {
    GError* raw = nullptr;
    GObjectPtr<JSCValue> value{webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &raw)};
    const GErrorPtr error{raw};
    return {std::move(value), error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)};
}

}  // namespace shell::gtk
