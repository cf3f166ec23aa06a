// The entry of the toolkit module: the launcher loads it once it knows that this process is the
// running instance, so that a second launch never loads GTK or WebKit.
#include "shell/gtk/engine/engine.h"

#include "shell/gtk/platform.h"

extern "C" __attribute__((visibility("default"))) shell::Platform* KESTROVA_GTK_MODULE_ENTRY(
    shell::EventLogSink log) {
  shell::use_event_log_sink(log);
  return new shell::gtk::GtkPlatform();
}
