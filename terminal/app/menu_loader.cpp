/*
 * Turns a compiled-in JSON menu description into live menus on a menu bar. load_menu_bar builds
 * each top pop-up aside while fill_menu descends into the nested ones, and both note what they
 * make in a MenuBarContent. The bar and the caller's record change only after the whole tree has
 * been accepted.
 */
#include "terminal/app/menu_loader.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

// The resources live in a static library, so their registration has to be pulled in by name,
// from the global namespace.
static bool init_resources() {
  Q_INIT_RESOURCE(resources);
  return true;
}

namespace kivra::app {

void register_resources() {
  // The static's initialiser does the registration on the first call, and later calls skip it.
  static const bool done = init_resources();
  (void)done;
}

namespace {

// Stops at the first bad item and leaves `menu` and `content` half filled, so after false the
// caller has to discard both.
bool fill_menu(QMenu& menu, const QJsonArray& items, const std::function<void(int)>& run, MenuBarContent& content) {
  for (const QJsonValue& value : items) {
    const QJsonObject item = value.toObject();
    if (item.value(QStringLiteral("separator")).toBool()) {
      menu.addSeparator();
      continue;
    }
    const QString text = item.value(QStringLiteral("text")).toString();
    if (text.isEmpty()) return false;
    // Tested before "command": an item carrying both becomes a pop-up and its number is ignored.
    if (item.contains(QStringLiteral("items"))) {
      QMenu* sub = menu.addMenu(text);
      content.popups.append(sub);
      if (!fill_menu(*sub, item.value(QStringLiteral("items")).toArray(), run, content)) return false;
      continue;
    }
    // A missing or non-numeric command reads as 0 and is refused along with negative numbers.
    const int number = item.value(QStringLiteral("command")).toInt(0);
    if (number <= 0) return false;
    QAction* action = menu.addAction(text);
    action->setData(number);
    QObject::connect(action, &QAction::triggered, action, [run, number] { run(number); });
    // If a number occurs twice, the later action takes the map entry; the earlier one still runs
    // from its menu.
    content.actions[number] = action;
  }
  return true;
}

}  // namespace

bool load_menu_bar(int id, QMenuBar& bar, const std::function<void(int)>& run, MenuBarContent& content) {
  register_resources();
  QFile file(QStringLiteral(":/menus/menu_%1.json").arg(id));
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
  // Text that does not parse gives an empty object, whose "menu" reads as 0 and so fails for any
  // real id.
  if (root.value(QStringLiteral("menu")).toInt() != id) return false;

  // Built aside first, so a bad resource leaves the bar untouched.
  MenuBarContent built;
  std::vector<std::unique_ptr<QMenu>> tops;
  for (const QJsonValue& value : root.value(QStringLiteral("popups")).toArray()) {
    const QJsonObject popup = value.toObject();
    auto menu = std::make_unique<QMenu>(popup.value(QStringLiteral("text")).toString());
    built.popups.append(menu.get());
    if (menu->title().isEmpty() || !fill_menu(*menu, popup.value(QStringLiteral("items")).toArray(), run, built)) {
      return false;
    }
    tops.push_back(std::move(menu));
  }
  if (tops.empty()) return false;
  for (auto& menu : tops) {
    // The flags are passed on because setParent without them would clear the pop-up window type;
    // from here the bar owns the menu.
    menu->setParent(&bar, menu->windowFlags());
    bar.addMenu(menu.release());
  }
  content.popups.append(built.popups);
  content.actions.merge(built.actions);
  return true;
}

}  // namespace kivra::app
