#pragma once

// Owning handles for GLib, GObject and libsoup references.

#include <glib-object.h>
#include <libsoup/soup.h>

#include <memory>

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

}  // namespace shell::gtk
