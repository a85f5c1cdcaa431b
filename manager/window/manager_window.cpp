/*
 * Shows the stored sessions as one item model behind two views, and turns menu, toolbar and
 * in-place edits into SessionStore calls. Row 0 is the "Add New Session" entry and sessions start
 * at row 1, hence the row tests in the commands. Commands go by number: menu_table names them,
 * build_menus fills actions_ from it, and the toolbar reuses those actions. For new, copied and
 * deleted sessions the store changes first and the model follows on success. The filling_ flag
 * marks the window's own model changes, which label_edited must not take for a rename.
 */
#include "manager/window/manager_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QHeaderView>
#include <QListView>
#include <QMenuBar>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStyle>
#include <QToolBar>
#include <QTreeView>

#include "common/program_info.h"
#include "common/session_name.h"
#include "common/text.h"
#include "manager/backup.h"
#include "manager/desktop_entry.h"
#include "manager/window/property_sheet.h"
#include "manager/window/restore_dialog.h"
#include "platform/paths.h"
#include "platform/qt/help_pages.h"
#include "platform/qt/qt_ui.h"

namespace kivra {

namespace {

using qt::to_qstring;
using qt::to_u16;

constexpr std::u16string_view kTitle = u"Kivra";
// Holds the number of the last view: the constructor reads it and closeEvent writes it.
constexpr std::u16string_view kViewModeValue = u"Flag";

// The menu: command number, text, and the popup it belongs to.
struct MenuItem {
  int command;  // 0: a separator
  const char* text;
};
struct MenuPopup {
  const char* text;
  std::vector<MenuItem> items;
};

const std::vector<MenuPopup>& menu_table() {
  static const std::vector<MenuPopup> popups = {
      {"&File",
       {{101, "Co&nnect"}, {102, "Desktop &Shortcut"}, {103, "&Delete"}, {104, "Rena&me"}, {105, "&Properties"},
        {0, ""}, {106, "&Backup"}, {107, "&Restore"}, {0, ""}, {129, "&Close"}}},
      {"&Edit", {{201, "Cu&t"}, {202, "&Copy"}, {204, "&Paste"}, {0, ""}, {203, "C&reate Copy"}}},
      {"&View", {{301, "&Large Icons"}, {302, "&Small Icons"}, {303, "&Details"}, {0, ""}, {304, "&Refresh"}}},
      {"&Help", {{401, "&Help"}, {402, "&About kvConfig"}}},
  };
  return popups;
}

QIcon session_icon(const QWidget& w) { return w.style()->standardIcon(QStyle::SP_ComputerIcon); }
QIcon add_icon(const QWidget& w) { return w.style()->standardIcon(QStyle::SP_FileDialogNewFolder); }

// The name the session has in the store, beside the label that an in-place edit changes.
constexpr int kStoredNameRole = Qt::UserRole + 1;

// Type 2 shows the host. Type 1 shows the phone number, with area code "555" and phone "1234"
// giving "555 1234". Other types, and type 1 without a phone number, fall through to the fixed
// text.
std::u16string column1(const SessionRow& row) {
  if (row.comm_type == 2) return row.host_address;
  if (row.comm_type == 1 && !row.phone.empty()) {
    return row.area_code.empty() ? row.phone : row.area_code + u" " + row.phone;
  }
  return u"Direct Connect";
}

// The backup file's dialog: all files, "KivraBackup" proposed, in the documents folder.
FileDialogRequest backup_file_request(std::u16string_view title, bool save) {
  return FileDialogRequest{std::u16string(title), u"All files (*.*)", utf8_to_utf16(paths::documents_dir()),
                           u"KivraBackup", save};
}

std::u16string column2(const SessionRow& row) { return row.comm_type == 2 ? u"Telnet (TCPIP)" : row.comm_dev_name; }

}  // namespace

int manager_client_width(const QWidget& window) { return window.width(); }

ManagerWindow::ManagerWindow(Store& store, ManagerServices services)
    : store_(store), sessions_(store), services_(std::move(services)) {
  setWindowTitle(to_qstring(kTitle));
  setWindowIcon(QIcon(QStringLiteral(":/kivra.png")));
  model_ = new QStandardItemModel(this);
  model_->setHorizontalHeaderLabels({QStringLiteral("Session Name"), QStringLiteral("Phone Number/Address"),
                                     QStringLiteral("Connection")});
  icons_ = new QListView;
  details_ = new QTreeView;
  details_->setRootIsDecorated(false);
  for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(icons_), static_cast<QAbstractItemView*>(details_)}) {
    view->setModel(model_);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    // Editing starts with the edit key or a click on an item already selected, which leaves
    // activation free to connect.
    view->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    connect(view, &QAbstractItemView::activated, this, &ManagerWindow::activated);
  }
  // Both views share one selection, so selected_row can ask icons_ whichever view is shown. This
  // has to follow setModel, which gives a view a new selection model of its own.
  details_->setSelectionModel(icons_->selectionModel());
  for (int c = 0; c < 3; ++c) details_->header()->resizeSection(c, 150);
  stack_ = new QStackedWidget;
  stack_->addWidget(icons_);
  stack_->addWidget(details_);
  setCentralWidget(stack_);
  connect(model_, &QStandardItemModel::itemChanged, this, &ManagerWindow::label_edited);
  // The menus come first: the command bar looks its actions up in actions_, and so does
  // update_menu_state, which refresh calls below.
  build_menus();
  build_command_bar();

  uint32_t mode = kLargeIcons;
  // A missing value becomes 0, which matches no view and so ends as large icons in the set_view
  // call below.
  if (auto key = store_.open_key(kInstallKey, Store::Access::Read)) mode = query_dword(*key, kViewModeValue).value_or(0);
  refresh();
  set_view(mode == kSmallIcons || mode == kDetails ? mode : kLargeIcons);
  resize(480, 320);
}

ManagerWindow::~ManagerWindow() = default;

void ManagerWindow::build_menus() {
  for (const MenuPopup& popup : menu_table()) {
    QMenu* menu = menuBar()->addMenu(QString::fromUtf8(popup.text));
    // The states are worked out anew each time a menu opens, since no handler follows changes of
    // the selection.
    connect(menu, &QMenu::aboutToShow, this, &ManagerWindow::update_menu_state);
    for (const MenuItem& item : popup.items) {
      if (item.command == 0) {
        menu->addSeparator();
        continue;
      }
      QAction* a = menu->addAction(QString::fromUtf8(item.text));
      actions_[item.command] = a;
    }
  }
  const std::map<int, void (ManagerWindow::*)()> handlers = {
      {101, &ManagerWindow::connect_or_new}, {102, &ManagerWindow::desktop_shortcut},
      {103, &ManagerWindow::delete_session}, {104, &ManagerWindow::start_rename},
      {105, &ManagerWindow::show_properties}, {106, &ManagerWindow::backup},
      {107, &ManagerWindow::restore},        {203, &ManagerWindow::create_copy},
      {304, &ManagerWindow::refresh},        {401, &ManagerWindow::help},
      {402, &ManagerWindow::about},
  };
  // Each number here must also stand in menu_table: indexing actions_ with an unknown one would
  // insert a null action, and connect would get that.
  for (const auto& [command, handler] : handlers) {
    connect(actions_[command], &QAction::triggered, this, handler);
  }
  connect(actions_[129], &QAction::triggered, this, &QWidget::close);
  for (int command : {301, 302, 303}) {
    actions_[command]->setCheckable(true);
    connect(actions_[command], &QAction::triggered, this, [this, command] { set_view(static_cast<uint32_t>(command)); });
  }
  // These three have menu entries but no handler, so they stay disabled; update_menu_state leaves
  // them alone.
  for (int command : {201, 202, 204}) actions_[command]->setEnabled(false);
}

// The command bar's buttons: delete, properties, and the three views, each with its tooltip.
void ManagerWindow::build_command_bar() {
  QToolBar* bar = addToolBar(QStringLiteral("Commands"));
  bar->setMovable(false);
  struct Button {
    int command;
    QStyle::StandardPixmap image;
    const char* tooltip;
  };
  const Button buttons[] = {
      {103, QStyle::SP_TrashIcon, "Delete session"},     {105, QStyle::SP_FileDialogInfoView, "Properties"},
      {301, QStyle::SP_FileDialogListView, "Large icons"}, {302, QStyle::SP_FileDialogListView, "Small icons"},
      {303, QStyle::SP_FileDialogDetailedView, "Details"},
  };
  for (const Button& b : buttons) {
    if (b.command == 301) bar->addSeparator();
    // The same action object as in the menu, so the enabled and checked states set by
    // update_menu_state show on the button too.
    QAction* a = actions_[b.command];
    a->setIcon(style()->standardIcon(b.image));
    a->setToolTip(QString::fromUtf8(b.tooltip));
    bar->addAction(a);
  }
}

// Looks up without inserting, unlike indexing actions_, so an unknown number gives null and leaves
// the map as it was.
QAction* ManagerWindow::action(int command) const {
  const auto found = actions_.find(command);
  return found == actions_.end() ? nullptr : found->second;
}

void ManagerWindow::update_menu_state() {
  // Row 0 and no selection (-1) both count as no session; command 101 then offers a new one
  // instead of connecting.
  const bool session = selected_row() >= 1;
  actions_[101]->setText(session ? QStringLiteral("Co&nnect") : QStringLiteral("&New Session"));
  for (int command : {102, 103, 104, 105, 203}) actions_[command]->setEnabled(session);
  for (int command : {301, 302, 303}) actions_[command]->setChecked(static_cast<uint32_t>(command) == view_mode_);
}

// Expects the row's three items in column order and leaves the name alone. Text set here on a
// listed row may signal itemChanged, but label_edited ignores columns other than 0.
void ManagerWindow::set_columns(QList<QStandardItem*> items, const SessionRow& row) const {
  items[1]->setText(to_qstring(column1(row)));
  items[2]->setText(to_qstring(column2(row)));
}

void ManagerWindow::add_row(const SessionRow& row) {
  QList<QStandardItem*> items{new QStandardItem(session_icon(*this), to_qstring(row.name)), new QStandardItem,
                              new QStandardItem};
  // Remembers the name as stored. When the label is edited, label_edited still finds the old name
  // here to rename from or to put back.
  items[0]->setData(to_qstring(row.name), kStoredNameRole);
  items[1]->setEditable(false);
  items[2]->setEditable(false);
  set_columns(items, row);
  // The previous value is restored rather than false, because refresh calls this in the middle of
  // its own filling.
  const bool was_filling = std::exchange(filling_, true);
  model_->appendRow(items);
  filling_ = was_filling;
}

// Rebuilds the model from the store, with the "Add New Session" entry first so that it gets row 0.
// Removing the rows also drops the selection, so the menu state is worked out again at the end.
void ManagerWindow::refresh() {
  const bool was_filling = std::exchange(filling_, true);
  model_->removeRows(0, model_->rowCount());
  auto* add = new QStandardItem(add_icon(*this), to_qstring(kAddNewSessionLabel));
  add->setEditable(false);
  model_->appendRow({add, new QStandardItem, new QStandardItem});
  for (const SessionRow& row : sessions_.list()) add_row(row);
  filling_ = was_filling;
  update_menu_state();
}

// Large and small icons are two settings of the same list view; the details have a widget of their
// own. The mode is kept in view_mode_, from which update_menu_state sets the check marks and
// closeEvent the stored value.
void ManagerWindow::set_view(uint32_t mode) {
  view_mode_ = mode;
  if (mode == kDetails) {
    stack_->setCurrentWidget(details_);
  } else {
    stack_->setCurrentWidget(icons_);
    icons_->setViewMode(mode == kLargeIcons ? QListView::IconMode : QListView::ListMode);
    icons_->setIconSize(mode == kLargeIcons ? QSize(32, 32) : QSize(16, 16));
    // Icon mode would otherwise let the user drag items about freely.
    icons_->setMovement(QListView::Static);
    icons_->setResizeMode(QListView::Adjust);
    // Large icons fill rows from left to right, small ones fill columns from top to bottom;
    // wrapping starts the next row or column.
    icons_->setFlow(mode == kLargeIcons ? QListView::LeftToRight : QListView::TopToBottom);
    icons_->setWrapping(true);
  }
  update_menu_state();
}

QAbstractItemView* ManagerWindow::current_view() const {
  return stack_->currentWidget() == details_ ? static_cast<QAbstractItemView*>(details_) : icons_;
}

int ManagerWindow::selected_row() const {
  // In the details view a selected row yields an index for each column. They share one row, so the
  // first is enough.
  const QModelIndexList rows = icons_->selectionModel()->selectedIndexes();
  return rows.isEmpty() ? -1 : rows.first().row();
}

// Empty both for no selection and for the "Add New Session" row; connect_or_new takes either as a
// wish for a new session.
std::u16string ManagerWindow::selected_session() const {
  const int row = selected_row();
  return row >= 1 ? to_u16(model_->item(row, 0)->text()) : std::u16string();
}

// An empty name selects the "Add New Session" row. Other names must match a label exactly, case
// included; without a match the selection stays as it was and the result is false.
bool ManagerWindow::select(const std::u16string& name) {
  for (int row = 0; row < model_->rowCount(); ++row) {
    if ((row == 0 && name.empty()) || (row > 0 && to_u16(model_->item(row, 0)->text()) == name)) {
      icons_->selectionModel()->select(model_->index(row, 0),
                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
      // Moves the keyboard position to the same row; NoUpdate keeps this from touching the
      // selection just made.
      icons_->selectionModel()->setCurrentIndex(model_->index(row, 0), QItemSelectionModel::NoUpdate);
      return true;
    }
  }
  return false;
}

std::vector<std::u16string> ManagerWindow::listed_names() const {
  std::vector<std::u16string> names;
  for (int row = 0; row < model_->rowCount(); ++row) names.push_back(to_u16(model_->item(row, 0)->text()));
  return names;
}

void ManagerWindow::activated(const QModelIndex& index) {
  if (index.row() >= 1) {
    launch(to_u16(model_->item(index.row(), 0)->text()));
  } else {
    new_session();
  }
}

void ManagerWindow::connect_or_new() {
  const std::u16string name = selected_session();
  if (name.empty()) {
    new_session();
  } else {
    launch(name);
  }
}

// kivra gets the name and U+0080 as one argument, so that it starts kvconfig again at its end;
// kvconfig ends once kivra has started.
void ManagerWindow::launch(const std::u16string& name) {
  if (!services_.start_program) return;
  // A failed start leaves the window open. The added character takes two bytes in UTF-8, so "Lab"
  // is passed as five bytes.
  if (services_.start_program(services_.kivra_program, {utf16_to_utf8(name + u"\u0080")})) close();
}

bool ManagerWindow::run_sheet(ManagedSession& session) {
  // A sheet supplied with the services takes the place of the real dialog. Either way, true means
  // that the caller should store the record.
  if (services_.run_sheet) return services_.run_sheet(session, this);
  return run_property_sheet(session, sessions_, manager_client_width(*this), *services_.ui, this,
                            services_.telephony);
}

void ManagerWindow::new_session() {
  ManagedSession session = SessionStore::defaults(manager_client_width(*this));
  if (!run_sheet(session)) return;
  // The row is read back from the store, so its columns show what was stored. If the write fails,
  // no row is added.
  if (sessions_.write(session)) add_row(row_of(session.settings.name));
}

// Goes through the whole list for an exact match. A name that is not found gives a row of type 0
// with empty values, which column1 shows as "Direct Connect".
SessionRow ManagerWindow::row_of(const std::u16string& name) {
  for (SessionRow& row : sessions_.list()) {
    if (row.name == name) return row;
  }
  return SessionRow{name, 0, {}, {}, {}, {}};
}

void ManagerWindow::show_properties() {
  const int row = selected_row();
  if (row < 1) return;
  ManagedSession session;
  if (!sessions_.read(to_u16(model_->item(row, 0)->text()), session)) return;
  // Reading fills the settings but not this field, which has to start out equal to the stored
  // type.
  session.pending_comm_type = session.settings.CommType;
  if (run_sheet(session)) sessions_.write(session);
  // Runs after a cancelled sheet or a failed write as well: the columns come from the store, not
  // from the edited record.
  set_columns({model_->item(row, 0), model_->item(row, 1), model_->item(row, 2)}, row_of(session.settings.name));
}

void ManagerWindow::delete_session() {
  const int row = selected_row();
  if (row < 1) return;
  const BoxAnswer answer = services_.ui->message_box(u"Confirm Delete", u"Are you sure you want to delete the selected item?",
                                                     BoxIcon::Question, BoxButtons::YesNo);
  if (answer != BoxAnswer::Yes) return;
  // The row goes only when the store reports the removal, so a session that could not be deleted
  // stays listed.
  if (sessions_.remove(to_u16(model_->item(row, 0)->text()))) model_->removeRow(row);
  update_menu_state();
}

void ManagerWindow::start_rename() {
  const int row = selected_row();
  // The edit opens in the view on screen and always in the name column, the one column that
  // add_row leaves editable. Its result arrives in label_edited.
  if (row >= 1) current_view()->edit(model_->index(row, 0));
}

NameVerdict ManagerWindow::rename_selected(const std::u16string& new_name) {
  const int row = selected_row();
  if (row < 1) return NameVerdict::Invalid;
  // Setting an unchanged text would signal nothing, and last_rename_ would still hold the verdict
  // of an earlier rename.
  if (to_u16(model_->item(row, 0)->text()) == new_name) return NameVerdict::Ok;
  // The change signal runs label_edited before setText returns, so last_rename_ already holds this
  // rename's verdict on the next line.
  model_->item(row, 0)->setText(to_qstring(new_name));  // as the in-place editor does
  return last_rename_;
}

// The end of an in-place edit, however it began: the store decides, and a refused name puts the
// old label back.
void ManagerWindow::label_edited(QStandardItem* item) {
  if (filling_ || item->column() != 0 || item->row() < 1) return;
  const std::u16string old_name = to_u16(item->data(kStoredNameRole).toString());
  const std::u16string new_name = to_u16(item->text());
  if (old_name == new_name) return;
  last_rename_ = sessions_.rename(old_name, new_name);
  // Both branches change the item and so signal itemChanged again. With filling_ set, that nested
  // call returns at once instead of starting another rename.
  const bool was_filling = std::exchange(filling_, true);
  if (last_rename_ == NameVerdict::Ok) {
    item->setData(item->text(), kStoredNameRole);
  } else {
    item->setText(to_qstring(old_name));
  }
  filling_ = was_filling;
}

void ManagerWindow::create_copy() {
  const std::u16string name = selected_session();
  if (name.empty()) return;
  std::u16string copy;
  const NameVerdict verdict = sessions_.copy(name, copy);
  if (verdict == NameVerdict::Ok) {
    add_row(row_of(copy));
  } else if (!copy.empty()) {
    show_error(std::u16string(kMsgNameInvalid));
  }
}

void ManagerWindow::desktop_shortcut() {
  const std::u16string name = selected_session();
  if (name.empty()) return;
  write_desktop_shortcut(name, services_.desktop_folder, services_.kivra_program, services_.icon_file);
}

void ManagerWindow::show_error(const std::u16string& text, BoxIcon icon) {
  services_.ui->message_box(std::u16string(kTitle), text, icon);
}

void ManagerWindow::backup() {
  const std::optional<std::u16string> file = services_.ui->choose_file(backup_file_request(u"Enter Backup File", true));
  if (!file) return;
  const std::string path = utf16_to_utf8(*file);
  // The first attempt passes false, so that a store without sessions does not replace the file
  // unasked. The KeptSessions outcome leads to the question, and a Yes repeats the call with true.
  BackupResult result = back_up_to_file(store_, path, services_.store_replaced, false);
  if (result.outcome == BackupResult::Outcome::KeptSessions) {
    const std::u16string question =
        u"The store holds no session, so " + *file + u" was left as it was.\nReplace it with an empty backup?";
    if (services_.ui->message_box(std::u16string(kTitle), question, BoxIcon::Question, BoxButtons::YesNo) !=
        BoxAnswer::Yes) {
      return;
    }
    result = back_up_to_file(store_, path, services_.store_replaced, true);
  }
  if (result.outcome == BackupResult::Outcome::Written) return;
  std::u16string text;
  // Joins the lines with a line break between them and none before the first.
  for (const std::string& line : describe(result, path, services_.store_file)) {
    text += (text.empty() ? u"" : u"\n") + utf8_to_utf16(line);
  }
  show_error(text);
}

void ManagerWindow::restore() {
  const std::optional<std::u16string> file = services_.ui->choose_file(backup_file_request(u"Select Restore File", false));
  if (!file) return;
  // The list is rebuilt only when the restore reports true; otherwise the rows and the selection
  // stay as they are.
  if (restore_with_summary(store_, utf16_to_utf8(*file), *services_.ui, this)) refresh();
}

void ManagerWindow::help() {
  qt::open_help_page(QString::fromLatin1(qt::kHelpManagerPage));
}

void ManagerWindow::about() {
  services_.ui->message_box(u"About kvConfig", utf8_to_utf16(about_text()), BoxIcon::Information);
}

void ManagerWindow::closeEvent(QCloseEvent* event) {
  // Closing goes on even when the key cannot be opened; just the view mode is then not saved. The
  // close after a successful launch passes through here too.
  if (auto key = store_.create_key(kInstallKey)) {
    set_dword(*key, kViewModeValue, view_mode_);
    store_.flush();
  }
  event->accept();
}

}  // namespace kivra
