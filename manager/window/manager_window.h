// kvconfig's window: the list of sessions with "Add New Session" first, three view modes, and
// the commands of the menu and the command bar (connect, new, properties, copy, rename, delete,
// desktop shortcut, backup, restore, help, about).
#pragma once

#include <QMainWindow>

#include <functional>
#include <map>
#include <string>

#include "common/store.h"
#include "manager/session_store.h"
#include "manager/window/property_sheet.h"
#include "platform/ui.h"

class QAbstractItemView;
class QAction;
class QListView;
class QStackedWidget;
class QStandardItem;
class QStandardItemModel;
class QTreeView;

namespace kivra {

// View modes, as kept in the store's "Flag" value.
enum ViewMode : uint32_t { kLargeIcons = 301, kSmallIcons = 302, kDetails = 303 };

struct ManagerServices {
  Ui* ui = nullptr;
  // Starts a program with an argument list, never through a shell; false when it did not start.
  std::function<bool(const std::string& program, const std::vector<std::string>& arguments)> start_program;
  std::string kivra_program;   // the kivra binary
  std::string desktop_folder;  // where shortcuts go
  std::string icon_file;       // the shortcut's icon
  std::string store_file;      // named in the backup messages
  bool store_replaced = false; // the store was found damaged and replaced at this start
  // The telephony service's dialogs on the Comm page (greyed while missing).
  TelephonyDialogs telephony;
  // Runs the property sheet on `session`; true when closed with OK. Null: the real sheet.
  std::function<bool(ManagedSession& session, QWidget* owner)> run_sheet;
};

class ManagerWindow final : public QMainWindow {
  Q_OBJECT

 public:
  ManagerWindow(Store& store, ManagerServices services);
  ~ManagerWindow() override;

  // The commands, also for tests. Each acts on the selected item.
  void connect_or_new();
  void new_session();
  void show_properties();
  void delete_session();
  void start_rename();
  void create_copy();
  void desktop_shortcut();
  void backup();
  void restore();
  void set_view(uint32_t mode);
  void refresh();
  void help();
  void about();

  // Selects the session (or "Add New Session" with an empty name); false when not listed.
  bool select(const std::u16string& name);
  // The names shown, "Add New Session" first.
  std::vector<std::u16string> listed_names() const;
  QAbstractItemView* current_view() const;
  uint32_t view_mode() const { return view_mode_; }
  QAction* action(int command) const;
  // Renames the selected item as its in-place editor would; the result of the store's rename.
  NameVerdict rename_selected(const std::u16string& new_name);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void build_menus();
  void build_command_bar();
  void add_row(const SessionRow& row);
  void set_columns(QList<QStandardItem*> items, const SessionRow& row) const;
  void update_menu_state();
  void launch(const std::u16string& name);
  void activated(const QModelIndex& index);
  void label_edited(QStandardItem* item);
  bool run_sheet(ManagedSession& session);
  std::u16string selected_session() const;
  int selected_row() const;
  SessionRow row_of(const std::u16string& name);
  void show_error(const std::u16string& text, BoxIcon icon = BoxIcon::Critical);

  Store& store_;
  SessionStore sessions_;
  ManagerServices services_;
  QStandardItemModel* model_ = nullptr;
  QListView* icons_ = nullptr;
  QTreeView* details_ = nullptr;
  QStackedWidget* stack_ = nullptr;
  std::map<int, QAction*> actions_;
  uint32_t view_mode_ = kLargeIcons;
  bool filling_ = false;         // the list is being filled: item changes are not renames
  NameVerdict last_rename_ = NameVerdict::Ok;
};

// The window's client width decides the property pages' layout and the new-session viewer.
int manager_client_width(const QWidget& window);

}  // namespace kivra
