#include "terminal/app/script_runner.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QMetaObject>
#include <QProcess>
#include <QUrl>
#include <QWidget>
#ifdef KIVRA_HAVE_QT_MULTIMEDIA
#include <QSoundEffect>
#endif

#include "common/text.h"
#include "platform/paths.h"
#include "terminal/connection/connection.h"
#include "terminal/receive/receive_path.h"
#include "terminal/screen/emulation_hooks.h"
#include "terminal/script/script_files.h"
#include "terminal/transfer/disk_file.h"

namespace kivra::app {

namespace {

constexpr char16_t kKillQuestion[] = u"Script already running. Kill it?";
constexpr char16_t kSelectScriptTitle[] = u"Select Script File";

}  // namespace

// PLAYSOUND's player: Qt Multimedia at full stream volume (the system mixer is left alone),
// or aplay where Kivra was built without it. `ended` runs once the sound is over, or at once
// when it cannot be played. The player is made at the first sound, so a session that plays
// none never opens the audio system.
class ScriptSound {
 public:
  explicit ScriptSound(std::function<void()> ended) : ended_(std::move(ended)) {}

  void play(const std::string& path) {
    playing_ = true;
#ifdef KIVRA_HAVE_QT_MULTIMEDIA
    if (!effect_) {
      effect_ = std::make_unique<QSoundEffect>();
      QObject::connect(effect_.get(), &QSoundEffect::playingChanged, [this] {
        if (!effect_->isPlaying() && effect_->status() != QSoundEffect::Loading) finish();
      });
      QObject::connect(effect_.get(), &QSoundEffect::statusChanged, [this] {
        if (effect_->status() == QSoundEffect::Error) finish();
      });
    }
    effect_->setSource(QUrl::fromLocalFile(QString::fromStdString(path)));
    effect_->setVolume(1.0);
    effect_->play();
#else
    if (!player_) {
      player_ = std::make_unique<QProcess>();
      QObject::connect(player_.get(), &QProcess::finished, [this] { finish(); });
      QObject::connect(player_.get(), &QProcess::errorOccurred, [this] { finish(); });
    }
    player_->start(QStringLiteral("aplay"), {QStringLiteral("-q"), QString::fromStdString(path)});
#endif
  }

 private:
  // Always from the event loop: a sound that fails at once must not end before the script
  // has started waiting for it.
  void finish() {
    if (!playing_) return;
    playing_ = false;
    QTimer::singleShot(0, &guard_, [this] { ended_(); });
  }

  std::function<void()> ended_;
  bool playing_ = false;
  QObject guard_;  // ends the posted calls with this object
#ifdef KIVRA_HAVE_QT_MULTIMEDIA
  std::unique_ptr<QSoundEffect> effect_;
#else
  std::unique_ptr<QProcess> player_;
#endif
};

ScriptRunner::ScriptRunner(TerminalContext& context, Poster& poster, Ui& ui, TransferController& transfer,
                           input::KeyboardInput& keyboard, QWidget& window, TextCapture& capture,
                           Reconnect reconnect)
    : context_(context),
      poster_(poster),
      ui_(ui),
      transfer_(transfer),
      keyboard_(keyboard),
      window_(window),
      capture_(capture),
      reconnect_(std::move(reconnect)),
      sound_(std::make_unique<ScriptSound>([this] { script_.on_sound_end(); })),
      gate_(
          paths::download_dir(),
          [this](const std::u16string& question) {
            return ui_.message_box(std::u16string(script::kScriptCaption), question, BoxIcon::Question,
                                   BoxButtons::YesNo) == BoxAnswer::Yes;
          },
          [this](const std::u16string& text) { warning_box(ui_, text); }) {
  timer_.setSingleShot(true);
  QObject::connect(&timer_, &QTimer::timeout, [this] {
    script_.on_timer();
    follow_wait();
  });
}

// The parser outlives this runner: it must not keep a matcher that points here.
ScriptRunner::~ScriptRunner() {
  if (matching_ && context_.hooks != nullptr) context_.hooks->set_script_match({});
}

void ScriptRunner::script_command() {
  if (script_.running()) {
    if (ui_.message_box(std::u16string(script::kScriptCaption), kKillQuestion, BoxIcon::Question,
                        BoxButtons::YesNo) == BoxAnswer::Yes) {
      script_.end_script();
      follow_wait();
    }
    return;
  }
  if (const std::optional<std::string> chosen = choose_file_in_base_folder(ui_, kSelectScriptTitle, false)) {
    script_.run_file(*chosen);
  }
}

void ScriptRunner::run_hot_key_script(const std::string& path, const std::string& ftp_server) {
  if (gate_.may_run(path, ftp_server)) script_.run_file(path);
}

void ScriptRunner::step() {
  script_.step();
  follow_wait();
}

// The parsers run on the window thread, as this does, so the hook calls the interpreter
// directly.
void ScriptRunner::follow_wait() {
  const bool wanted = script_.waiting_for_match() && context_.hooks != nullptr;
  if (wanted == matching_) return;
  matching_ = wanted;
  if (context_.hooks == nullptr) return;
  context_.hooks->set_script_match(wanted ? ScriptMatch([this](uint8_t byte) { return script_.on_byte(byte); })
                                          : ScriptMatch());
}

void ScriptRunner::post_step() { poster_.post(UserMessage::ScriptStep, 0, 0); }

void ScriptRunner::transmit(std::span<const uint8_t> bytes) {
  if (context_.transfer_running == 0) conn_send(context_, bytes.data(), bytes.size());
}

void ScriptRunner::send_key(int vk, bool shift, bool ctrl, bool alt) { keyboard_.process_key(vk, 0, shift, ctrl, alt, false); }

void ScriptRunner::connect(const std::optional<std::string>& address) { reconnect_(address); }

bool ScriptRunner::send_file(int protocol, const std::string& path) {
  // The file is checked first: the transfer's own refusal would leave the script waiting.
  std::string error;
  if (!DiskFileSource::open(path, error) || !transfer_.queue_send(protocol, path)) return false;
  window_.setFocus();
  poster_.post(UserMessage::StartSend, protocol, 1);
  return true;
}

bool ScriptRunner::receive_file(int protocol, const std::string& path) {
  if (!transfer_.queue_receive(protocol, path)) return false;
  window_.setFocus();
  poster_.post(UserMessage::StartReceive, protocol, 1);
  return true;
}

bool ScriptRunner::send_folder(int protocol, const std::string& folder, const std::vector<std::string>& names) {
  transfer_.queue_batch(protocol, folder, names);
  window_.setFocus();
  poster_.post(UserMessage::SendBatch, protocol, 1);
  return true;
}

// The capture file is named and created as a received file is: a taken name gets a number.
bool ScriptRunner::toggle_capture(const std::string& path) {
  if (capture_.on()) {
    capture_.close();
    return true;
  }
  const std::optional<std::string> created = script::create_new_file(path);
  if (!created) return false;
  const int fd = ::open(created->c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  capture_.start(fd);
  return true;
}

bool ScriptRunner::play_sound(const std::string& path) {
  std::string error;
  if (!DiskFileSource::open(path, error)) return false;
  sound_->play(path);
  return true;
}

void ScriptRunner::beep() { QApplication::beep(); }

void ScriptRunner::start_timer(int64_t ms) { timer_.start(static_cast<int>(std::min<int64_t>(ms, INT32_MAX))); }

void ScriptRunner::stop_timer() { timer_.stop(); }

void ScriptRunner::warning(const std::u16string& text) { warning_box(ui_, text); }

void ScriptRunner::quit() {
  if (QWidget* frame = window_.window()) QMetaObject::invokeMethod(frame, "close", Qt::QueuedConnection);
}

}  // namespace kivra::app
