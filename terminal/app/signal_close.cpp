/*
 * Turns SIGTERM and SIGINT into a callback run from the Qt event loop. Install the handlers before
 * constructing a SignalCloser: its constructor looks at the pipe once and, without one, never gets
 * a notifier.
 */
#include "terminal/app/signal_close.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace kivra::app {
namespace {

int g_pipe[2] = {-1, -1};

void on_close_signal(int) {
  const int saved = errno;
  const char byte = 1;
  // A full pipe already holds a pending close; losing this byte changes nothing.
  [[maybe_unused]] const ssize_t written = write(g_pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

bool install_close_signal_handlers() {
  // Non-blocking keeps the handler from stalling on a full pipe and lets the loop in drain end
  // once the pipe is empty.
  if (g_pipe[0] < 0 && pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  struct sigaction action {};
  action.sa_handler = on_close_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  return sigaction(SIGTERM, &action, nullptr) == 0 && sigaction(SIGINT, &action, nullptr) == 0;
}

SignalCloser::SignalCloser(std::function<void()> close, QObject* parent) : QObject(parent), close_(std::move(close)) {
  if (g_pipe[0] < 0) return;
  notifier_ = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { drain(); });
}

void SignalCloser::drain() {
  char bytes[64];
  bool any = false;
  while (read(g_pipe[0], bytes, sizeof bytes) > 0) any = true;
  // Three signals waiting together cause one call.
  if (any && close_) close_();
}

}  // namespace kivra::app
