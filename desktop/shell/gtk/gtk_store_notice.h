#pragma once

// The bar that tells a run on profile folders that are not the user's alone
// that it keeps nothing (see WebStore::open).

#include <gtk/gtk.h>

namespace shell::gtk {

// A bar that says the run keeps nothing, and why in a word.
GtkWidget* newStoreNotice();

}  // namespace shell::gtk
