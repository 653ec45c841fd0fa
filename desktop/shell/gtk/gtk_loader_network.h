#pragma once

// What the window's own start page hears of the network (loader_network.h).

#include <webkit2/webkit2.h>

#include <memory>
#include <vector>

#include "gobject_handles.h"
#include "shell.h"

namespace shell::gtk {

// Answers the start page's failed probes with whose fault it was (the
// system's network monitor and a look whether the server can be reached
// at all) and the retry schedule, and tells it when the network comes back.
// A relay in a script world of its own carries the messages: only the
// window's own pages have it.
class LoaderNetwork {
public:
    LoaderNetwork() = default;
    LoaderNetwork(const LoaderNetwork&) = delete;
    LoaderNetwork& operator=(const LoaderNetwork&) = delete;
    ~LoaderNetwork();

    // Adds the relay and the handler to `content`, which must outlive this.
    [[nodiscard]] Error attach(WebKitUserContentManager* content);

private:
    static gboolean onMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                              gpointer self);
    static void onNetworkChanged(GNetworkMonitor*, gboolean available, gpointer self);

    GObjectPtr<GNetworkMonitor> monitor_;
    // Pages waiting for the network to come back, each answered once, with
    // the context their message came in (a context of our own would bring a
    // script engine of its own up and down for one string).
    struct Waiting {
        WebKitScriptMessageReply* reply;
        GObjectPtr<JSCContext> context;
    };
    std::vector<Waiting> waiting_;
    SignalHandlers handlers_;  // after monitor_: taken off before it goes
};

}  // namespace shell::gtk
