// The terminal window: shows the screen buffer through the QtCanvas back image, carries the two
// scroll bars of the view, draws the blinking caret and receives the private messages.
// It holds no terminal logic: events become calls on the renderer and the family hooks.
#pragma once

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QPointer>
#include <QRegion>
#include <QScreen>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/session_settings.h"
#include "platform/messages.h"
#include "platform/qt/qt_canvas.h"
#include "platform/qt/qt_poster.h"
#include "platform/ui.h"
#include "terminal/app/input/keyboard_input.h"
#include "terminal/app/selection.h"
#include "terminal/app/script_runner.h"
#include "terminal/app/transfer_controller.h"
#include "terminal/app/dialing_dialog.h"
#include "terminal/capture/scrollback.h"
#include "terminal/capture/text_capture.h"
#include "terminal/connection/connection.h"
#include "terminal/emulation/framework.h"
#include "terminal/receive/receive_path.h"
#include "terminal/screen/emulation_hooks.h"
#include "terminal/screen/terminal_context.h"
#include "terminal/session/terminal_session.h"

namespace kivra::app {

class TerminalWidget final : public QAbstractScrollArea {
  Q_OBJECT

 public:
  // `settings` is the run's session record and must outlive the widget.
  TerminalWidget(const SessionSettings& settings, Ui& ui, QWidget* parent = nullptr);
  ~TerminalWidget() override;

  // Makes the terminal context for this window, with the font, caret and view, then posts
  // itself UM_OPEN_CONNECTION. False when it cannot be made. `poster` is where this window
  // posts its own messages.
  bool create_context(Poster& poster);
  // Shutdown: the connection, then captures and the print spool, then the context.
  void shut_down();

  TerminalContext* context() const { return context_; }
  EmulationHooks* hooks() const { return session_ ? session_->hooks() : nullptr; }
  // Keyboard input and the session's hot keys; made with the context.
  input::KeyboardInput* keyboard() const { return keyboard_; }
  qt::QtCanvas& canvas() { return canvas_; }
  const qt::QtCanvas& canvas() const { return canvas_; }

  // The Transfer menu's commands and the running transfer; made with the context.
  TransferController* transfer() const { return transfer_.get(); }
  // The script interpreter and its window side; made with the context.
  ScriptRunner* script() const { return script_.get(); }
  // A transfer owns the line: keys, paste and hot keys send nothing meanwhile.
  bool transfer_active() const { return transfer_ && transfer_->running(); }

  // The text capture and the scrollback; the scrollback is made with the context (null
  // before and after).
  TextCapture& capture() { return capture_; }
  const TextCapture& capture() const { return capture_; }
  const ScrollbackStore* scrollback() const { return scrollback_.get(); }

  // The font commands (2000, 2001).
  void change_font_size(bool previous);

  // The selection and the clipboard: "&Copy" (204, and Ctrl+Shift+C), "&Paste" (205, and
  // Ctrl+Shift+V) and the "&Block Selection" mode (206).
  const Selection& selection() const { return selection_; }
  void copy_selection();
  void paste_text();
  void set_block_selection(bool on) { selection_.set_block_mode(on); }
  // How a double-clicked address is opened; the desktop's URL handler unless a test says.
  using UrlOpener = std::function<bool(const QUrl&)>;
  void set_url_opener(UrlOpener opener) { open_url_ = std::move(opener); }
  // The desktop's work area changed: refit the view and bring the cursor back into it.
  void work_area_changed();

 Q_SIGNALS:
  // A status indication for the frame's status area ("Local", "Done", the state of the line).
  void indication(const QString& text);

 public:
  // Runs after every handled event, as the window procedure's tail: places the caret and
  // brings the scroll bars up to date with the view.
  void finish_message();

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  bool focusNextPrevChild(bool next) override;
  void showEvent(QShowEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  // A private message's lparam low word 1 means "received data waits".
  static constexpr intptr_t kDataWaits = 1;

  void handle_message(const qt::UserMessageEvent& message);
  void data_arrived(intptr_t lparam);
  void show_host_message();
  void paint_while_busy();
  void schedule_update(const QRect& rect);
  void flush_updates();
  void open_connection();   // UM_OPEN_CONNECTION
  void create_script();
  void script_step();       // UM_SCRIPT_STEP
  void reconnect(const std::optional<std::string>& address);  // a script's CONNECT
  void close_connection();  // shutdown
  void line_state_changed(LineState state);
  void host_resolved();  // UM_HOST_RESOLVED: the Telnet connect
  void telnet_status_changed(std::string_view text);
  void call_status_changed(std::u16string_view text);
  void line_notice(const LineNotice& notice);
  EmulationServices emulation_services();
  void create_scrollback();
  // Keyboard input: made before the family's hooks, which share its suppress_next_char.
  std::unique_ptr<input::KeyboardInput> create_keyboard();
  void add_keyboard_services(EmulationServices& services);
  bool key_pressed(const QKeyEvent& event);

  void on_scroll_action(Qt::Orientation orientation, int action);
  void sync_scroll_bars();
  void resize_canvas();
  void draw_caret(QPainter& painter, const QRect& exposed) const;
  // Selection (terminal_selection.cpp).
  ViewCell view_cell_at(const QPointF& position) const;
  QRect pixel_rect(const CellRect& cells) const;
  void remove_selection();
  void repaint_selection();
  // The view moved, the window was resized or the host wrote over the marked cells: the
  // highlight no longer shows what would be copied, so the selection goes.
  void drop_stale_selection();
  void double_click(const QPointF& position);
  void draw_selection(QPainter& painter, const QRect& exposed) const;
  void restart_blink();
  void watch_screen(QScreen* screen);

  const SessionSettings& settings_;
  Ui& ui_;
  Poster* poster_ = nullptr;
  qt::QtCanvas canvas_;
  // The context, line, keyboard, hooks and data handler; the pointers below are its parts,
  // null until it is made and after shutdown.
  std::unique_ptr<TerminalSession> session_;
  TerminalContext* context_ = nullptr;
  input::KeyboardInput* keyboard_ = nullptr;
  Connection* connection_ = nullptr;
  DataArrivedHandler* data_handler_ = nullptr;
  std::unique_ptr<TransferController> transfer_;
  std::unique_ptr<DialingDialog> dialing_;  // while a modem call is placed
  std::unique_ptr<ScriptRunner> script_;  // goes first: it reaches everything above
  QTimer blink_;
  bool blink_on_ = true;
  // Paints while the host keeps the window busy, at most this often.
  static constexpr qint64 kBusyPaintMs = 40;
  QElapsedTimer painted_;
  // Canvas changes not yet handed to Qt, and the once-a-frame timer that hands them over.
  static constexpr int kFrameMs = 16;
  QRegion pending_update_;
  QTimer update_timer_;
  QPointer<QScreen> watched_screen_;
  Selection selection_;
  QPoint selection_view_;           // view_left, view_top when the selection was made
  bool click_handled_ = false;      // a double click opened an address: ignore its button-up
  bool focus_from_click_ = false;   // the press that gave the window the focus does nothing else
  UrlOpener open_url_;
  std::optional<std::u16string> host_message_;  // the host asked to show it; shown before the next turn
  bool showing_host_message_ = false;
  TextCapture capture_;
  std::unique_ptr<ScrollbackStore> scrollback_;  // attached to the context while both exist
};

}  // namespace kivra::app
