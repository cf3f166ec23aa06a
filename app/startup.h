// The program's start-up: the shell assembled from the program's parts, then the event loop.
#pragma once

#include "shell/app.h"

namespace kestrova {

// Bridge text, builder, extensions, PendingLinks, setup hook, AppConfig on its own 8 MiB thread,
// build. A second launch hands over and ends inside. Any failure is fatal: one line on standard
// error, then fail-fast.
shell::App assemble();

// assemble() and the event loop. Never returns.
[[noreturn]] void start();

}  // namespace kestrova
