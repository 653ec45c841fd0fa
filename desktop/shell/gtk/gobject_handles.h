#pragma once

// Owning handles for GLib, GObject and libsoup references.

#include <glib-object.h>
#include <libsoup/soup.h>

#include <memory>
#include <utility>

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
// it (G_SOURCE_CONTINUE) until then.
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

private:
    guint id_ = 0;
};

}  // namespace shell::gtk
