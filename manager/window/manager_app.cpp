/*
 * Sets up Qt, opens the user's store, gathers the services the window needs and runs the event
 * loop until the window is closed. The store and the dialog helper are declared before the window
 * that refers to them, so they outlive it.
 */
#include "manager/window/manager_app.h"

#include <QApplication>
#include <QDir>
#include <QProcess>

#include <iostream>

#include "manager/window/manager_window.h"
#include "manager/window/telephony.h"
#include "platform/paths.h"
#include "platform/qt/qt_ui.h"
#include "platform/store_sqlite.h"

namespace kivra {

namespace {

// An argument list, never a shell; kivra starts in the home folder.
bool start_detached(const std::string& program, const std::vector<std::string>& arguments) {
  if (program.empty()) return false;
  QStringList list;
  for (const std::string& a : arguments) list << QString::fromStdString(a);
  return QProcess::startDetached(QString::fromStdString(program), list, QDir::homePath());
}

}  // namespace

int run_manager_window(int argc, char** argv) {
  // QApplication keeps references to both, so they must live as long as it does. It gets the
  // program name alone and parses no other argument.
  static int qt_argc = 1;
  static char* qt_argv[] = {argc > 0 ? argv[0] : nullptr, nullptr};
  QApplication application(qt_argc, qt_argv);
  QApplication::setApplicationName(QStringLiteral("kvconfig"));

  std::string error;
  bool replaced = false;
  std::unique_ptr<Store> store = open_user_store(error, &replaced);
  // An error text does not by itself end the program: a store may have been opened all the same.
  if (!error.empty()) std::cerr << "kvconfig: " << error << std::endl;
  if (!store) return 1;

  qt::QtUi ui;
  ManagerServices services;
  services.ui = &ui;
  services.start_program = start_detached;
  services.kivra_program = paths::find_program("kivra");
  services.desktop_folder = paths::desktop_dir();
  services.icon_file = paths::executable_dir() + "/kivra.png";
  services.store_file = paths::store_file();
  services.store_replaced = replaced;
  services.telephony = store_telephony(*store);
  ManagerWindow window(*store, std::move(services));
  ui.set_parent(&window);
  window.show();
  return QApplication::exec() == 0 ? 0 : 1;
}

}  // namespace kivra
