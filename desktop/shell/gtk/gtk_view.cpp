#include "gtk_view.h"

#include <malloc.h>

#include <algorithm>
#include <utility>

#include "css_color.h"
#include "gtk_downloads.h"
#include "gtk_menu_bar.h"
#include "gtk_own_scripts.h"
#include "gtk_popups.h"
#include "gtk_store_notice.h"
#include "gtk_window_fit.h"
#include "window_fit.h"

namespace shell::gtk {
namespace {

// Start-up (toolkit, web context, icons, the first pages) is over this long
// after the main window shows.
constexpr guint startupSettleS = 2;

// What start-up freed stays with the process unless handed back: about
// 2 MiB of free pages amid the heap's live ones, for as long as it runs.
gboolean returnFreedHeap(gpointer) {
    malloc_trim(0);
    return G_SOURCE_REMOVE;
}

}  // namespace

View::View(const Options& options, WebStore& store, ViewHost host)
    : options_(options),
      store_(store),
      host_(std::move(host)),
      loops_([this] {
          if (closeAfterLoops_) closeAfterLoopsSource_ = SourceId(g_idle_add(onLoopsOver, this));
      }),
      links_(widgets_, options_.service, userAction_, notice_, closeQuestion_,
             [this]() -> WebKitWebView* { return host_.openPopup ? host_.openPopup(*this) : nullptr; }),
      keys_(widgets_, userAction_, [this] { reload(); }),
      pageEvents_(widgets_, options_, committedUri_, notice_, closeQuestion_, loops_, userAction_,
                  {.showWindow = [this] { showWindow(); }, .reload = [this] { reload(); }}) {}

void View::openMain(WebKitUserContentManager* content, const std::string& first, const std::string& warmUp) {
    const GObjectPtr<WebKitSettings> settings = adopt(webkit_settings_new());
    webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
    view_ = adopt(WEBKIT_WEB_VIEW(
        g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", store_.context(), "user-content-manager",
                                       content, "settings", settings.get(), nullptr))));
    build(true);
    // WebKit starts connecting for a page load as soon as it is asked for
    // one, before the web process even runs: asking for the server and
    // refusing that load before it sends anything warms the connection that
    // the first page's probe then uses, so the probe waits for no handshake.
    if (!warmUp.empty()) {
        links_.refuseOnce(warmUp);
        webkit_web_view_load_uri(view_.get(), warmUp.c_str());
    }
    webkit_web_view_load_uri(view_.get(), first.c_str());
}

WebKitWebView* View::openPopup(View& opener) {
    view_ = newPopupView(opener.view_.get());
    popup_ = true;
    widgets_.popup = true;
    opener_ = &opener;
    // What the click that opened it may still bring about is the pop-up's too, and no more.
    userAction_.share(opener.userAction_);
    opener.popups_.push_back(this);
    build(false);
    return view_.get();
}

void View::build(bool main) {
    widgets_.web = view_.get();
    widgets_.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(widgets_.window);
    // A group of its own, which its boxes join: a modal box of one window
    // leaves the process's other windows usable.
    const GObjectPtr<GtkWindowGroup> group = adopt(gtk_window_group_new());
    gtk_window_group_add_window(group.get(), window);
    gtk_window_set_title(window, options_.title.c_str());
    if (main) {
        const Rect work = workArea(nullptr);
        const WindowFit fit = fitWindow(options_.size, options_.minSize, {work.width, work.height});
        gtk_window_set_default_size(window, fit.size.width, fit.size.height);
        if (fit.minimum.width > 0 || fit.minimum.height > 0) {
            GdkGeometry hints{};
            hints.min_width = fit.minimum.width;
            hints.min_height = fit.minimum.height;
            gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
        }
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
        keepFrameInWorkArea(window, fit.minimum);
    }

    // The theme's own grey would show for a frame before the page paints.
    const GObjectPtr<GtkCssProvider> css = adopt(gtk_css_provider_new());
    const std::string rule = "window { background-color: " + cssColor(options_.background) + "; }";
    gtk_css_provider_load_from_data(css.get(), rule.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(widgets_.window), GTK_STYLE_PROVIDER(css.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_signal_connect(widgets_.window, "destroy", G_CALLBACK(onDestroy), this);
    g_signal_connect(widgets_.window, "delete-event", G_CALLBACK(onDeleteEvent), this);
    g_signal_connect(widgets_.window, "window-state-event", G_CALLBACK(onWindowState), this);

    const GdkRGBA background{options_.background.r / 255.0, options_.background.g / 255.0,
                             options_.background.b / 255.0, options_.background.a / 255.0};
    webkit_web_view_set_background_color(view_.get(), &background);
    connectView();
    store_.add(view_.get(), options_);

    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    if (main) {
        if (GtkWidget* menuBar = buildMenuBar(options_.menu, window))
            gtk_box_pack_start(GTK_BOX(column), menuBar, FALSE, FALSE, 0);
    }
    gtk_box_pack_start(GTK_BOX(column), notice_.widget(), FALSE, FALSE, 0);
    if (!store_.unusableFolders().empty()) gtk_box_pack_start(GTK_BOX(column), newStoreNotice(), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(column), siteBar_.widget(), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(column), GTK_WIDGET(view_.get()), TRUE, TRUE, 0);
    handleDownloads(
        store_.context(), view_.get(), GTK_BOX(column), store_.downloadWork(),
        [this]() -> WebKitWebView* {
            View* target = downloadsGoTo();
            return target && target->view_ ? target->view_.get() : nullptr;
        },
        [this] { return userAction_.take(Effect::Download); },
        [this] {
            if (host_.downloadsEnded) host_.downloadsEnded(*this);
        });
    gtk_container_add(GTK_CONTAINER(widgets_.window), column);
    // A pop-up, which has no menu, reloads with the menu's key too.
    keys_.attach(column, opener_ != nullptr);
    gtk_widget_grab_focus(GTK_WIDGET(view_.get()));
}

void View::connectView() {
    WebKitWebView* view = view_.get();
    failureNotice_.attach(view);  // first: its own link goes before the navigation policy below
    siteBar_.attach(view, failureNotice_, userAction_);
    fileDrop_.attach(view, shellWorld);
    handlers_.connect(view, "context-menu",
                      G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                     gpointer) -> gboolean { return TRUE; }),
                      this);
    handlers_.connect(view, "load-changed", G_CALLBACK(onLoadChanged), this);
    links_.attach();
    handlers_.connect(view, "ready-to-show", G_CALLBACK(onReadyToShow), this);
    pageEvents_.attach();
    handlers_.connect(view, "close", G_CALLBACK(onViewClose), this);
    closeQuestion_.attach([this] { return failureNotice_.replacing(); });
    if (opener_) {
        // A pop-up is named after its page.
        handlers_.connect(view, "notify::title", G_CALLBACK(+[](GObject* v, GParamSpec*, gpointer self) {
                              const auto* record = static_cast<View*>(self);
                              const gchar* title = webkit_web_view_get_title(WEBKIT_WEB_VIEW(v));
                              if (GtkWindow* window = record->window())
                                  gtk_window_set_title(window,
                                                       title && *title ? title : record->options_.title.c_str());
                          }),
                          this);
    }
}

// The main window's size, should a pop-up's page not say: the root of the openers.
Size View::mainWindowSize() const {
    const View* root = this;
    while (root->opener_) root = root->opener_;
    Size main{options_.size};
    if (root->window()) gtk_window_get_size(root->window(), &main.width, &main.height);
    return main;
}

void View::reload() {
    if (!view_ || !widgets_.window) return;
    notice_.hide();
    webkit_web_view_reload(view_.get());
}

void View::toggleMaximise() {
    if (!widgets_.window || !loaded_) return;
    if (maximised_)
        gtk_window_unmaximize(window());
    else
        gtk_window_maximize(window());
}

void View::bringToFront() {
    if (!widgets_.window) return;
    // Deiconifies too; the time lets the window manager see a fresh request, not a stale one.
    gtk_window_present_with_time(window(), g_get_monotonic_time() / 1000);
}

bool View::takeCloseUnderGrab(GdkEvent* event) {
    if (event->type != GDK_DELETE || !widgets_.window || event->any.window != gtk_widget_get_window(widgets_.window) ||
        !gtk_window_group_get_current_grab(gtk_window_get_group(window())))
        return false;
    if (host_.closeAsked) host_.closeAsked(*this);
    return true;
}

void View::askToClose(std::function<void(bool closed)> closed) {
    askMayClose([this, closed = std::move(closed)](bool mayClose) {
        if (mayClose) closeNow();
        if (closed) closed(mayClose);
    });
}

void View::askMayClose(std::function<void(bool mayClose)> answered) { closeQuestion_.ask(std::move(answered)); }

void View::queryUnsaved(std::function<void(bool unsaved)> answered) {
    closeQuestion_.queryUnsaved(std::move(answered));
}

std::size_t View::runningDownloads() const {
    return view_ && widgets_.window ? shell::gtk::runningDownloads(view_.get()) : 0;
}

void View::closeNow() {
    if (!widgets_.window) return;
    if (loops_.running()) {
        // Destroyed now, the web view would go from under WebKit's own call
        // that runs the dialog. Ended from the loop itself, once this
        // event (the answer that closes, say) is over.
        closeAfterLoops_ = true;
        if (!endDialogs_) endDialogs_ = SourceId(g_idle_add(onEndDialogs, this));
        return;
    }
    gtk_widget_destroy(widgets_.window);
}

// Every dialog over the window, a print dialog's own file dialog too, is
// cancelled: its loop returns and the handler that waited on it with it.
gboolean View::onEndDialogs(gpointer self) {
    auto* view = static_cast<View*>(self);
    view->endDialogs_.release();
    GList* windows = gtk_window_list_toplevels();
    for (GList* at = windows; at; at = at->next) g_object_ref(at->data);
    for (GList* at = windows; at; at = at->next) {
        auto* window = GTK_WINDOW(at->data);
        GtkWindow* owner = gtk_window_get_transient_for(window);
        while (owner && owner != view->window()) owner = gtk_window_get_transient_for(owner);
        if (owner && GTK_IS_DIALOG(window)) gtk_dialog_response(GTK_DIALOG(window), GTK_RESPONSE_CANCEL);
    }
    g_list_free_full(windows, g_object_unref);
    return G_SOURCE_REMOVE;
}

gboolean View::onLoopsOver(gpointer self) {
    auto* view = static_cast<View*>(self);
    view->closeAfterLoopsSource_.release();
    if (view->closeAfterLoops_ && !view->loops_.running()) view->closeNow();
    return G_SOURCE_REMOVE;
}

gboolean View::onDeleteEvent(GtkWidget*, GdkEvent*, gpointer self) {
    auto* view = static_cast<View*>(self);
    if (view->host_.closeAsked) view->host_.closeAsked(*view);
    return TRUE;
}

// A script closes the window, and WebKit has asked its page (beforeunload).
// A pop-up, which a page opened, any page that reaches it may close, as in
// browsers. The main window the program opened, not a script: no page
// closes it, neither its own nor another site's pop-up (opener.close()) or
// frame (top.close()), which WebKit cannot tell apart; the user does.
void View::onViewClose(WebKitWebView*, gpointer self) {
    auto* view = static_cast<View*>(self);
    if (!view->popup_ || !view->widgets_.window) return;
    view->closeQuestion_.settle(true);
    view->closeNow();
}

void View::onDestroy(GtkWidget*, gpointer self) {
    auto* view = static_cast<View*>(self);
    view->store_.remove(view->view_.get());
    view->widgets_.window = nullptr;
    if (view->opener_) std::erase(view->opener_->popups_, view);
    for (View* popup : view->popups_) popup->opener_ = nullptr;
    view->popups_.clear();
    view->opener_ = nullptr;
    // Whoever waits for an answer learns that the window has gone.
    view->closeQuestion_.settle(true);
    view->closeQuestion_.settleUnsaved(false);
    if (view->host_.closed) view->host_.closed(*view);
}

gboolean View::onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer self) {
    static_cast<View*>(self)->maximised_ = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    return FALSE;
}

// WebKit has the page's window features by now.
void View::onReadyToShow(WebKitWebView*, gpointer self) { static_cast<View*>(self)->showWindow(); }

void View::onLoadChanged(WebKitWebView* webView, WebKitLoadEvent event, gpointer self) {
    auto* view = static_cast<View*>(self);
    // The address of the page the window shows, as far as permissions go:
    // set when a load commits, gone while the next one is on its way.
    if (event == WEBKIT_LOAD_STARTED) view->committedUri_.clear();
    if (event == WEBKIT_LOAD_COMMITTED) {
        const gchar* uri = webkit_web_view_get_uri(webView);
        view->committedUri_ = uri ? uri : "";
        view->everCommitted_ = true;
        view->pageEvents_.committed();
        view->closeQuestion_.committed();
    }
    if (event == WEBKIT_LOAD_FINISHED) view->showWindow();
}

// Once: at the main window's first finished load (or when a page cannot
// load at all), at a pop-up's ready-to-show.
void View::showWindow() {
    if (loaded_ || !widgets_.window) return;
    loaded_ = true;
    links_.forgetRefusal();
    // Not every pop-up hears ready-to-show before its page has loaded (a link's does not).
    if (opener_) placePopup(window(), view_.get(), opener_->window(), mainWindowSize());
    gtk_widget_show_all(widgets_.window);
    if (!opener_) g_timeout_add_seconds_full(G_PRIORITY_LOW, startupSettleS, returnFreedHeap, nullptr, nullptr);
    if (host_.shown) host_.shown(*this);
}

// A pop-up whose first page turned into a download has nothing to show: its
// opener's window tells about the download, and the pop-up goes.
View* View::downloadsGoTo() {
    if (!opener_ || everCommitted_ || !widgets_.window) return this;
    if (!closedByDownload_) {
        closedByDownload_ = true;
        g_idle_add(
            [](gpointer window) {
                gtk_widget_destroy(GTK_WIDGET(window));
                g_object_unref(window);
                return G_SOURCE_REMOVE;
            },
            g_object_ref(widgets_.window));
    }
    return opener_;
}

}  // namespace shell::gtk
