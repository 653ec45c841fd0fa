#pragma once

// The desktop web-view shell: one native window hosting the system web view,
// with a native menu bar, message dialogs, an asset service for the window's
// own origin and records bound for page scripts. Backends live in one folder
// each (gtk/ today); nothing here names a toolkit.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "asset_service.h"

namespace shell {

// Empty means no error.
using Error = std::string;

// Opaque handle handed to the startup hook; every operation takes it first.
struct Context;

struct Color {
    std::uint8_t r, g, b, a;
};

struct Size {
    int width;
    int height;
};

struct Accelerator {
    std::string key;                     // a single lower-case letter, e.g. "r"
    std::vector<std::string> modifiers;  // "cmdorctrl", "ctrl", "shift", "alt", "super"
};

// The platform's command key with `key` (lower-cased).
[[nodiscard]] Accelerator cmdOrCtrl(std::string_view key);

enum class ItemType { Text, Submenu };

// A standard menu the platform may fill. Still the number menus are described
// with (0 none), so a menu model written as numbers reads the same.
enum class MenuRole : int { None = 0, AppMenu = 1, EditMenu = 2 };

struct MenuItem {
    std::string label;
    MenuRole role = MenuRole::None;
    std::vector<Accelerator> accelerator;  // empty or one
    ItemType type = ItemType::Text;
    bool disabled = false;
    bool hidden = false;
    bool checked = false;
    std::vector<MenuItem> submenu;
    std::function<void(const MenuItem&)> click;
};

struct Menu {
    std::vector<MenuItem> items;
};

// What a message dialog is: it informs, warns, reports a failure or asks.
enum class DialogKind { Info, Warning, Failure, Question };

struct DialogOptions {
    DialogKind kind = DialogKind::Info;
    std::string title;
    std::string message;
    std::vector<std::string> buttons;
    std::string defaultButton;
    std::string cancelButton;
    std::string icon;  // image bytes; empty for none
    // The address the agreeing button opens, if it opens one: the question
    // names its host below the message (questions::opensPageLine).
    std::string opensPage;
};

struct DialogAnswer {
    std::string answer;
    Error err;
};

struct BoundMethod {
    std::string name;
    std::function<std::string()> call;
};

// A record whose methods page scripts reach as
// window.bridge.<package>.<name>.<method>(), each returning a promise.
struct BoundRecord {
    std::string package;
    std::string name;
    std::vector<BoundMethod> methods;
};

struct AssetOptions {
    FileSet files;
    RequestHandler handler;
};

// The About box's texts for a platform whose menu has its own About item
// (not one we build); the program fills it all the same.
struct AboutInfo {
    std::string title;
    std::string message;
    std::string icon;
};

// Options only a Windows backend reads; none are needed yet. Kept, with
// macAbout below, because the program fills the shell's options as they are
// described for every platform, built here or not.
struct WindowsOptions {};

// Where the web view keeps what outlives a run (cookies, storage, and with
// them the user's login) and its cache. With `data` empty nothing is kept:
// the store lives in memory for the run. `cache` empty: the web view's own
// choice (WebView2 keeps its cache inside `data`).
struct ProfileOptions {
    std::filesystem::path data;
    std::filesystem::path cache;
};

// The service the window is dedicated to. A top-level page of any other
// origin shows a bar naming its host; its "Zpět do služby" goes back to the
// service's last page in the history, or loads `home` when there is none.
// `origin` empty: no bar.
struct ServiceOptions {
    std::string origin;  // "https://host[:port]"
    std::string home;    // the page the service starts from, e.g. its login page
};

struct Options;

// Starts on one profile share one web view store where the platform's web
// view does not do so by itself: a later start opens its window in the
// process of the first, which owns the profile, and ends when that window
// closes. The later start sends `handOver` (the program's own text); the
// first process builds that window's options from it with `optionsFor`,
// whose result it keeps while the process runs. Without `optionsFor` every
// start keeps its window in its own process.
struct SharingOptions {
    std::string handOver;
    std::function<std::shared_ptr<const Options>(const std::string& handOver)> optionsFor;
};

struct Options {
    std::string title;
    Size size{0, 0};
    Size minSize{0, 0};
    Color background{255, 255, 255, 255};
    AssetOptions assets;
    Menu menu;
    std::function<void(Context*)> onStartup;
    std::vector<BoundRecord> bind;
    // Origins ("https://host[:port]") whose pages may show desktop
    // notifications without asking; every other permission is refused.
    std::vector<std::string> notificationOrigins;
    ServiceOptions service;
    AboutInfo macAbout;
    WindowsOptions windows;
    // An http(s) origin the window's first page will talk to; the backend may
    // start connecting to it while the web view starts. Empty for none.
    std::string preconnect;
    ProfileOptions profile;
    SharingOptions sharing;
    // The application's id in reverse-DNS form, the name of its desktop
    // entry; the desktop matches the window to the entry by it (its last
    // part is the window class). Empty: the toolkit's default.
    std::string applicationId;
};

// Opens the window and runs it on the calling thread until it is closed.
// Returns an error when the shell cannot start (no display, no web view).
[[nodiscard]] Error run(const Options& options);

// Operations; callable from any thread, each runs on the window's thread.
// A null context does nothing.
void reload(Context* ctx);
void toggleMaximise(Context* ctx);
void openURL(Context* ctx, std::string_view url);
// Blocks the caller until the user answers.
DialogAnswer messageDialog(Context* ctx, const DialogOptions& dialog);

}  // namespace shell
