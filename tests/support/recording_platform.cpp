/*
 * Records what the shell's front asks of its platform and lets a test answer for the platform and
 * replay engine events. RecordingPlatform forwards every shell::Platform call to a shared
 * Recorder, which appends to its records under one mutex and answers from values the test set
 * beforehand. The thread that calls create_event_loop becomes the loop thread. Work posted from
 * elsewhere waits in tasks_ until pump or run_off_loop runs it on the calling thread. Handlers,
 * answers and tasks are copied out under the lock and called after it is released, because they
 * may call back into the recorder and the mutex is not recursive.
 */
#include "recording_platform.h"

#include <atomic>
#include <utility>

#include "shell/app_icon.h"
#include "shell/local_page.h"

namespace kestrova::recording {

// ---- answers ----

void Recorder::set_command_line(std::vector<std::string> args) {
  const std::lock_guard lock(mutex_);
  command_line_ = std::move(args);
}

void Recorder::fail_event_loop(std::string why) {
  const std::lock_guard lock(mutex_);
  event_loop_failure_ = std::move(why);
}

void Recorder::fail_extension(std::string name, std::string why) {
  const std::lock_guard lock(mutex_);
  // optional::emplace replaces any earlier pair, so only one extension can be set to fail at a
  // time; calling this again for "link" after "opener" leaves only "link" failing.
  extension_failure_.emplace(std::move(name), std::move(why));
}

void Recorder::fail_build_window(std::string why) {
  const std::lock_guard lock(mutex_);
  build_window_failure_ = std::move(why);
}

void Recorder::fail_register_scheme(std::string why) {
  const std::lock_guard lock(mutex_);
  register_scheme_failure_ = std::move(why);
}

void Recorder::refuse_window_op(std::string op) {
  const std::lock_guard lock(mutex_);
  // A set, so refusing the same operation twice is the same as once; window_op matches the whole
  // op text, so an address-taking operation is refused only for that exact "load_url …" string.
  refused_ops_.insert(std::move(op));
}

void Recorder::set_current_url(shell::Result<std::string> url) {
  const std::lock_guard lock(mutex_);
  // Read back by current_url; page_load overwrites it, so a value set here lasts only until the
  // next simulated load.
  current_url_ = std::move(url);
}

void Recorder::set_state_folder(std::filesystem::path folder) {
  const std::lock_guard lock(mutex_);
  state_folder_ = std::move(folder);
}

std::filesystem::path Recorder::state_folder() const {
  const std::lock_guard lock(mutex_);
  return state_folder_;
}

void Recorder::set_posting(Posting posting) {
  const std::lock_guard lock(mutex_);
  posting_ = posting;
}

void Recorder::on_evaluate(std::function<shell::Status(const std::string&)> answer) {
  const std::lock_guard lock(mutex_);
  evaluate_answer_ = std::move(answer);
}

void Recorder::on_script_result(
    std::function<shell::Result<std::string>(const std::string& script)> run) {
  const std::lock_guard lock(mutex_);
  script_result_ = std::move(run);
}

// ---- records ----

std::vector<std::string> Recorder::log() const {
  const std::lock_guard lock(mutex_);
  // Returned as a copy so the test can inspect it while the front keeps appending.
  return log_;
}

std::vector<std::string> Recorder::started_extensions() const {
  const std::lock_guard lock(mutex_);
  return started_extensions_;
}

std::vector<WindowRecord> Recorder::windows() const {
  const std::lock_guard lock(mutex_);
  return windows_;
}

std::vector<Evaluation> Recorder::evaluations() const {
  const std::lock_guard lock(mutex_);
  return evaluations_;
}

std::vector<std::string> Recorder::accepted_scripts() const {
  const std::lock_guard lock(mutex_);
  // Built from evaluations_ rather than kept separately, so it always agrees with the accepted
  // flags recorded there.
  std::vector<std::string> scripts;
  for (const Evaluation& evaluation : evaluations_) {
    if (evaluation.accepted) scripts.push_back(evaluation.script);
  }
  return scripts;
}

std::vector<WindowOp> Recorder::window_ops() const {
  const std::lock_guard lock(mutex_);
  return window_ops_;
}

std::vector<std::string> Recorder::opened() const {
  const std::lock_guard lock(mutex_);
  return opened_;
}

std::vector<std::string> Recorder::registered_schemes() const {
  const std::lock_guard lock(mutex_);
  return registered_schemes_;
}

int Recorder::current_url_queries() const {
  const std::lock_guard lock(mutex_);
  return current_url_queries_;
}

void Recorder::clear_records() {
  // The log, windows, extensions, registered schemes and query count survive, so a test can clear
  // the traffic of setup and still check how the app was built.
  const std::lock_guard lock(mutex_);
  evaluations_.clear();
  window_ops_.clear();
  opened_.clear();
}

// ---- playing the platform ----

void Recorder::start_loop(shell::App& app) {
  // Stays false when App::run() returns without reaching the recorded run(), for example after
  // create_event_loop or an extension failed; then there is no setup hook to play.
  bool intercepted = false;
  try {
    app.run();
  } catch (const RunIntercepted&) {
    intercepted = true;  // the recorded run() kept on_start and ended App::run() here
  }
  if (!intercepted) return;
  std::function<void()> on_start;
  {
    const std::lock_guard lock(mutex_);
    // Taken out with exchange so a second start_loop cannot replay the same hook, and called
    // outside the lock because the hook builds windows and posts, which lock mutex_ again.
    on_start = std::exchange(on_start_, nullptr);
  }
  if (on_start) on_start();
}

WindowRecord Recorder::first_window() const {
  const std::lock_guard lock(mutex_);
  // Without a window, an empty record with null handlers is returned, so every engine-side call
  // below falls back to its default: false, show, deny or nothing.
  if (windows_.empty()) return {};
  return windows_.front();
}

shell::PlatformEvents* Recorder::events() const {
  const std::lock_guard lock(mutex_);
  return events_;
}

bool Recorder::navigate(std::string_view url, bool user_initiated) {
  const WindowRecord window = first_window();
  // A missing navigation handler reports false, the same as a handler that blocked the navigation.
  return window.on_navigation && window.on_navigation(url, user_initiated);
}

void Recorder::page_loaded() {
  const WindowRecord window = first_window();
  if (window.page_loaded) window.page_loaded();
}

void Recorder::player_input() {
  const WindowRecord window = first_window();
  if (window.player_input) window.player_input();
}

bool Recorder::navigate_popup(std::string_view url, bool user_initiated) {
  const WindowRecord window = first_window();
  return window.on_popup_navigation && window.on_popup_navigation(url, user_initiated);
}

shell::NavigationOutcome Recorder::preview_popup_navigation(std::string_view url,
                                                            bool user_initiated) {
  const WindowRecord window = first_window();
  if (!window.preview_popup_navigation) return shell::NavigationOutcome::show;
  return window.preview_popup_navigation(url, user_initiated);
}

std::string Recorder::popup_title(std::string_view url) {
  const WindowRecord window = first_window();
  return window.popup_title ? window.popup_title(url) : std::string();
}

bool Recorder::navigate_frame(std::string_view url) {
  const WindowRecord window = first_window();
  return window.on_frame_navigation && window.on_frame_navigation(url);
}

shell::NavigationOutcome Recorder::preview_navigation(std::string_view url) {
  const WindowRecord window = first_window();
  if (!window.preview_navigation) return shell::NavigationOutcome::show;
  return window.preview_navigation(url);
}

shell::NewWindowResponse Recorder::request_new_window(std::string_view url, bool user_initiated) {
  const WindowRecord window = first_window();
  // With no handler the request is denied, so a window built without one never gets a popup in
  // tests.
  if (!window.on_new_window) return shell::NewWindowResponse::deny;
  shell::NewWindowFeatures features;
  // Only the user_initiated flag is filled in; the other features keep the defaults of
  // NewWindowFeatures.
  features.user_initiated = user_initiated;
  return window.on_new_window(url, features);
}

shell::PermissionDecision Recorder::request_permission(std::string_view page_url,
                                                       shell::PermissionKind kind) {
  const WindowRecord window = first_window();
  if (!window.on_permission_request) return shell::PermissionDecision::deny;
  return window.on_permission_request(page_url, kind);
}

void Recorder::page_load(std::string_view url, shell::PageLoadEvent event) {
  // The current URL is set before the window's handler runs, so a handler that queries current_url
  // sees the new state; any event other than failed, started included, makes url current.
  if (event == shell::PageLoadEvent::failed) {
    set_current_url(shell::fail("an engine error page is shown"));
  } else {
    set_current_url(std::string(url));
  }
  const WindowRecord window = first_window();
  if (window.on_page_load) window.on_page_load(url, event);
}

void Recorder::finish_load(std::string_view url) {
  // Started then finished, the order in which the engine reports a successful load.
  page_load(url, shell::PageLoadEvent::started);
  page_load(url, shell::PageLoadEvent::finished);
}

void Recorder::raise_engine_event(shell::EngineEvent event) {
  const WindowRecord window = first_window();
  if (window.on_engine_event) window.on_engine_event(event);
}

shell::PlatformPopup Recorder::open_popup() {
  const WindowRecord window = first_window();
  return window.popup_opened ? window.popup_opened() : shell::PlatformPopup{};
}

void Recorder::raise_open_urls(std::vector<std::string> urls) {
  // Routed to the last non-null PlatformEvents given to start_extension; if no extension passed
  // one, the event is silently dropped.
  if (shell::PlatformEvents* target = events()) target->open_urls(std::move(urls));
}

void Recorder::raise_second_launch(shell::LaunchRecord record) {
  if (shell::PlatformEvents* target = events()) target->second_launch(std::move(record));
}

void Recorder::run_off_loop(std::function<void()> work) {
  // done lives on this stack and is read and written only under mutex_; the worker captures it by
  // reference, which is valid because join runs before return.
  bool done = false;
  std::thread worker([&] {
    work();
    {
      const std::lock_guard lock(mutex_);
      done = true;
    }
    // Wakes the serving loop below even when no task was posted, so it can see done and stop.
    tasks_changed_.notify_all();
  });
  for (;;) {
    std::unique_lock lock(mutex_);
    // Wakes for either a queued task or the end of work; tasks keep being served after done until
    // the queue is empty, so the loop breaks only when work has ended and nothing is left.
    tasks_changed_.wait(lock, [&] { return done || !tasks_.empty(); });
    if (tasks_.empty()) break;
    std::function<void()> task = std::move(tasks_.front());
    tasks_.pop_front();
    // The lock is released before the task runs so the task, or the worker, can post more.
    lock.unlock();
    task();
  }
  worker.join();
  // Runs anything queued between the last check and join.
  pump();
}

void Recorder::pump() {
  for (;;) {
    std::function<void()> task;
    {
      const std::lock_guard lock(mutex_);
      // One task is taken per turn, so tasks posted by a running task are served in the same pump:
      // a task that posts another means both run before this returns.
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

// ---- the Platform side ----

std::vector<std::string> Recorder::command_line() {
  const std::lock_guard lock(mutex_);
  return command_line_;
}

shell::Status Recorder::create_event_loop() {
  const std::lock_guard lock(mutex_);
  log_.emplace_back("create_event_loop");
  // Records the calling thread as the loop thread; on_event_loop_thread compares against it, so
  // threads started by run_off_loop report false.
  loop_thread_ = std::this_thread::get_id();
  // The call is logged and the loop thread kept even when the test made it fail.
  if (event_loop_failure_) return shell::fail(*event_loop_failure_);
  return {};
}

shell::Status Recorder::start_extension(const std::string& name, shell::PlatformEvents* events) {
  const std::lock_guard lock(mutex_);
  log_.push_back("start_" + name);
  started_extensions_.push_back(name);
  // Only non-null events replace the stored target, so the opener extension, which passes none,
  // keeps the one from an earlier extension.
  if (events != nullptr) events_ = events;
  // Only the named extension fails; its start is still logged and listed before the error is
  // returned.
  if (extension_failure_ && extension_failure_->first == name) {
    return shell::fail(extension_failure_->second);
  }
  return {};
}

void Recorder::keep_on_start(std::function<void()> on_start) {
  const std::lock_guard lock(mutex_);
  // Logged as "run" because this is what the front's run() call reaches.
  log_.emplace_back("run");
  on_start_ = std::move(on_start);
}

bool Recorder::on_event_loop_thread() const {
  const std::lock_guard lock(mutex_);
  return std::this_thread::get_id() == loop_thread_;
}

bool Recorder::post(std::function<void()> task) {
  Posting posting = Posting::run;
  {
    const std::lock_guard lock(mutex_);
    posting = posting_;
    // Under refuse or drop_unrun the task never enters the queue; drop_unrun reports success to
    // the caller anyway, refuse reports false.
    if (posting == Posting::run) tasks_.push_back(std::move(task));
  }
  if (posting == Posting::run) {
    tasks_changed_.notify_all();
    return true;
  }
  // Destroying the task can run destructors of its captures, which may call back into the
  // recorder, so it happens after the lock is gone.
  task = nullptr;  // destroyed unrun, outside the lock
  return posting == Posting::drop_unrun;
}

shell::Status Recorder::build_window(shell::PlatformWindow window) {
  // Dereferenced before locking; the settings pointer is only valid during this call, which is why
  // every field is copied into the record below.
  const shell::WindowSettings& settings = *window.settings;
  const std::lock_guard lock(mutex_);
  log_.push_back("build_window " + settings.label);
  // A refused build is logged but leaves no WindowRecord, so first_window stays empty and the
  // engine-side calls fall back to their defaults.
  if (build_window_failure_) return shell::fail(*build_window_failure_);
  // Plain settings are copied while the window's handlers are moved, since the PlatformWindow is
  // taken by value and not used afterwards.
  windows_.push_back(WindowRecord{
      .id = window.id,
      .label = settings.label,
      .start_page = settings.start_page,
      .start_url = window.start_url,
      .title = settings.title,
      .inner_size = settings.inner_size,
      .min_inner_size = settings.min_inner_size,
      .max_inner_size = settings.max_inner_size,
      .centered = settings.centered,
      .background = settings.background,
      .init_scripts = settings.init_scripts,
      .has_navigation_handler = static_cast<bool>(settings.on_navigation),
      .has_new_window_handler = static_cast<bool>(settings.on_new_window),
      .has_page_load_handler = static_cast<bool>(settings.on_page_load),
      .error_page = settings.error_page,
      .error_page_url = window.error_page_url,
      .error_page_html = window.error_page_html,
      .on_navigation = std::move(window.on_navigation),
      .on_frame_navigation = std::move(window.on_frame_navigation),
      .preview_navigation = std::move(window.preview_navigation),
      .page_loaded = std::move(window.page_loaded),
      .player_input = std::move(window.player_input),
      .on_popup_navigation = std::move(window.on_popup_navigation),
      .preview_popup_navigation = std::move(window.preview_popup_navigation),
      .popup_title = std::move(window.popup_title),
      .main_frame_web_hosts = settings.main_frame_web_hosts,
      .on_new_window = std::move(window.on_new_window),
      .on_page_load = std::move(window.on_page_load),
      .on_permission_request = std::move(window.on_permission_request),
      .is_page_call_allowed = std::move(window.is_page_call_allowed),
      .on_engine_event = std::move(window.on_engine_event),
      .has_engine_event_handler = static_cast<bool>(settings.on_engine_event),
      .popup_opened = std::move(window.popup_opened),
      .saved_place = window.saved_place,
      .keep_place = std::move(window.keep_place),
  });
  return {};
}

shell::Result<std::string> Recorder::current_url(shell::WindowId /*window*/) {
  const std::lock_guard lock(mutex_);
  log_.emplace_back("current_url");
  // Counted even when the answer is an error, so a test can check how often the front asked.
  ++current_url_queries_;
  // Starts as an error ("no page loaded yet") until a load or set_current_url replaces it.
  return current_url_;
}

shell::Status Recorder::evaluate_script(shell::WindowId window, const std::string& script) {
  std::function<shell::Status(const std::string&)> answer;
  {
    const std::lock_guard lock(mutex_);
    answer = evaluate_answer_;
  }
  // The answer may do work of its own (another thread appending a link, say): no lock held.
  shell::Status status = answer ? answer(script) : shell::Status{};
  const std::lock_guard lock(mutex_);
  log_.emplace_back("evaluate_script");
  // Refused scripts are recorded too, with accepted false, so accepted_scripts can filter them
  // out.
  evaluations_.push_back({.window = window, .script = script, .accepted = status.has_value()});
  return status;
}

shell::Status Recorder::evaluate_script(shell::WindowId window, const std::string& script,
                                        shell::ScriptResultHandler on_result) {
  std::function<shell::Status(const std::string&)> answer;
  {
    const std::lock_guard lock(mutex_);
    answer = evaluate_answer_;
  }
  shell::Status status = answer ? answer(script) : shell::Status{};
  {
    const std::lock_guard lock(mutex_);
    log_.emplace_back("evaluate_script");
    evaluations_.push_back(
        {.window = window, .script = script, .accepted = status.has_value(), .wants_result = true});
    // A refused script queues nothing, so on_result is never called for it.
    if (!status) return status;
    // The engine runs the script later, through the loop: the page may have changed by then.
    tasks_.emplace_back([this, script, on_result = std::move(on_result)] {
      std::function<shell::Result<std::string>(const std::string&)> run;
      {
        const std::lock_guard inner(mutex_);
        run = script_result_;
      }
      // With no script result set the handler receives "true"; a null handler is skipped.
      if (on_result) on_result(run ? run(script) : shell::Result<std::string>("true"));
    });
  }
  // Notified after the lock is released so a thread waiting in run_off_loop wakes and serves the
  // new task.
  tasks_changed_.notify_all();
  return status;
}

shell::Status Recorder::window_op(shell::WindowId window, std::string op) {
  const std::lock_guard lock(mutex_);
  log_.push_back(op);
  const bool refused = refused_ops_.contains(op);
  window_ops_.push_back({.window = window, .op = std::move(op)});
  // The refused operation is still logged and listed in window_ops before the failure is returned.
  if (refused) return shell::fail("window operation refused");
  return {};
}

shell::Status Recorder::register_link_scheme(std::string_view scheme) {
  const std::lock_guard lock(mutex_);
  log_.push_back("register_link_scheme " + std::string(scheme));
  registered_schemes_.emplace_back(scheme);
  // The scheme is recorded even when registration is made to fail.
  if (register_scheme_failure_) return shell::fail(*register_scheme_failure_);
  return {};
}

shell::Status Recorder::open_url(std::string_view address) {
  const std::lock_guard lock(mutex_);
  log_.push_back("open_url " + std::string(address));
  opened_.emplace_back(address);
  // Always succeeds; the test reads the addresses back through opened.
  return {};
}

// ---- the Platform ----

namespace {

// Each override is a thin forward to the shared recorder; AppConfig arguments are ignored, and
// every window operation becomes a named op string.
class RecordingPlatform final : public shell::Platform {
 public:
  explicit RecordingPlatform(std::shared_ptr<Recorder> recorder) : r_(std::move(recorder)) {}

  std::vector<std::string> command_line() override { return r_->command_line(); }
  shell::Status create_event_loop(const shell::AppConfig& /*config*/) override {
    return r_->create_event_loop();
  }
  shell::Status start_single_instance(const shell::AppConfig& /*config*/,
                                      shell::PlatformEvents& events) override {
    // The single-instance and link extensions pass their events so the recorder can later raise
    // open_urls and second_launch on them.
    return r_->start_extension("single_instance", &events);
  }
  shell::Status start_link_extension(const shell::AppConfig& /*config*/,
                                     shell::PlatformEvents& events) override {
    return r_->start_extension("link", &events);
  }
  shell::Status start_opener_extension(const shell::AppConfig& /*config*/) override {
    return r_->start_extension("opener", nullptr);
  }
  [[noreturn]] void run(std::function<void()> on_start) override {
    r_->keep_on_start(std::move(on_start));
    // Never returns: the throw unwinds App::run() back into start_loop, which then plays on_start
    // on the test thread.
    throw RunIntercepted{};
  }
  std::filesystem::path state_folder(const shell::AppConfig& /*config*/) const override {
    return r_->state_folder();
  }
  bool on_event_loop_thread() const override { return r_->on_event_loop_thread(); }
  bool post(std::function<void()> task) override { return r_->post(std::move(task)); }
  std::string local_page_url(std::string_view path) const override {
    // Built from the shell's own local-page origin, so addresses match what the real front
    // expects.
    return shell::local_page_address(shell::LOCAL_PAGE_ORIGIN, path);
  }
  shell::Status build_window(shell::PlatformWindow window) override {
    return r_->build_window(std::move(window));
  }
  shell::Result<std::string> current_url(shell::WindowId window) override {
    return r_->current_url(window);
  }
  shell::Status evaluate_script(shell::WindowId window, const std::string& script) override {
    return r_->evaluate_script(window, script);
  }
  shell::Status evaluate_script(shell::WindowId window, const std::string& script,
                                shell::ScriptResultHandler on_result) override {
    return r_->evaluate_script(window, script, std::move(on_result));
  }
  shell::Status unminimize(shell::WindowId window) override {
    return r_->window_op(window, "unminimize");
  }
  shell::Status show(shell::WindowId window) override { return r_->window_op(window, "show"); }
  shell::Status set_focus(shell::WindowId window) override {
    return r_->window_op(window, "set_focus");
  }
  shell::Status load_url(shell::WindowId window, const std::string& address) override {
    return r_->window_op(window, "load_url " + address);
  }
  shell::Status end_page_process(shell::WindowId window) override {
    return r_->window_op(window, "end_page_process");
  }
  shell::Status show_error_page(shell::WindowId window,
                                const std::string& failed_address) override {
    return r_->window_op(window, "show_error_page " + failed_address);
  }
  shell::Status show_hang_question(shell::WindowId window) override {
    return r_->window_op(window, "show_hang_question");
  }
  shell::Status hide_hang_question(shell::WindowId window) override {
    return r_->window_op(window, "hide_hang_question");
  }
  shell::Status restart_engine(shell::WindowId window) override {
    return r_->window_op(window, "restart_engine");
  }
  shell::Status register_link_scheme(std::string_view scheme) override {
    return r_->register_link_scheme(scheme);
  }
  shell::Status open_url(std::string_view address) override { return r_->open_url(address); }

 private:
  std::shared_ptr<Recorder> r_;
};

// Hands one recorder from use_for_next_builder to the next Builder::create; the mutex guards the
// handoff.
std::mutex next_recorder_mutex;
std::shared_ptr<Recorder> next_recorder;
// Atomic so it can be read without a lock from whichever thread checks it; 0 until load_app_icon
// is called.
std::atomic<int> icon_request{0};

}  // namespace

void use_for_next_builder(std::shared_ptr<Recorder> recorder) {
  const std::lock_guard lock(next_recorder_mutex);
  next_recorder = std::move(recorder);
}

std::unique_ptr<shell::Platform> make_platform(std::shared_ptr<Recorder> recorder) {
  return std::make_unique<RecordingPlatform>(std::move(recorder));
}

int last_icon_request() {
  return icon_request.load();
}

shell::WindowIcon test_icon() {
  // Two pixels of four bytes each, 2 × 1 × 4 = 8 values: red opaque, then blue opaque.
  return shell::WindowIcon{.width = 2, .height = 1, .rgba = {255, 0, 0, 255, 0, 0, 255, 255}};
}

}  // namespace kestrova::recording

namespace shell {

Builder Builder::create() {
  std::shared_ptr<kestrova::recording::Recorder> recorder;
  {
    const std::lock_guard lock(kestrova::recording::next_recorder_mutex);
    // Taken with exchange, so the recorder serves one builder only; the next create makes a fresh
    // recorder unless another is handed over.
    recorder = std::exchange(kestrova::recording::next_recorder, nullptr);
  }
  if (!recorder) recorder = std::make_shared<kestrova::recording::Recorder>();
  // Each builder gets its own RecordingPlatform; the recorder is shared with the test that
  // supplied it.
  return Builder(kestrova::recording::make_platform(std::move(recorder)));
}

std::optional<WindowIcon> load_app_icon(int resource_id) {
  // Stores the requested id and returns the same test icon whatever id was asked for.
  kestrova::recording::icon_request = resource_id;
  return kestrova::recording::test_icon();
}

}  // namespace shell
