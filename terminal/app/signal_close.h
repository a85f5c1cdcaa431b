// SIGTERM and SIGINT close the frame as its close box does, so scripts and tests can end kivra
// cleanly. The handler only writes a byte into a self-pipe; a QSocketNotifier on the window thread
// reads it and runs the close.
#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <functional>
#include <memory>

namespace kivra::app {

// Installs the handlers. Call it first thing, before the store is read: a signal that arrives
// before the window exists waits in the pipe and closes the window once the loop runs.
bool install_close_signal_handlers();

class SignalCloser final : public QObject {
 public:
  // `close` runs on the window thread for each signal received.
  explicit SignalCloser(std::function<void()> close, QObject* parent = nullptr);

 private:
  void drain();

  std::function<void()> close_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace kivra::app
