#include "terminal/app/frame_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLayout>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>

#include "terminal/app/commands.h"
#include "terminal/app/help.h"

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
    {command::kVertAutoScroll, command::kHorizAutoScroll, &FrameWindow::command_auto_scroll},
    {command::kHelpKeyboard, command::kHelpKeyboard, &FrameWindow::command_help_keyboard},
    {command::kAbout, command::kAbout, &FrameWindow::command_about},
    {command::kFontNext, command::kFontPrevious, &FrameWindow::command_font},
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

FrameWindow::~FrameWindow() = default;

void FrameWindow::build_command_bar() {
  menuBar()->setNativeMenuBar(false);
  load_menu_bar(menu_id_, *menuBar(), [this](int number) { run_command(number, QGuiApplication::keyboardModifiers()); },
                menus_);
  for (QMenu* popup : menus_.popups) connect(popup, &QMenu::aboutToShow, this, &FrameWindow::update_menu_state);
  for (int number : {command::kVertAutoScroll, command::kHorizAutoScroll}) {
    if (QAction* action = command_action(number)) action->setCheckable(true);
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
  // The user buttons 2002..2005 join here (user_button_count) once the hot-key file is read.
  QAction* help = command_bar_->addAction(QStringLiteral("?"));
  help->setToolTip(QStringLiteral("Help"));
  connect(help, &QAction::triggered, this, [] { open_help_page(QString::fromLatin1(kHelpMenuPage)); });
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
  terminal_->setFocus();
  return true;
}

void FrameWindow::shut_down() {
  if (terminal_ != nullptr) terminal_->shut_down();
}

QAction* FrameWindow::command_action(int command) const {
  if (auto found = menus_.actions.find(command); found != menus_.actions.end()) return found->second;
  if (auto found = bar_actions_.find(command); found != bar_actions_.end()) return found->second;
  return nullptr;
}

void FrameWindow::run_command(int command, Qt::KeyboardModifiers modifiers) {
  if (is_pending_command(command)) return;
  for (const Route& route : kRoutes) {
    if (command >= route.first && command <= route.last) {
      (this->*route.handler)(command, modifiers);
      return;
    }
  }
}

void FrameWindow::update_menu_state() {
  for (const auto& [number, action] : menus_.actions) action->setEnabled(!is_pending_command(number));
  if (QAction* vertical = command_action(command::kVertAutoScroll)) {
    vertical->setChecked((settings_.AutoScroll & kAutoScrollVertical) != 0);
  }
  if (QAction* horizontal = command_action(command::kHorizAutoScroll)) {
    horizontal->setChecked((settings_.AutoScroll & kAutoScrollHorizontal) != 0);
  }
}

void FrameWindow::command_close(int, Qt::KeyboardModifiers) { close(); }

void FrameWindow::command_about(int, Qt::KeyboardModifiers) {
  ui_->message_box(kAboutTitle, kAboutText, BoxIcon::Information);
}

void FrameWindow::command_font(int command, Qt::KeyboardModifiers modifiers) {
  const bool previous = command == command::kFontPrevious || modifiers.testFlag(Qt::ShiftModifier);
  if (terminal_ != nullptr) terminal_->change_font_size(previous);
}

void FrameWindow::command_auto_scroll(int command, Qt::KeyboardModifiers) {
  settings_.AutoScroll ^= command == command::kVertAutoScroll ? kAutoScrollVertical : kAutoScrollHorizontal;
  update_menu_state();
}

void FrameWindow::command_help_keyboard(int, Qt::KeyboardModifiers) {
  open_help_page(QString::fromLatin1(kHelpKeyboardPage));
}

void FrameWindow::closeEvent(QCloseEvent* event) {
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
    open_help_page(QString::fromLatin1(kHelpMenuPage));
    return;
  }
  QMainWindow::keyPressEvent(event);
}

}  // namespace kivra::app
