#include "terminal/app/terminal_widget.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QScrollBar>
#include <QStyleHints>

#include <algorithm>
#include <vector>

#include "common/text.h"
#include "terminal/app/host_print_services.h"
#include "platform/qt/key_map.h"
#include "terminal/script/ftp_fetch.h"

#include "terminal/screen/palette.h"
#include "terminal/screen/renderer.h"

namespace kivra::app {
namespace {

Rgb back_colour(const SessionSettings& settings) { return palette_colour(settings.ColorBack); }

// Draws `area` of `image` with its colours inverted through `mask` (the caret and the
// selection highlight lie over the cells, never in them).
void draw_inverted(QPainter& painter, const QImage& image, const QRect& area, QRgb mask) {
  if (area.isEmpty()) return;
  QImage piece = image.copy(area);
  for (int y = 0; y < piece.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(piece.scanLine(y));
    for (int x = 0; x < piece.width(); ++x) line[x] ^= mask;
  }
  painter.drawImage(area.topLeft(), piece);
}

void apply_bar(QScrollBar& bar, const ScrollBarState& state) {
  // The view's bar state is a range minimum..maximum with a page of `page` in it; Qt's maximum
  // is the last position the thumb's top can take.
  const QSignalBlocker block(bar);
  bar.setRange(state.minimum, std::max(state.minimum, state.maximum - state.page + 1));
  bar.setPageStep(std::max(1, state.page));
  bar.setSingleStep(1);
  bar.setValue(state.position);
}

}  // namespace

TerminalWidget::TerminalWidget(const SessionSettings& settings, Ui& ui, QWidget* parent)
    : QAbstractScrollArea(parent),
      settings_(settings),
      ui_(ui),
      canvas_([this](const QRect& rect) { schedule_update(rect); }),
      open_url_([](const QUrl& url) { return QDesktopServices::openUrl(url); }) {
  setWindowTitle(QStringLiteral("Kivra"));
  setFocusPolicy(Qt::StrongFocus);
  setFrameShape(QFrame::Box);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  viewport()->setAutoFillBackground(false);
  setAttribute(Qt::WA_InputMethodEnabled, false);

  connect(verticalScrollBar(), &QScrollBar::actionTriggered, this,
          [this](int action) { on_scroll_action(Qt::Vertical, action); });
  connect(horizontalScrollBar(), &QScrollBar::actionTriggered, this,
          [this](int action) { on_scroll_action(Qt::Horizontal, action); });

  // What the canvas touched reaches the screen at most once a frame, however many cells change.
  update_timer_.setSingleShot(true);
  update_timer_.setInterval(kFrameMs);
  connect(&update_timer_, &QTimer::timeout, this, [this] { flush_updates(); });

  connect(&blink_, &QTimer::timeout, this, [this] {
    blink_on_ = !blink_on_;
    viewport()->update(canvas_.caret().rect);
  });

  resize_canvas();
}

TerminalWidget::~TerminalWidget() = default;

bool TerminalWidget::create_context(Poster& poster) {
  poster_ = &poster;
  resize_canvas();
  session_ = TerminalSession::create(settings_, &canvas_);
  if (!session_) return false;
  context_ = &session_->context();
  if (!context_->draw.font_ok) warning_box(ui_, std::u16string(kFontInvalidText));
  client_resized(*context_);
  if (hasFocus()) set_focus(*context_, true);
  create_scrollback();

  TerminalParts parts;
  parts.line = [this, &poster](TerminalContext& context) -> std::unique_ptr<ReceiveSource> {
    ConnectionEvents events;
    events.line_state_changed = [this](LineState state) { line_state_changed(state); };
    events.status_changed = [this](std::string_view text) { telnet_status_changed(text); };
    events.call_status = [this](std::u16string_view text) { call_status_changed(text); };
    events.notice = [this](const LineNotice& notice) { line_notice(notice); };
    events.start_script_hook = [this] {
      if (script_) script_->interpreter().on_connection_up();
    };
    // Reported from the receive path: the script's warning and its next line wait for the
    // event loop.
    events.open_failed = [this] {
      QMetaObject::invokeMethod(
          this,
          [this] {
            if (script_) script_->interpreter().on_connect_failed();
          },
          Qt::QueuedConnection);
    };
    auto line = std::make_unique<Connection>(context, settings_, poster, std::move(events));
    connection_ = line.get();
    return line;
  };
  parts.keyboard = [this](TerminalContext&) { return create_keyboard(); };
  parts.services = [this] { return emulation_services(); };
  parts.caret = [this](bool visible) { set_caret_visible(*context_, visible); };
  session_->assemble(std::move(parts));
  data_handler_ = session_->data_handler();
  transfer_ = std::make_unique<TransferController>(*context_, poster, ui_, *this);
  create_script();
  finish_message();
  // Posted only now: a box shown while the context was made runs its own event loop, which
  // would have taken the open before there was a line to open.
  QCoreApplication::postEvent(this, new qt::UserMessageEvent(UserMessage::OpenConnection, 0, 0));
  return true;
}

EmulationServices TerminalWidget::emulation_services() {
  EmulationServices services;
  services.send_to_host = [this](std::span<const uint8_t> bytes) {
    if (context_ && !transfer_active()) conn_send(*context_, bytes.data(), bytes.size());
  };
  services.beep = [] { QApplication::beep(); };
  services.start_zmodem_receive = [this] {
    if (transfer_) transfer_->host_started_zmodem();
  };
  // Kept for the next turn: the box goes up between turns, never inside the parser.
  services.host_message = [this](std::string_view text) { host_message_ = ascii_to_wide(text); };
  add_keyboard_services(services);
  add_print_services(services, *this);
  // A shown byte goes to the print log (through copy_out) and to the text capture.
  services.capture = &capture_;
  return services;
}

// The scrollback of ScrollbackLimit lines; without the memory for it the session runs without.
void TerminalWidget::create_scrollback() {
  scrollback_ = std::make_unique<ScrollbackStore>(context_->scrollback_limit);
  if (scrollback_->allocation_failed()) {
    context_->scrollback_limit = 0;
    warning_box(ui_, u"Cannot allocate scrollback buffer");
  }
  scrollback_->attach(*context_);
}

void TerminalWidget::open_connection() {
  // A serial line, or a modem that cannot start its call, fails at once; a Telnet connect says
  // so on UM_HOST_RESOLVED, and a modem call that fails later through the connection's events.
  if (connection_ && !connection_->open() && context_->connection_kind != ConnectionKind::Telnet && script_) {
    script_->interpreter().on_connect_failed();
  }
}

void TerminalWidget::create_script() {
  script_ = std::make_unique<ScriptRunner>(*context_, *poster_, ui_, *transfer_, *keyboard_, *this, capture_,
                                           [this](const std::optional<std::string>& address) { reconnect(address); });
  script_->interpreter().set_startup_script(utf16_to_utf8(settings_.ScriptName));
}

void TerminalWidget::reconnect(const std::optional<std::string>& address) {
  close_connection();
  if (address && context_->connection_kind == ConnectionKind::Telnet) context_->telnet.host_address = *address;
  open_connection();
}

// The next line; received data held back while it was due gets its turn after it.
void TerminalWidget::script_step() {
  if (!script_) return;
  script_->step();
  if (!transfer_active() && !script_->holds_input() && rx_available(*context_) > 0 && poster_ != nullptr) {
    poster_->post(UserMessage::DataArrived, 0, kDataWaits);
  }
}

void TerminalWidget::close_connection() {
  if (connection_) connection_->close();
}

void TerminalWidget::line_state_changed(LineState state) {
  // A modem call is up: its dialing dialog goes.
  if (state == LineState::Open) dialing_.reset();
  // The line is gone (the far end closed, the adapter was pulled): say so and stop reading.
  if (state == LineState::Lost) Q_EMIT indication(QStringLiteral("Communications port closed"));
}

// The dialing dialog shows from the call's first status until the call is up; Cancel ends the
// program.
void TerminalWidget::call_status_changed(std::u16string_view text) {
  if (!dialing_) {
    dialing_ = std::make_unique<DialingDialog>(
        QString::fromStdU16String(settings_.name), [this] { window()->close(); }, this);
    dialing_->show();
  }
  dialing_->set_status(QString::fromStdU16String(std::u16string(text)));
}

// Shown once the current event is done: a box's own event loop must not run inside the
// receive path.
void TerminalWidget::line_notice(const LineNotice& notice) {
  QMetaObject::invokeMethod(
      this,
      [this, notice] {
        const BoxIcon icon = notice.title == u"Warning" ? BoxIcon::Warning : BoxIcon::Critical;
        ui_.message_box(notice.title, notice.text, icon, notice.question ? BoxButtons::YesNo : BoxButtons::Ok);
      },
      Qt::QueuedConnection);
}

// The connection runs the start-up script once it is up; a failed attempt is shown once.
void TerminalWidget::host_resolved() {
  if (!connection_) return;
  const std::string failure = connection_->telnet_connect();
  if (failure.empty()) return;
  error_box(ui_, ascii_to_wide(failure));
  if (script_) script_->interpreter().on_connect_failed();
}

// "Connection closed by host", "Cannot send to <host>", or empty again after a reconnect.
void TerminalWidget::telnet_status_changed(std::string_view text) {
  Q_EMIT indication(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
}

void TerminalWidget::shut_down() {
  blink_.stop();
  dialing_.reset();
  script_.reset();
  close_connection();
  capture_.close();
  transfer_.reset();
  data_handler_ = nullptr;
  connection_ = nullptr;
  context_ = nullptr;
  keyboard_ = nullptr;
  session_.reset();
  scrollback_.reset();
}

void TerminalWidget::finish_message() {
  if (!context_) return;
  const QRect caret_before = canvas_.caret().rect;
  update_cursor(*context_);
  drop_stale_selection();
  if (context_->draw.view_changed) {
    context_->draw.view_changed = false;
    sync_scroll_bars();
  }
  if (canvas_.caret().rect != caret_before) restart_blink();
}

void TerminalWidget::change_font_size(bool previous) {
  if (!context_) return;
  if (!kivra::change_font_size(*context_, previous)) warning_box(ui_, std::u16string(kFontInvalidText));
  finish_message();
}

void TerminalWidget::work_area_changed() {
  if (!context_) return;
  compute_view(*context_);
  auto_scroll_to_cursor(*context_);
  finish_message();
}

bool TerminalWidget::event(QEvent* event) {
  if (const qt::UserMessageEvent* message = qt::as_user_message(event)) {
    handle_message(*message);
    finish_message();
    return true;
  }
  return QAbstractScrollArea::event(event);
}

void TerminalWidget::handle_message(const qt::UserMessageEvent& message) {
  switch (message.message()) {
    case UserMessage::OpenConnection:
      open_connection();
      break;
    case UserMessage::DataArrived:
      data_arrived(message.lparam());
      break;
    case UserMessage::HostResolved:
      host_resolved();
      break;
    case UserMessage::StartSend:
    case UserMessage::StartReceive:
    case UserMessage::SendBatch:
      if (transfer_) transfer_->handle(message.message(), message.wparam(), message.lparam());
      break;
    case UserMessage::ScriptStep:
      script_step();
      break;
    case UserMessage::ShowError:
      break;
  }
}

void TerminalWidget::data_arrived(intptr_t lparam) {
  if (!context_ || !data_handler_) return;
  // The host's bytes wait while its message is shown; closing the box posts this message again.
  if (showing_host_message_) return;
  if (host_message_) return show_host_message();
  // A script's next line or PAUSE holds the data; the step posts this message again.
  if (script_ && !transfer_active() && script_->holds_input()) return;
  // One budget of bytes per message, so keys and paints get their turn between batches.
  if (data_handler_->handle(*context_, lparam)) {
    if (poster_ != nullptr) poster_->post(UserMessage::DataArrived, 0, kDataWaits);
    paint_while_busy();
    return;
  }
  // The turn left nothing waiting: the host has stopped, so the caret is back at the cursor
  // (the handler hid it while it drained), and the text capture's file is brought up to date
  // (while output keeps coming it is written whenever its buffer fills).
  capture_.flush();
  if (!transfer_active()) set_caret_visible(*context_, true);
}

// The message the host asked for in the last turn, with the screen brought up to date behind it.
void TerminalWidget::show_host_message() {
  const std::u16string text = std::move(*host_message_);
  host_message_.reset();
  showing_host_message_ = true;
  finish_message();
  warning_box(ui_, text, u"Message from Host System");
  showing_host_message_ = false;
  if (poster_ != nullptr) poster_->post(UserMessage::DataArrived, 0, kDataWaits);
}

// While output keeps coming, the next turn is always already queued and Qt's own update
// requests would wait behind it until the host stops. Show the screen at a steady rate instead.
void TerminalWidget::paint_while_busy() {
  if (!painted_.isValid() || painted_.elapsed() >= kBusyPaintMs) {
    finish_message();
    const QRegion region = pending_update_;
    pending_update_ = QRegion();
    update_timer_.stop();
    viewport()->repaint(region);
    painted_.start();
  }
}

void TerminalWidget::schedule_update(const QRect& rect) {
  pending_update_ += rect;
  if (!update_timer_.isActive()) update_timer_.start();
}

void TerminalWidget::flush_updates() {
  if (pending_update_.isEmpty()) return;
  viewport()->update(pending_update_);
  pending_update_ = QRegion();
}

void TerminalWidget::paintEvent(QPaintEvent* event) {
  // Asking for the back image paints the cells that changed since the last frame.
  QPainter painter(viewport());
  const QRect exposed = event->rect();
  painter.drawImage(exposed, canvas_.image(), exposed);
  const QRegion outside = QRegion(exposed).subtracted(QRegion(canvas_.image().rect()));
  for (const QRect& part : outside) painter.fillRect(part, qt::to_qcolor(back_colour(settings_)));
  draw_selection(painter, exposed);
  draw_caret(painter, exposed);
}

void TerminalWidget::draw_selection(QPainter& painter, const QRect& exposed) const {
  if (!context_) return;
  for (const CellRect& cells : selection_.marked(*context_)) {
    draw_inverted(painter, canvas_.image(), pixel_rect(cells).intersected(canvas_.image().rect()).intersected(exposed),
                  0x00FFFFFFu);
  }
}

void TerminalWidget::draw_caret(QPainter& painter, const QRect& exposed) const {
  const qt::CaretState& caret = canvas_.caret();
  if (!caret.visible || !blink_on_ || !hasFocus()) return;
  const QRect area = caret.rect.intersected(canvas_.image().rect()).intersected(exposed);
  // Block, underline and bar invert what is under them; the grey block tints it.
  draw_inverted(painter, canvas_.image(), area, caret.style == CaretStyle::GreyBlock ? 0x00808080u : 0x00FFFFFFu);
}

void TerminalWidget::restart_blink() {
  blink_on_ = true;
  const int flash = QGuiApplication::styleHints()->cursorFlashTime();
  if (flash > 0 && hasFocus()) {
    blink_.start(flash / 2);
  } else {
    blink_.stop();
  }
}

void TerminalWidget::resize_canvas() {
  if (const QScreen* shown_on = screen()) canvas_.set_logical_dpi_y(qRound(shown_on->logicalDotsPerInchY()));
  canvas_.resize(viewport()->size(), back_colour(settings_));
}

void TerminalWidget::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  remove_selection();
  resize_canvas();
  if (!context_) return;
  client_resized(*context_);
  finish_message();
}

void TerminalWidget::showEvent(QShowEvent* event) {
  QAbstractScrollArea::showEvent(event);
  watch_screen(screen());
}

void TerminalWidget::watch_screen(QScreen* shown_on) {
  if (shown_on == watched_screen_) return;
  if (watched_screen_) disconnect(watched_screen_, nullptr, this, nullptr);
  watched_screen_ = shown_on;
  if (shown_on != nullptr) {
    connect(shown_on, &QScreen::availableGeometryChanged, this, [this] { work_area_changed(); });
  }
}

void TerminalWidget::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  focus_from_click_ = event->reason() == Qt::MouseFocusReason;
  if (!context_) return;
  set_focus(*context_, true);
  restart_blink();
  finish_message();
}

void TerminalWidget::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  blink_.stop();
  if (!context_) return;
  set_focus(*context_, false);
  finish_message();
}

void TerminalWidget::keyPressEvent(QKeyEvent* event) {
  // Keys the terminal does not take go on to the frame.
  if (!key_pressed(*event)) event->ignore();
}

void TerminalWidget::scrollContentsBy(int, int) {
  // The view moves only through scroll_view_rows / scroll_view_columns (on_scroll_action).
}

bool TerminalWidget::focusNextPrevChild(bool) {
  return false;  // Tab and Backtab are terminal keys, not focus moves
}

void TerminalWidget::on_scroll_action(Qt::Orientation orientation, int action) {
  if (!context_) return;
  const DrawState& view = context_->draw;
  const bool vertical = orientation == Qt::Vertical;
  QScrollBar* bar = vertical ? verticalScrollBar() : horizontalScrollBar();
  const int position = vertical ? view.view_top : view.view_left;
  const int visible = vertical ? view.view_rows : view.view_columns;
  const int total = vertical ? view.total_rows : view.total_columns;
  int count = 0;
  switch (action) {
    case QAbstractSlider::SliderSingleStepAdd: count = 1; break;
    case QAbstractSlider::SliderSingleStepSub: count = -1; break;
    case QAbstractSlider::SliderPageStepAdd: count = visible - 1; break;
    case QAbstractSlider::SliderPageStepSub: count = -(visible - 1); break;
    case QAbstractSlider::SliderToMinimum: count = -total; break;
    case QAbstractSlider::SliderToMaximum: count = total; break;
    case QAbstractSlider::SliderMove: count = bar->sliderPosition() - position; break;
    default: break;
  }
  if (vertical) {
    scroll_view_rows(*context_, count);
  } else {
    scroll_view_columns(*context_, count);
  }
  finish_message();
  // Overrides the step Qt was about to apply: the bar shows where the view really is.
  bar->setSliderPosition(vertical ? context_->draw.view_top : context_->draw.view_left);
}

void TerminalWidget::sync_scroll_bars() {
  apply_bar(*verticalScrollBar(), vertical_scroll_bar(*context_));
  apply_bar(*horizontalScrollBar(), horizontal_scroll_bar(*context_));
}

// ---- Keyboard ---------------------------------------------------------------------------

namespace {

// The characters a key press types, as the handheld's character messages were: none while Alt
// is held (those were system characters there), none for BS, HT, CR and ESC, whose keys act on
// the key press, nor the DEL that Delete and Backspace carry. A character beyond Latin-1 types
// a space: its low byte could be a control code.
std::vector<int> typed_characters(const QKeyEvent& event) {
  std::vector<int> typed;
  if (event.modifiers().testFlag(Qt::AltModifier)) return typed;
  const bool deleting = event.key() == Qt::Key_Delete || event.key() == Qt::Key_Backspace;
  for (char32_t code : event.text().toUcs4()) {
    if (code == 8 || code == 9 || code == 13 || code == 27 || (code == 127 && deleting)) continue;
    typed.push_back(code > 255 ? ' ' : static_cast<int>(code));
  }
  return typed;
}

}  // namespace

std::unique_ptr<input::KeyboardInput> TerminalWidget::create_keyboard() {
  input::KeyboardSeams seams;
  seams.send = [this](std::span<const uint8_t> bytes) {
    if (context_ && !transfer_active()) conn_send(*context_, bytes.data(), bytes.size());
  };
  seams.run_script = [this](const std::string& path) {
    if (transfer_active()) {
      warning_box(ui_, kTransferRunningText);
    } else if (script_) {
      script_->run_hot_key_script(path, keyboard_->hot_key_server());
    }
  };
  seams.copy_selection = [this] { copy_selection(); };
  seams.selection_shown = [this] { return selection_.shown(); };
  seams.remove_selection = [this] { remove_selection(); };
  seams.paste = [this] { paste_text(); };
  // The start-up fetch repaints meanwhile but takes no input.
  seams.fetch_ftp = script::hot_key_fetcher({}, [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); });
  auto keyboard = std::make_unique<input::KeyboardInput>(*context_, std::move(seams));
  keyboard_ = keyboard.get();
  const std::u16string_view failure = input::hot_key_load_error(keyboard_->load_hot_keys(settings_.CommandKeyName));
  if (!failure.empty() && poster_ != nullptr) poster_->post_error_text(std::u16string(failure));
  return keyboard;
}

void TerminalWidget::add_keyboard_services(EmulationServices& services) {
  if (keyboard_) keyboard_->share_with(services);
  services.send_break = [this] {
    if (context_) conn_send_break(*context_);
  };
  services.status_indication = [this](std::string_view text) {
    Q_EMIT indication(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
  };
  // After a failed send (a Telnet host that went away) or a modem call that ended, Enter
  // reconnects instead of sending.
  services.connection_closed_by_host = [this] { return context_ && conn_send_failed(*context_); };
  services.reopen_connection = [this] {
    close_connection();
    open_connection();
  };
}

bool TerminalWidget::key_pressed(const QKeyEvent& event) {
  if (!keyboard_) return false;
  if (transfer_active()) return true;  // the line is the transfer's: the key is taken and dropped
  const int vk = qt::virtual_key(event.key(), event.modifiers());
  const std::vector<int> typed = typed_characters(event);
  if (vk == 0 && typed.empty()) return false;
  const qt::ModifierStates held = qt::modifier_states(event.modifiers());
  const input::KeyStates states{held.shift, held.ctrl, held.alt};
  if (vk != 0) keyboard_->keyboard_input(vk, 0, states);
  for (int ch : typed) keyboard_->keyboard_input(input::kNoVirtualKey, ch, states);
  finish_message();
  return true;
}

}  // namespace kivra::app
