/*
 * Carries each operation of a window handle to the platform backend through the AppCore that every
 * copy of the handle shares. Each method copies the core pointer and the window id into a lambda,
 * so the work refers to no member of the handle itself. Operations that must hand back an answer
 * (current_url and both evaluate_script forms) go through call_on_loop, with a failure result
 * saying the loop did not answer. The rest go through post_to_loop and return its Status.
 */
#include "shell/window.h"

#include "shell/app.h"
#include "shell/app_core.h"

namespace shell {

WebviewWindow::WebviewWindow(std::shared_ptr<AppCore> core, WindowId id, std::string label)
    : core_(std::move(core)), id_(id), label_(std::move(label)) {}

AppHandle WebviewWindow::app_handle() const {
  return AppHandle(core_);
}

Result<Url> WebviewWindow::current_url() const {
  const std::shared_ptr<AppCore> core = core_;
  const WindowId id = id_;
  const Result<std::string> address = core->call_on_loop<Result<std::string>>(
      [core, id] { return core->platform->current_url(id); },
      fail("the event loop did not answer"));
  // A failure from the loop or the backend is passed on with its error unchanged.
  if (!address) return std::unexpected(address.error());
  auto url = Url::parse(*address);
  // A backend address that Url::parse rejects becomes a failure naming that address, rather than
  // an empty or partial Url.
  if (!url) return fail("the current address does not parse: " + *address);
  return std::move(*url);
}

Status WebviewWindow::evaluate_script(std::string script) const {
  const std::shared_ptr<AppCore> core = core_;
  const WindowId id = id_;
  // Waits off the loop too: the caller needs to know whether the page took the script.
  return core->call_on_loop<Status>(
      [core, id, script = std::move(script)] {
        return core->platform->evaluate_script(id, script);
      },
      fail("the event loop did not answer"));
}

Status WebviewWindow::evaluate_script(std::string script, ScriptResultHandler on_result) const {
  const std::shared_ptr<AppCore> core = core_;
  const WindowId id = id_;
  // The lambda is mutable so that on_result, a captured member, can be moved on into the backend
  // call, which then owns it.
  return core->call_on_loop<Status>(
      [core, id, script = std::move(script), on_result = std::move(on_result)]() mutable {
        return core->platform->evaluate_script(id, script, std::move(on_result));
      },
      fail("the event loop did not answer"));
}

Status WebviewWindow::unminimize() const {
  return core_->post_to_loop([core = core_, id = id_] { return core->platform->unminimize(id); });
}

Status WebviewWindow::show() const {
  return core_->post_to_loop([core = core_, id = id_] { return core->platform->show(id); });
}

Status WebviewWindow::set_focus() const {
  return core_->post_to_loop([core = core_, id = id_] { return core->platform->set_focus(id); });
}

Status WebviewWindow::load_url(std::string address) const {
  return core_->post_to_loop([core = core_, id = id_, address = std::move(address)] {
    return core->platform->load_url(id, address);
  });
}

Status WebviewWindow::load_start_page() const {
  return core_->post_to_loop([core = core_, id = id_] {
    const std::optional<std::string> start_page = core->start_page_of(id);
    // The start page is looked up on the loop when the lambda runs, and a window the core no
    // longer knows yields a failure. The failure is wrapped in Status so that both returns give
    // the lambda one deduced return type.
    if (!start_page) return Status(fail("the window is gone"));
    return core->platform->load_url(id, core->platform->local_page_url(*start_page));
  });
}

Status WebviewWindow::end_page_process() const {
  return core_->post_to_loop(
      [core = core_, id = id_] { return core->platform->end_page_process(id); });
}

Status WebviewWindow::show_error_page(std::string failed_address) const {
  return core_->post_to_loop([core = core_, id = id_, address = std::move(failed_address)] {
    return core->platform->show_error_page(id, address);
  });
}

Status WebviewWindow::show_hang_question() const {
  return core_->post_to_loop(
      [core = core_, id = id_] { return core->platform->show_hang_question(id); });
}

Status WebviewWindow::hide_hang_question() const {
  return core_->post_to_loop(
      [core = core_, id = id_] { return core->platform->hide_hang_question(id); });
}

Status WebviewWindow::restart_engine() const {
  return core_->post_to_loop(
      [core = core_, id = id_] { return core->platform->restart_engine(id); });
}

}  // namespace shell
