#pragma once

// Owning handles for GLib, GObject and libsoup references.

#include <glib-object.h>
#include <libsoup/soup.h>

#include <memory>
#include <utility>
#include <vector>

namespace shell::gtk {

// Calls the library's own release function for the handle.
template <auto release>
struct Release {
    template <typename T>
    void operator()(T* handle) const {
        release(handle);
    }
};

template <typename T>
using GObjectPtr = std::unique_ptr<T, Release<g_object_unref>>;

// Takes over a reference that the caller already owns (a "transfer full" return).
template <typename T>
GObjectPtr<T> adopt(T* object) {
    return GObjectPtr<T>(object);
}

using GCharPtr = std::unique_ptr<gchar, Release<g_free>>;
using GErrorPtr = std::unique_ptr<GError, Release<g_error_free>>;
using GBytesPtr = std::unique_ptr<GBytes, Release<g_bytes_unref>>;
using GUriPtr = std::unique_ptr<GUri, Release<g_uri_unref>>;

// A source on the main context, removed with its owner; its callback keeps
// it (G_SOURCE_CONTINUE) until then, or ends it with release() and
// G_SOURCE_REMOVE.
class SourceId {
public:
    SourceId() = default;
    explicit SourceId(guint id) : id_(id) {}
    SourceId(SourceId&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
    SourceId& operator=(SourceId&& other) noexcept {
        if (this != &other) {
            reset();
            id_ = std::exchange(other.id_, 0);
        }
        return *this;
    }
    SourceId(const SourceId&) = delete;
    SourceId& operator=(const SourceId&) = delete;
    ~SourceId() { reset(); }

    void reset() {
        if (id_) g_source_remove(std::exchange(id_, 0));
    }
    // From the source's own callback, which then returns G_SOURCE_REMOVE:
    // nothing is left to remove.
    void release() { id_ = 0; }
    explicit operator bool() const { return id_ != 0; }

private:
    guint id_ = 0;
};

// Handlers its owner connected, taken off when the owner goes, so nothing
// calls into a record that has gone. Each object must outlive the owner
// (the owner holds a reference where it might not); handlers the object
// dropped itself, as a destroyed widget does, are left alone.
class SignalHandlers {
public:
    SignalHandlers() = default;
    SignalHandlers(const SignalHandlers&) = delete;
    SignalHandlers& operator=(const SignalHandlers&) = delete;
    ~SignalHandlers() { clear(); }

    gulong connect(gpointer instance, const char* signal, GCallback handler, gpointer data,
                   GClosureNotify destroyData = nullptr, GConnectFlags flags = GConnectFlags{}) {
        const gulong id = g_signal_connect_data(instance, signal, handler, data, destroyData, flags);
        handlers_.emplace_back(instance, id);
        return id;
    }

    void clear() {
        for (const auto& [instance, id] : handlers_) {
            if (g_signal_handler_is_connected(instance, id)) g_signal_handler_disconnect(instance, id);
        }
        handlers_.clear();
    }

private:
    std::vector<std::pair<gpointer, gulong>> handlers_;
};

}  // namespace shell::gtk
