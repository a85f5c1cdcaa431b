// The frame window: titled with the session name, the command bar (menu bar and tool bar) on
// top and the terminal window below it. Menu and button commands go through one routing table.
#pragma once

#include <QAction>
#include <QMainWindow>
#include <QToolBar>

#include <map>
#include <memory>

#include "common/session_settings.h"
#include "platform/qt/qt_poster.h"
#include "platform/qt/qt_ui.h"
#include "terminal/app/capture_commands.h"
#include "terminal/app/menu_loader.h"
#include "terminal/app/print_commands.h"
#include "terminal/app/resource_set.h"
#include "terminal/app/terminal_widget.h"

namespace kivra::app {

inline constexpr char16_t kShowErrorTitle[] = u"Kivra Error";
inline constexpr char kFontButtonTip[] = "Change Font Size (Shift=Prev)";

class FrameWindow final : public QMainWindow {
  Q_OBJECT

 public:
  // `settings` is this run's session record: the frame flips its AutoScroll bits in memory
  // (never in the store) and it must outlive the frame. `ui` answers the boxes (the Qt boxes
  // when null). The resource set is chosen from `client_size`, or from the default size when
  // it is empty.
  explicit FrameWindow(SessionSettings& settings, Ui* ui = nullptr, QSize client_size = {});
  ~FrameWindow() override;

  // The terminal window and its context, made once the frame exists. False when the context
  // cannot be made.
  bool create_terminal();
  // After the loop: the terminal's shutdown in its order.
  void shut_down();

  TerminalWidget* terminal() const { return terminal_; }
  // The print commands and the running print; made with the terminal.
  PrintCommands* print() const { return print_.get(); }
  // The text capture and scrollback commands; made with the terminal.
  CaptureCommands* capture() const { return capture_.get(); }
  const SessionSettings& settings() const { return settings_; }
  ResourceSet resource_set() const { return resource_set_; }
  int menu_resource_id() const { return menu_id_; }
  const MenuBarContent& menus() const { return menus_; }
  QAction* command_action(int command) const;
  QToolBar* command_bar() const { return command_bar_; }
  Ui& ui() { return *ui_; }
  Poster& poster() { return *poster_; }
  bool closing() const { return closing_; }

  // A menu or button command with the modifier states at the moment it was given.
  void run_command(int command, Qt::KeyboardModifiers modifiers);
  // Greying and check marks, as each menu drops down.
  void update_menu_state();

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  using Handler = void (FrameWindow::*)(int command, Qt::KeyboardModifiers modifiers);
  struct Route {
    int first;
    int last;
    Handler handler;
  };
  static const Route kRoutes[];

  void build_command_bar();
  void show_family_menu_state();
  void add_accelerators();
  void return_focus_after_menu();
  void command_close(int, Qt::KeyboardModifiers);
  void command_about(int, Qt::KeyboardModifiers);
  void command_script(int, Qt::KeyboardModifiers);
  void command_font(int command, Qt::KeyboardModifiers modifiers);
  void command_selection(int command, Qt::KeyboardModifiers);
  void command_auto_scroll(int command, Qt::KeyboardModifiers);
  void command_help_keyboard(int, Qt::KeyboardModifiers);
  // "&Keys" (301..325) and "F Ke&ys" (401..416): the family's own commands, else simulated keys;
  // the user buttons 2002..2005.
  void command_key(int command, Qt::KeyboardModifiers modifiers);
  void command_function_key(int command, Qt::KeyboardModifiers modifiers);
  void command_user_button(int command, Qt::KeyboardModifiers);
  // The user buttons, labelled by the first hot keys; added once the hot-key file is read.
  void add_user_buttons();

  SessionSettings& settings_;
  std::unique_ptr<qt::QtUi> own_ui_;
  Ui* ui_;
  ResourceSet resource_set_ = ResourceSet::Wide;
  int menu_id_ = 0;
  MenuBarContent menus_;
  QToolBar* command_bar_ = nullptr;
  std::map<int, QAction*> bar_actions_;
  QAction* user_buttons_before_ = nullptr;  // the user buttons go in front of this one
  TerminalWidget* terminal_ = nullptr;
  std::unique_ptr<qt::QtPoster> poster_;
  std::unique_ptr<PrintCommands> print_;
  std::unique_ptr<CaptureCommands> capture_;
  bool closing_ = false;
};

}  // namespace kivra::app
