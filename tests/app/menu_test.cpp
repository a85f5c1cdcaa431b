// The ten menu resources as the loader builds them: pop-ups, items, command numbers.
#include <QMenuBar>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal/app/menu_loader.h"

namespace kivra::app {
namespace {

// Menu bars are built from their resource numbers and the resulting Qt action trees are compared
// with expected texts. Built holds what one load produces: the bar, the loader's own record of it,
// and the command numbers reported when items are triggered. Tests call build first, find a pop-up
// by its title, and flatten it with items() into strings that compare as a whole. Menus 201 to 205
// are the narrow forms of 101 to 105, which is why several tests pair an id with id + 100. Every
// case starts from a fresh Built, so nothing carries over between loads.
struct Built {
  QMenuBar bar;
  MenuBarContent content;
  std::vector<int> triggered;
};

// The callback keeps a reference to built, so built must outlive any triggering of its items. The
// result is the loader's own success flag.
bool build(int id, Built& built) {
  return load_menu_bar(id, built.bar, [&built](int number) { built.triggered.push_back(number); }, built.content);
}

// Titles keep their "&", so a moved mnemonic fails the comparison just as a changed word or order
// does.
std::vector<std::string> top_titles(const QMenuBar& bar) {
  std::vector<std::string> titles;
  for (QAction* action : bar.actions()) titles.push_back(action->text().toStdString());
  return titles;
}

// The title must match exactly, "&" included, and the first match wins. Null comes back both when
// no title matches and when the matching action opens no pop-up.
QMenu* menu_in(const QList<QAction*>& actions, const char* title) {
  for (QAction* action : actions) {
    if (action->text() == QString::fromUtf8(title)) return action->menu();
  }
  return nullptr;
}
QMenu* top_menu(const QMenuBar& bar, const char* title) { return menu_in(bar.actions(), title); }
// A pop-up inside a pop-up of the bar.
QMenu* nested_menu(const QMenuBar& bar, const char* top, const char* title) {
  // A missing outer pop-up gives null instead of a crash, and items() accepts that null.
  const QMenu* outer = top_menu(bar, top);
  return outer != nullptr ? menu_in(outer->actions(), title) : nullptr;
}

// "text=number" per item, "-" for a separator, "text>" for a pop-up.
std::vector<std::string> items(const QMenu* menu) {
  std::vector<std::string> out;
  // Null becomes an empty list, so a table can write {} for a pop-up the menu does not have.
  if (menu == nullptr) return out;
  for (QAction* action : menu->actions()) {
    // Separators and pop-ups are sorted out first because only plain items are listed with a
    // command number.
    if (action->isSeparator()) {
      out.push_back("-");
    } else if (action->menu() != nullptr) {
      out.push_back(action->text().toStdString() + ">");
    } else {
      // The number is read from the action's data. An action with no data would show as "=0",
      // since an empty QVariant converts to 0.
      out.push_back(action->text().toStdString() + "=" + std::to_string(action->data().toInt()));
    }
  }
  return out;
}

using Texts = std::vector<std::string>;

TEST(MenuResources, TopLevelPopUpsOfAllTenMenus) {
  const struct {
    int id;
    Texts titles;
  } cases[] = {
      {101, {"&File", "&Edit", "&Keys", "F Ke&ys", "&Help"}},
      {102, {"&File", "&Edit", "&Keys", "F Ke&ys", "&Help"}},
      {103, {"&File", "&Edit", "&Keys", "F Ke&ys", "&More F Keys", "&Help"}},
      {104, {"&File", "&Edit", "&Keys", "F Ke&ys", "&Help"}},
      {105, {"&File", "&Edit", "&Keys", "F Ke&ys", "&More F Keys", "&Help"}},
      {201, {"&File", "&Edit", "&Keys", "F Ke&ys"}},
      {202, {"&File", "&Edit", "&Keys", "F Ke&ys"}},
      {203, {"&File", "&Edit", "&Keys", "F Ke&ys"}},
      {204, {"&File", "&Edit", "&Keys", "F Ke&ys"}},
      {205, {"&File", "&Edit", "&Keys", "F Ke&ys"}},
  };
  for (const auto& c : cases) {
    Built built;
    // The assertion stops the test at a failed load, before an empty bar could produce a
    // misleading title mismatch.
    ASSERT_TRUE(build(c.id, built)) << c.id;
    EXPECT_EQ(top_titles(built.bar), c.titles) << c.id;
  }
}

TEST(MenuResources, FileAndEditMenus) {
  const Texts file_wide = {"Scrip&t...=106", "&Transfer>", "&Print Page=108", "Print &Log Mode=109",
                           "Print C&apture...=110", "Capt&ure Text...=111", "-", "&Close=113"};
  // The narrow form differs from the wide one only by "&Help>" and one more separator before
  // "&Close".
  const Texts file_narrow = {"Scrip&t...=106", "&Transfer>", "&Print Page=108", "Print &Log Mode=109",
                             "Print C&apture...=110", "Capt&ure Text...=111", "-", "&Help>", "-",
                             "&Close=113"};
  const Texts help = {"&Keyboard...=1001", "&About Kivra...=1002"};
  const Texts edit = {"&Copy=204", "&Paste=205", "&Block Selection=206", "View &Scrollback...=207", "-",
                      "&Vert Auto Scroll=208", "&Horiz Auto Scroll=209"};
  const Texts transfer = {"&Send File...=501", "&Receive File...=502", "Send &Text File...=503"};
  for (int id : {101, 102, 103, 104, 105, 201, 202, 203, 204, 205}) {
    Built built;
    ASSERT_TRUE(build(id, built));
    QMenu* file = top_menu(built.bar, "&File");
    EXPECT_EQ(items(file), id > 200 ? file_narrow : file_wide) << id;
    EXPECT_EQ(items(top_menu(built.bar, "&Edit")), edit) << id;
    // items() above tolerates a null pop-up, but the next line dereferences it, so the test has to
    // stop here if "&File" was not found.
    ASSERT_NE(file, nullptr);
    // Index 1 relies on "&Transfer" being the second entry, which both expected "&File" lists fix.
    EXPECT_EQ(items(file->actions()[1]->menu()), transfer) << id;
    // The narrow menus carry "&Help" as a pop-up of "&File".
    EXPECT_EQ(items(id < 200 ? top_menu(built.bar, "&Help") : nested_menu(built.bar, "&File", "&Help")), help) << id;
  }
}

// Command numbers from 301 up have a meaning per family, not a global one: 303 is "&Del" in 101,
// "Clear &Line" in 104 and "C&1" in 105. Gaps count too, as 104 goes from 308 to 310.
TEST(MenuResources, KeysMenusByFamily) {
  const struct {
    int id;
    Texts keys;
  } cases[] = {
      {101, {"&Break=301", "&Clear Screen=302", "&Del=303", "&Erase EOF=304", "Erase EO&P=305", "&Home=306"}},
      {102, {"&Break=301", "&Clear Screen=302", "&Del=303", "Delete Ch&ar=304", "Delete &Line=305", "&Erase EOF=306",
             "Erase EO&P=307", "&Insert Char=308", "Insert Li&ne=309", "&Home=310"}},
      {103, {"&Break=301", "&Clear Screen=302", "&Del=303", "Delete Ch&ar=304", "Delete &Line=305", "&Erase EOF=306",
             "Erase EO&P=307", "In&s=308", "&Insert Char=309", "Insert Li&ne=310", "&Home=311", "&Repl=312"}},
      {104, {"&Mode>", "&Break=301", "&Clear Display=302", "Clear &Line=303", "&Del=304", "Delete Ch&ar=305",
             "&Home=306", "&Next=307", "&Prev=308", "&Reset=310", "&Select=311"}},
      {105, {"&Break=301", "C&ompressed=302", "C&1=303", "C&2=304", "C&3=305", "C&4=306", "&CR=308", "&Del=309",
             "&Home=310", "&Erase Eol=311", "Erase &Page=312", "&New Line=313"}},
  };
  for (const auto& c : cases) {
    // Wide and narrow menus must have identical "&Keys" entries, so the row for 101 also checks
    // 201.
    for (int id : {c.id, c.id + 100}) {
      Built built;
      ASSERT_TRUE(build(id, built));
      QMenu* keys = top_menu(built.bar, "&Keys");
      EXPECT_EQ(items(keys), c.keys) << id;
      // Only this family nests a pop-up here, and it has to come first because it is fetched by
      // index 0.
      if (c.id == 104) {
        EXPECT_EQ(items(keys->actions()[0]->menu()),
                  (Texts{"&Block=320", "&Char=321", "&Forms=322", "&Line Modify=323", "&Modify All=324", "&Insert=325"}));
      }
    }
  }
}

TEST(MenuResources, FunctionKeyCountsAndMoreFKeys) {
  // Function key n carries command 400 + n, so F1 is 401 and F12 is 412; the extra keys below
  // continue with F13 as 413.
  const Texts f12 = {"F&1=401", "F&2=402", "F&3=403", "F&4=404", "F&5=405",  "F&6=406",
                     "F&7=407", "F&8=408", "F&9=409", "F1&0=410", "F1&1=411", "F1&2=412"};
  // n may be at most 12, the size of f12, or the range would run past its end. first(6) ends with
  // "F&6=406".
  auto first = [&f12](size_t n) { return Texts(f12.begin(), f12.begin() + static_cast<long>(n)); };
  const Texts tv_more = {"F1&3=413", "F1&4=414", "F1&5=415", "F1&6=416"};
  const Texts dg_more = {"F1&3=413", "F1&4=414", "F1&5=415"};
  // The first list is taken by value, so appending to it leaves f12 unchanged for the other rows.
  auto joined = [](Texts a, const Texts& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const struct {
    int id;
    Texts fkeys;
    Texts more;
  } cases[] = {
      {101, first(6), {}},       {102, f12, {}},      {103, f12, tv_more}, {104, first(8), {}},
      {105, f12, dg_more},       {201, first(6), {}}, {202, f12, {}},      {203, joined(f12, {"&More F Keys>"}), tv_more},
      {204, first(8), {}},       {205, joined(f12, {"&More F Keys>"}), dg_more},
  };
  for (const auto& c : cases) {
    Built built;
    ASSERT_TRUE(build(c.id, built));
    // For 203 and 205 the nested pop-up counts as a thirteenth entry after the twelve keys.
    EXPECT_EQ(items(top_menu(built.bar, "F Ke&ys")), c.fkeys) << c.id;
    // The narrow menus carry "&More F Keys" as a pop-up of "F Ke&ys".
    QMenu* more = c.id < 200 ? top_menu(built.bar, "&More F Keys") : nested_menu(built.bar, "F Ke&ys", "&More F Keys");
    EXPECT_EQ(items(more), c.more) << c.id;
  }
}

TEST(MenuLoader, TriggeredItemsReportTheirCommand) {
  Built built;
  ASSERT_TRUE(build(203, built));
  // Actions are looked up by command number, wherever they sit in the menu tree. No event loop
  // runs here, so the callback has to be called within trigger() for the numbers to be there in
  // this order.
  built.content.actions.at(113)->trigger();
  built.content.actions.at(503)->trigger();  // inside the nested "&Transfer" pop-up
  EXPECT_EQ(built.triggered, (std::vector<int>{113, 503}));
}

// 106 is one past the last wide menu. A failed load must report false and also leave both outputs
// as empty as they were when constructed.
TEST(MenuLoader, UnknownResourceLeavesTheBarEmpty) {
  Built built;
  EXPECT_FALSE(build(106, built));
  EXPECT_TRUE(built.bar.actions().isEmpty());
  EXPECT_TRUE(built.content.actions.empty());
}

}  // namespace
}  // namespace kivra::app
