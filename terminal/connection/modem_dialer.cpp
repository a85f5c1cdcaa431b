/*
 * Runs a modem call as one straight sequence on a worker thread: set-up commands, the dial, then
 * result codes until one settles the attempt. Outcomes leave through add(), which queues an event
 * under mutex_ and posts a message so the window thread collects it. The thread reads fd_, init_
 * and number_ without the lock, so they change only while it is not running. Unless it is stopped,
 * a run ends with one Connected or one Failed event.
 */
#include "terminal/connection/modem_dialer.h"

#include <sys/ioctl.h>

#include <utility>

#include "platform/clock.h"
#include "terminal/connection/hayes.h"

namespace kivra {
namespace {

constexpr intptr_t kDataLParam = 1;
constexpr std::u16string_view kLineErrorTitle = u"Error on Requested line";
constexpr std::u16string_view kLineErrorText = u"Unable to Use Line";
constexpr std::u16string_view kUnknownReasonText = u"Disconnected: Unknown reason";

// A command the modem must answer with OK; the set-up command is tried twice, since a modem
// that was just powered or reset may miss the first.
bool command_ok(HayesChannel& channel, std::string_view command, int tries) {
  for (int i = 0; i < tries; ++i) {
    if (!channel.send(command)) return false;
    const HayesResult result = channel.await_result(kModemCommandMs);
    if (result == HayesResult::Ok) return true;
    // Only silence earns another try; any other result code, even a RING, ends the command at
    // once.
    if (result != HayesResult::None) return false;
  }
  return false;
}

}  // namespace

std::u16string dial_status_text(std::u16string_view what, std::string_view number) {
  std::u16string text(what);
  text += u" '";
  text.append(number.begin(), number.end());
  text += u"'";
  return text;
}

bool ModemDialer::start(int fd, std::string init, std::string number) {
  stop();
  fd_ = fd;
  init_ = std::move(init);
  number_ = std::move(number);
  {
    std::lock_guard lock(mutex_);
    events_.clear();
    data_.clear();
  }
  return worker_.start([this] { run(); });
}

void ModemDialer::stop() {
  // The join comes first because run() and fail() use fd_ until they return. Events and data stay
  // queued, so the first bytes can still be taken after stopping.
  worker_.stop();
  fd_ = -1;
}

std::vector<DialEvent> ModemDialer::take_events() {
  std::lock_guard lock(mutex_);
  return std::exchange(events_, {});
}

std::vector<uint8_t> ModemDialer::take_data() {
  std::lock_guard lock(mutex_);
  return std::exchange(data_, {});
}

void ModemDialer::add(DialEvent event) {
  {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }
  poster_.post(UserMessage::DataArrived, 0, kDataLParam);
}

void ModemDialer::run() {
  HayesChannel channel(fd_, &worker_);
  const bool ready = command_ok(channel, kModemSetupCommand, 2) && (init_.empty() || command_ok(channel, init_, 1));
  // Stopping also makes command_ok() return false, so this test must precede the one on `ready`,
  // or a cancelled call would raise the error box.
  if (worker_.stopping()) return;
  if (!ready) {
    add({DialEvent::Kind::Notice, std::u16string(kLineErrorText), std::u16string(kLineErrorTitle)});
    status(std::u16string(kUnknownReasonText));
    fail();
    return;
  }
  status(dial_status_text(u"Status: Dialing", number_));
  if (!channel.send("ATD" + number_)) {
    status(std::u16string(kUnknownReasonText));
    fail();
    return;
  }
  // One deadline covers the whole dial: a RINGING after 20 s leaves 40000 ms, not a fresh 60000.
  const int64_t deadline = monotonic_ms() + kModemDialMs;
  for (;;) {
    const int64_t left = deadline - monotonic_ms();
    const HayesResult result = left > 0 ? channel.await_result(static_cast<int>(left)) : HayesResult::None;
    if (worker_.stopping()) return;
    switch (result) {
      case HayesResult::Ring:
        continue;
      case HayesResult::Ringing:
        status(dial_status_text(u"Status: Ringing", number_));
        continue;
      case HayesResult::Connect: {
        // Bytes read past the CONNECT line sit in the local channel and would vanish with it. They
        // are stored before Connected is queued, since that event makes the window thread fetch
        // them.
        std::vector<uint8_t> data = channel.take_rest();
        {
          std::lock_guard lock(mutex_);
          data_ = std::move(data);
        }
        add({DialEvent::Kind::Connected, {}, {}});
        return;
      }
      case HayesResult::Busy:
        status(dial_status_text(u"Status: Busy", number_));
        break;
      case HayesResult::NoAnswer:
        status(u"Disconnected: No Answer");
        break;
      case HayesResult::NoDialTone:
        status(u"Disconnected: No Dial Tone");
        break;
      // No carrier before a connection, an error, or no answer to the dial in time.
      case HayesResult::NoCarrier:
      case HayesResult::Error:
      case HayesResult::Ok:
      case HayesResult::None:
        status(std::u16string(kUnknownReasonText));
        break;
    }
    fail();
    return;
  }
}

// The attempt is over: DTR low for a second makes the modem abandon whatever it still does.
void ModemDialer::fail() {
  int dtr = TIOCM_DTR;
  (void)ioctl(fd_, TIOCMBIC, &dtr);
  // Failed is queued only after the pause, because its receiver closes the device.
  HayesChannel(fd_, &worker_).pause(kModemDtrDropMs);
  add({DialEvent::Kind::Failed, {}, {}});
}

}  // namespace kivra
