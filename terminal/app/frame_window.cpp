#include "terminal/app/frame_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLayout>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>

#include "common/virtual_keys.h"
#include "platform/qt/help_pages.h"
#include "terminal/app/commands.h"
#include "terminal/app/input/keyboard_input.h"
#include "terminal/app/menu_state.h"
#include "terminal/emulation/key_commands.h"

namespace kivra::app {
namespace {

constexpr QSize kDefaultClientSize(800, 600);

QSize starting_size(QSize requested) {
  if (requested.isValid() && !requested.isEmpty()) return requested;
  QSize size = kDefaultClientSize;
  if (const QScreen* primary = QGuiApplication::primaryScreen()) {
    size = size.boundedTo(primary->availableGeometry().size());
  }
  return size;
}

}  // namespace

// One row per command or range of commands that works today. Commands listed in
// kPendingCommands are greyed and have no row yet.
const FrameWindow::Route FrameWindow::kRoutes[] = {
    {command::kClose, command::kClose, &FrameWindow::command_close},
    {command::kCopy, command::kBlockSelection, &FrameWindow::command_selection},
    {command::kVertAutoScroll, command::kHorizAutoScroll, &FrameWindow::command_auto_scroll},
    {command::kHelpKeyboard, command::kHelpKeyboard, &FrameWindow::command_help_keyboard},
    {command::kAbout, command::kAbout, &FrameWindow::command_about},
    {command::kScript, command::kScript, &FrameWindow::command_script},
    {command::kFontNext, command::kFontPrevious, &FrameWindow::command_font},
    {command::kKeysFirst, command::kKeysLast, &FrameWindow::command_key},
    {command::kFunctionKeysFirst, command::kFunctionKeysLast, &FrameWindow::command_function_key},
    {command::kUserButtonFirst, command::kUserButtonLast, &FrameWindow::command_user_button},
};

FrameWindow::FrameWindow(SessionSettings& settings, Ui* ui, QSize client_size)
    : settings_(settings), ui_(ui) {
  if (ui_ == nullptr) {
    own_ui_ = std::make_unique<qt::QtUi>(this);
    ui_ = own_ui_.get();
  }
  register_resources();
  setWindowTitle(qt::to_qstring(settings_.name));
  setWindowIcon(QIcon(QStringLiteral(":/kivra.png")));
  resize(starting_size(client_size));
  resource_set_ = resource_set_for_width(width());
  menu_id_ = menu_resource(settings_.EmulationType, resource_set_);
  build_command_bar();
  add_accelerators();
  update_menu_state();
}

// The terminal's line and receiver threads end before the poster they post through goes.
FrameWindow::~FrameWindow() { shut_down(); }

void FrameWindow::build_command_bar() {
  menuBar()->setNativeMenuBar(false);
  load_menu_bar(menu_id_, *menuBar(), [this](int number) { run_command(number, QGuiApplication::keyboardModifiers()); },
                menus_);
  for (QMenu* popup : menus_.popups) {
    connect(popup, &QMenu::aboutToShow, this, &FrameWindow::update_menu_state);
    connect(popup, &QMenu::aboutToHide, this, &FrameWindow::return_focus_after_menu);
  }
  command_bar_ = addToolBar(QStringLiteral("Command Bar"));
  command_bar_->setMovable(false);
  command_bar_->setFloatable(false);
  command_bar_->setContextMenuPolicy(Qt::PreventContextMenu);
  command_bar_->addSeparator();
  QAction* font = command_bar_->addAction(QStringLiteral("A"));
  font->setToolTip(QString::fromLatin1(kFontButtonTip));
  connect(font, &QAction::triggered, this,
          [this] { run_command(command::kFontNext, QGuiApplication::keyboardModifiers()); });
  bar_actions_[command::kFontNext] = font;
  command_bar_->addSeparator();
  // The user buttons 2002..2005 join here once the hot-key file is read.
  QAction* help = command_bar_->addAction(QStringLiteral("?"));
  user_buttons_before_ = help;
  help->setToolTip(QStringLiteral("Help"));
  connect(help, &QAction::triggered, this, [] { qt::open_help_page(QString::fromLatin1(qt::kHelpMenuPage)); });
}

// A closed menu (Escape, a click elsewhere, or a chosen command) leaves the menu bar in its
// keyboard mode, where typed letters open menus and pick items. Keys belong to the host: the
// terminal takes the focus back once no pop-up is open any more. Queued, because the menu bar
// enters that mode only after the pop-up has gone, and moving from one pop-up to the next
// hides one before it shows the other.
void FrameWindow::return_focus_after_menu() {
  QTimer::singleShot(0, this, [this] {
    if (terminal_ == nullptr || QApplication::activePopupWidget() != nullptr) return;
    terminal_->setFocus(Qt::OtherFocusReason);
  });
}

void FrameWindow::add_accelerators() {
  struct Accelerator {
    QKeyCombination keys;
    int command;
  };
  const Accelerator table[] = {
      {Qt::ALT | Qt::Key_A, command::kFontNext},
      {Qt::ALT | Qt::SHIFT | Qt::Key_A, command::kFontPrevious},
  };
  for (const Accelerator& entry : table) {
    auto* action = new QAction(this);
    action->setShortcut(QKeySequence(entry.keys));
    action->setShortcutContext(Qt::WindowShortcut);
    const int number = entry.command;
    // The accelerator's command is fixed: Alt+A steps up whatever Shift says.
    connect(action, &QAction::triggered, this, [this, number] { run_command(number, Qt::NoModifier); });
    addAction(action);
  }
}

bool FrameWindow::create_terminal() {
  terminal_ = new TerminalWidget(settings_, *ui_, this);
  setCentralWidget(terminal_);
  // Indications of the terminal and its line go to the frame's status area.
  connect(terminal_, &TerminalWidget::indication, this,
          [this](const QString& text) { statusBar()->showMessage(text); });
  setFocusProxy(terminal_);
  // Placed below the command bar and shown now, so the context starts from the real client size.
  terminal_->show();
  if (layout() != nullptr) layout()->activate();
  if (own_ui_) own_ui_->set_parent(terminal_);
  poster_ = std::make_unique<qt::QtPoster>(terminal_, this);
  if (!terminal_->create_context(*poster_)) return false;
  print_ = std::make_unique<PrintCommands>(*terminal_, settings_, *ui_, *poster_);
  capture_ = std::make_unique<CaptureCommands>(*terminal_, settings_, *ui_);
  add_user_buttons();
  terminal_->setFocus();
  return true;
}

void FrameWindow::shut_down() {
  if (print_) print_->shut_down();
  if (terminal_ != nullptr) terminal_->shut_down();
}

QAction* FrameWindow::command_action(int command) const {
  if (auto found = menus_.actions.find(command); found != menus_.actions.end()) return found->second;
  if (auto found = bar_actions_.find(command); found != bar_actions_.end()) return found->second;
  return nullptr;
}

void FrameWindow::run_command(int command, Qt::KeyboardModifiers modifiers) {
  if (is_pending_command(command, menu_id_)) return;
  // The Transfer menu's commands, and what a running transfer refuses, are the terminal's.
  if (TransferController* transfer = terminal_ != nullptr ? terminal_->transfer() : nullptr) {
    if (transfer->refuses_command(command) || transfer->run_command(command)) return;
  }
  if (print_ && print_->run_command(command)) return;
  if (capture_ && capture_->run_command(command)) return;
  for (const Route& route : kRoutes) {
    if (command >= route.first && command <= route.last) {
      (this->*route.handler)(command, modifiers);
      return;
    }
  }
}

void FrameWindow::update_menu_state() {
  for (const auto& [number, action] : menus_.actions) action->setEnabled(!is_pending_command(number, menu_id_));
  apply_menu_state(menu_state_inputs(*this), [this](int number) { return command_action(number); });
  show_family_menu_state();
}

// The "&Keys" and "F Ke&ys" items the family looks after: check marks, greying, its texts.
void FrameWindow::show_family_menu_state() {
  const TerminalContext* context = terminal_ != nullptr ? terminal_->context() : nullptr;
  if (context == nullptr || context->hooks == nullptr) return;
  for (const auto& [number, action] : menus_.actions) {
    if (number < command::kKeysFirst || number > command::kFunctionKeysLast) continue;
    const std::optional<MenuItemState> look = context->hooks->menu_item_state(*context, number);
    if (!look) continue;
    action->setCheckable(look->checkable);
    action->setChecked(look->checked);
    action->setEnabled(action->isEnabled() && look->enabled);
    if (!look->text.empty()) action->setText(QString::fromLatin1(look->text.data(), static_cast<qsizetype>(look->text.size())));
  }
}

void FrameWindow::command_close(int, Qt::KeyboardModifiers) { close(); }

void FrameWindow::command_script(int, Qt::KeyboardModifiers) {
  if (terminal_ != nullptr && terminal_->script() != nullptr) terminal_->script()->script_command();
}

void FrameWindow::command_about(int, Qt::KeyboardModifiers) {
  ui_->message_box(kAboutTitle, kAboutText, BoxIcon::Information);
}

void FrameWindow::command_font(int command, Qt::KeyboardModifiers modifiers) {
  const bool previous = command == command::kFontPrevious || modifiers.testFlag(Qt::ShiftModifier);
  if (terminal_ != nullptr) terminal_->change_font_size(previous);
}

void FrameWindow::command_selection(int command, Qt::KeyboardModifiers) {
  if (terminal_ == nullptr) return;
  if (command == command::kCopy) terminal_->copy_selection();
  if (command == command::kPaste) terminal_->paste_text();
  if (command == command::kBlockSelection) terminal_->set_block_selection(!terminal_->selection().block_mode());
  update_menu_state();
}

void FrameWindow::command_auto_scroll(int command, Qt::KeyboardModifiers) {
  settings_.AutoScroll ^= command == command::kVertAutoScroll ? kAutoScrollVertical : kAutoScrollHorizontal;
  update_menu_state();
}

void FrameWindow::command_help_keyboard(int, Qt::KeyboardModifiers) {
  qt::open_help_page(QString::fromLatin1(qt::kHelpKeyboardPage));
}

void FrameWindow::command_key(int command, Qt::KeyboardModifiers modifiers) {
  TerminalContext* context = terminal_ != nullptr ? terminal_->context() : nullptr;
  if (context != nullptr && context->hooks != nullptr &&
      context->hooks->menu_command(*context, command, modifiers.testFlag(Qt::ShiftModifier),
                                   modifiers.testFlag(Qt::ControlModifier))) {
    terminal_->finish_message();
    return;
  }
  const KeyCommand* key = find_key_command(menu_id_, command);
  input::KeyboardInput* keyboard = terminal_ != nullptr ? terminal_->keyboard() : nullptr;
  if (key == nullptr || keyboard == nullptr) return;
  const bool shift = (key->flags & kKeyShift) != 0 ||
                     ((key->flags & kKeyMomentShift) != 0 && modifiers.testFlag(Qt::ShiftModifier));
  keyboard->process_key(key->vk, 0, shift, false, (key->flags & kKeyAlt) != 0, (key->flags & kKeyBoth) != 0);
  terminal_->finish_message();
}

void FrameWindow::command_function_key(int command, Qt::KeyboardModifiers modifiers) {
  // 401..412 are F1..F12; 413..416 are F13..F16, which the families take as Alt+F3..Alt+F6.
  const int n = command - command::kFunctionKeysFirst;
  input::KeyboardInput* keyboard = terminal_ != nullptr ? terminal_->keyboard() : nullptr;
  if (n < 1 || n > 16 || keyboard == nullptr) return;
  const bool shift = modifiers.testFlag(Qt::ShiftModifier);
  const bool ctrl = modifiers.testFlag(Qt::ControlModifier);
  const bool low = n <= 12;
  if (!keyboard->run_hot_key(low ? kVkF1 + n - 1 : kVkF13 + n - 13, shift, ctrl, false)) {
    keyboard->process_key(low ? kVkF1 + n - 1 : kVkF3 + n - 13, 0, shift, ctrl, !low, false);
  }
  terminal_->finish_message();
}

void FrameWindow::command_user_button(int command, Qt::KeyboardModifiers) {
  input::KeyboardInput* keyboard = terminal_ != nullptr ? terminal_->keyboard() : nullptr;
  if (keyboard == nullptr) return;
  keyboard->run_entry(static_cast<size_t>(command - command::kUserButtonFirst));
  terminal_->finish_message();
}

void FrameWindow::add_user_buttons() {
  const input::KeyboardInput* keyboard = terminal_->keyboard();
  if (keyboard == nullptr) return;
  // The labels never carry a transmit argument (see the hot-key table).
  const auto labels = keyboard->hot_keys().labels();
  const int count = user_button_count(labels, width(), settings_.EmulationType);
  for (int i = 0; i < count; ++i) {
    const int number = command::kUserButtonFirst + i;
    auto* button = new QAction(QString::number(i + 1), command_bar_);
    button->setToolTip(qt::to_qstring(labels[static_cast<size_t>(i)]));
    connect(button, &QAction::triggered, this,
            [this, number] { run_command(number, QGuiApplication::keyboardModifiers()); });
    command_bar_->insertAction(user_buttons_before_, button);
    bar_actions_[number] = button;
  }
}

void FrameWindow::closeEvent(QCloseEvent* event) {
  // A running transfer is cancelled first; the frame closes once it has ended.
  if (terminal_ != nullptr && terminal_->transfer_active()) {
    terminal_->transfer()->cancel_then([this] { close(); });
    event->ignore();
    return;
  }
  // A running print ends (or is cancelled) first.
  if (print_ && print_->busy()) {
    print_->after_print([this] { close(); });
    event->ignore();
    return;
  }
  // The connection sees the closing mark through the frame; the loop ends and shutdown runs.
  closing_ = true;
  event->accept();
  QCoreApplication::quit();
}

bool FrameWindow::event(QEvent* event) {
  if (const qt::UserMessageEvent* message = qt::as_user_message(event)) {
    if (message->message() == UserMessage::ShowError) {
      ui_->message_box(kShowErrorTitle, qt::to_u16(message->text()), BoxIcon::Warning);
    }
    return true;
  }
  return QMainWindow::event(event);
}

void FrameWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier) {
    qt::open_help_page(QString::fromLatin1(qt::kHelpMenuPage));
    return;
  }
  QMainWindow::keyPressEvent(event);
}

}  // namespace kivra::app
