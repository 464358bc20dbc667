// The clock serve goes by: real, or a manual one a test sets and advances.
// One lock for all of it, so an advance and the waits it ends cannot cross.
#include "serve.h"

#include <utility>

namespace veskctl {
namespace {

struct ServeClock {
  std::mutex mutex;
  std::condition_variable moved; // advanced, woken, or a wait began
  bool manual = false;
  ServeSteady::time_point steady; // manual: where it stands
  ServeSteady::time_point steady_set;
  double unix_set = 0; // manual: the Unix time at steady_set
  uint64_t begun = 0;  // waits begun since the clock was set
  int waiting = 0;
  int next_hook = 0;
  std::vector<std::pair<int, std::function<void()>>> hooks;
};

ServeClock& the_clock() {
  static ServeClock c;
  return c;
}

void set_clock(bool manual, double unix_seconds) {
  ServeClock& c = the_clock();
  {
    std::lock_guard<std::mutex> hold(c.mutex);
    c.manual = manual;
    c.steady = c.steady_set = ServeSteady::now();
    c.unix_set = unix_seconds;
    c.begun = 0;
    for (auto& hook : c.hooks) hook.second();
  }
  c.moved.notify_all();
}

} // namespace

ServeSteady::time_point serve_now() {
  ServeClock& c = the_clock();
  std::lock_guard<std::mutex> hold(c.mutex);
  return c.manual ? c.steady : ServeSteady::now();
}

double serve_unix_now() {
  ServeClock& c = the_clock();
  std::lock_guard<std::mutex> hold(c.mutex);
  if (c.manual) return c.unix_set + std::chrono::duration<double>(c.steady - c.steady_set).count();
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

ServeSteady::time_point serve_real_deadline(ServeSteady::time_point t) {
  ServeClock& c = the_clock();
  std::lock_guard<std::mutex> hold(c.mutex);
  return c.manual ? ServeSteady::time_point::max() : t;
}

bool serve_wait_until(ServeSteady::time_point until, const std::function<bool()>& done) {
  ServeClock& c = the_clock();
  std::unique_lock<std::mutex> hold(c.mutex);
  ++c.begun;
  ++c.waiting;
  c.moved.notify_all(); // a test awaiting this wait
  // Looked at again after every wake: the clock may have been switched.
  bool ended = done();
  while (!ended) {
    if (c.manual) {
      if (c.steady >= until) break;
      c.moved.wait(hold);
    } else {
      if (ServeSteady::now() >= until) break;
      c.moved.wait_until(hold, until);
    }
    ended = done();
  }
  --c.waiting;
  return ended;
}

void wake_serve_waits() {
  ServeClock& c = the_clock();
  { std::lock_guard<std::mutex> hold(c.mutex); }
  c.moved.notify_all();
}

int on_serve_clock_advance(std::function<void()> hook) {
  ServeClock& c = the_clock();
  std::lock_guard<std::mutex> hold(c.mutex);
  c.hooks.emplace_back(++c.next_hook, std::move(hook));
  return c.next_hook;
}

void forget_serve_clock_hook(int id) {
  ServeClock& c = the_clock();
  std::lock_guard<std::mutex> hold(c.mutex);
  std::erase_if(c.hooks, [id](const auto& hook) { return hook.first == id; });
}

void use_manual_serve_clock(double unix_seconds) {
  set_clock(true, unix_seconds);
}

void use_real_serve_clock() {
  set_clock(false, 0);
}

void advance_serve_clock(std::chrono::nanoseconds by) {
  ServeClock& c = the_clock();
  {
    std::lock_guard<std::mutex> hold(c.mutex);
    if (!c.manual) return;
    c.steady += std::chrono::duration_cast<ServeSteady::duration>(by);
    for (auto& hook : c.hooks) hook.second();
  }
  c.moved.notify_all();
}

ServeClockWaits serve_clock_waits() {
  ServeClock& c = the_clock();
  std::lock_guard<std::mutex> hold(c.mutex);
  return {c.begun, c.waiting};
}

bool await_serve_clock_wait(uint64_t begun, std::chrono::milliseconds limit) {
  ServeClock& c = the_clock();
  std::unique_lock<std::mutex> hold(c.mutex);
  return c.moved.wait_for(hold, limit, [&] { return c.begun > begun && c.waiting > 0; });
}

} // namespace veskctl
