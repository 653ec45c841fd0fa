#pragma once

// What the process does when its X display goes away.

namespace shell::gtk {

class WebStore;

// When the X connection is lost the toolkit ends the process at once
// (_exit, no exit handlers): the store's own folder is dropped first. Not on
// Wayland, whose client library gives no such hook; a later start sweeps it.
void watchDisplayLoss(WebStore& store);

}  // namespace shell::gtk
