#pragma once

// Stand-ins for the web view's COM objects: each plays the few methods the
// backend calls and records what it was told, so tests can check the
// backend's use of the web view without a runtime. One header per family of
// interfaces; this one brings them all.

#include "fake_environment.h"
