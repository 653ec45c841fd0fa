// The floor of the benchmark: the least a GTK 3 + WebKitGTK window can do to
// show a page, with the same web-process sandbox as the program. No loader,
// no menu, no bindings; it loads the address it is given directly.
//
// With --same-rules it keeps the start-up order the program must keep and
// nothing else: the window stays hidden until a small first page (a spinner,
// served from this process) has loaded, then it is shown and loads the
// address. What that order costs by itself is the difference to the floor.
//
//     bench_floor [--same-rules] <url>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr char kFirstPageUri[] = "floor://start/";

constexpr char kFirstPage[] = R"(<!DOCTYPE html>
<html lang="cs"><head><meta charset="UTF-8"><title>Floor</title><style>
html, body { margin: 0; height: 100%; background: #fbfcfe; }
.box { height: 100%; display: flex; align-items: center; justify-content: center; }
.spin { width: 26px; height: 26px; border: 3px solid #ffe0c7; border-top-color: #ff6b0b; border-radius: 50%;
        animation: s 0.9s linear infinite; }
@keyframes s { from { transform: rotate(0deg); } to { transform: rotate(360deg); } }
</style></head><body><div class="box"><div class="spin"></div></div></body></html>
)";

struct Window {
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    const char* target = nullptr;
    bool shown = false;
};

void serveFirstPage(WebKitURISchemeRequest* request, gpointer) {
    GInputStream* stream = g_memory_input_stream_new_from_data(kFirstPage, std::strlen(kFirstPage), nullptr);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(std::strlen(kFirstPage)), "text/html");
    g_object_unref(stream);
}

// Shown once the first page has loaded, then on to the real address.
void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* w = static_cast<Window*>(data);
    if (event != WEBKIT_LOAD_FINISHED || w->shown) return;
    const gchar* uri = webkit_web_view_get_uri(view);
    if (!uri || !g_str_has_prefix(uri, "floor:")) return;
    w->shown = true;
    gtk_widget_show_all(w->window);
    webkit_web_view_load_uri(view, w->target);
}

}  // namespace

int main(int argc, char** argv) {
    const bool sameRules = argc == 3 && std::strcmp(argv[1], "--same-rules") == 0;
    if (argc != 2 && !sameRules) {
        std::fprintf(stderr, "usage: %s [--same-rules] <url>\n", argv[0]);
        return 2;
    }
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "cannot open display\n");
        return 1;
    }
    WebKitWebContext* context = webkit_web_context_new();
    webkit_web_context_set_sandbox_enabled(context, TRUE);

    Window w;
    w.target = argv[argc - 1];
    w.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(w.window), 1320, 860);
    g_signal_connect(w.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    w.view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
    gtk_container_add(GTK_CONTAINER(w.window), GTK_WIDGET(w.view));
    if (sameRules) {
        webkit_web_context_register_uri_scheme(context, "floor", serveFirstPage, nullptr, nullptr);
        g_signal_connect(w.view, "load-changed", G_CALLBACK(onLoadChanged), &w);
        webkit_web_view_load_uri(w.view, kFirstPageUri);
        gtk_widget_show(GTK_WIDGET(w.view));
    } else {
        webkit_web_view_load_uri(w.view, w.target);
        gtk_widget_show_all(w.window);
    }
    gtk_main();
    g_object_unref(context);
    return 0;
}
