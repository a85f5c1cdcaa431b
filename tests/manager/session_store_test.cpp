// kvconfig's store access: defaults, reading for the pages, and the list commands built on it.
#include "manager/session_store.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "common/session_fields.h"
#include "common/session_io.h"
#include "common/session_name.h"
#include "temp_store.h"

namespace kivra {
namespace {

namespace fs = std::filesystem;

// Adds short helpers to the temporary store, so a test can set up sessions by name and compare the
// resulting list in one line.
class SessionStoreTest : public test::TempStore {
 protected:

  // Starts from the defaults and changes only the name and connection type, so the stored key has
  // the full set of fields. A failed assertion here returns from add only; the calling test goes
  // on.
  void add(std::u16string_view name, uint32_t comm_type = 0) {
    ManagedSession s = SessionStore::defaults(800);
    s.settings.name = std::u16string(name);
    s.settings.CommType = comm_type;
    ASSERT_TRUE(sessions().write(s));
  }
  std::vector<std::u16string> names() {
    std::vector<std::u16string> out;
    for (const SessionRow& row : sessions().list()) out.push_back(row.name);
    return out;
  }
  // Wraps store_ anew on each call, so a test reads back what reached the store and not something
  // an earlier wrapper held.
  SessionStore sessions() { return SessionStore(*store_); }

};

TEST_F(SessionStoreTest, NewSessionsStartFromTheTableAndTheViewerFollowsTheWidth) {
  const ManagedSession wide = SessionStore::defaults(800);
  EXPECT_TRUE(wide.is_new);
  EXPECT_EQ(wide.settings.name, u"The Session");
  EXPECT_EQ(wide.pending_comm_type, 1u);
  EXPECT_EQ(wide.settings.BaudRate, 9600u);
  EXPECT_EQ(wide.settings.ViewerName, u"xdg-open");
  EXPECT_EQ(SessionStore::defaults(240).settings.ViewerName, u"notetake.exe");

  // A stored empty viewer reads back as the one kvconfig shows; missing values keep the record's.
  ASSERT_TRUE(set_string(*store_->create_key(session_key_path(u"Bare")), u"ViewerName", u""));
  ManagedSession read;
  // Set before the read to show that a field missing from the key leaves the caller's value alone.
  read.settings.FontSize = 12;
  ASSERT_TRUE(sessions().read(u"bare", read));
  EXPECT_EQ(read.settings.ViewerName, u"pword.exe");
  EXPECT_EQ(read.settings.FontSize, 12u);
  EXPECT_FALSE(sessions().read(u"Nobody", read));
}

// Existence is tested with the store's case folding, so no name overwrites another that
// differs only in case, also beyond ASCII.
TEST_F(SessionStoreTest, NamesAreCheckedCaseFoldedAndByTheValidator) {
  add(u"Office");
  // Here folding has to go beyond ASCII: U+00C4 and U+00E4 are the same letter in two cases, and
  // an ASCII-only comparison would report the variant below as free.
  add(u"\u00C4rger");
  struct Case {
    std::u16string_view name;
    NameVerdict verdict;
  };
  // "Add New Session" counts as taken though no such session was added, and a leading space makes
  // a name invalid instead of being trimmed.
  const Case cases[] = {
      {u"office", NameVerdict::Taken}, {u"OFFICE", NameVerdict::Taken},        {u"\u00E4RGER", NameVerdict::Taken},
      {u"Add New Session", NameVerdict::Taken}, {u"", NameVerdict::Invalid},    {u"..", NameVerdict::Invalid},
      {u" Office", NameVerdict::Invalid},       {u"a\\b", NameVerdict::Invalid}, {u"Home", NameVerdict::Ok},
  };
  // The length identifies a failing case, because a narrow stream can't print UTF-16 text.
  for (const Case& c : cases) EXPECT_EQ(sessions().check_new_name(c.name), c.verdict) << c.name.size();
}

TEST_F(SessionStoreTest, RenameCarriesEveryValueAndRefusesTakenNames) {
  add(u"Office", 2);
  add(u"Home");
  // A value outside the session record: a rename that copied only the known fields would lose it.
  ASSERT_TRUE(set_string(*store_->open_key(session_key_path(u"Office"), Store::Access::All), u"Custom", u"kept"));
  store_->flush();

  EXPECT_EQ(sessions().rename(u"Office", u"HOME"), NameVerdict::Taken);
  EXPECT_EQ(sessions().rename(u"Office", u"Add New Session"), NameVerdict::Taken);
  EXPECT_EQ(sessions().rename(u"Office", u""), NameVerdict::Invalid);
  // After three refusals both names, their spelling and their order are as before.
  EXPECT_EQ(names(), (std::vector<std::u16string>{u"Office", u"Home"}));

  EXPECT_EQ(sessions().rename(u"Office", u"Branch"), NameVerdict::Ok);
  // The renamed session moves to the end of the list.
  EXPECT_EQ(names(), (std::vector<std::u16string>{u"Home", u"Branch"}));
  auto key = store_->open_key(session_key_path(u"Branch"), Store::Access::Read);
  ASSERT_TRUE(key);
  // One more than the record's fields, for the Custom value added above.
  EXPECT_EQ(key->values().size(), kSessionFieldCount + 1);
  EXPECT_EQ(query_string(*key, u"Custom", 255), u"kept");
  EXPECT_EQ(query_dword(*key, u"CommType"), 2u);

  // Only the case changes: the key takes the new spelling and keeps its values.
  EXPECT_EQ(sessions().rename(u"Branch", u"BRANCH"), NameVerdict::Ok);
  EXPECT_EQ(names(), (std::vector<std::u16string>{u"Home", u"BRANCH"}));
  // Opening the key by the older lower-case spelling still finds it, as lookups ignore case.
  EXPECT_EQ(store_->open_key(session_key_path(u"branch"), Store::Access::Read)->values().size(),
            kSessionFieldCount + 1);
  // The new name is fine here; the missing source is what makes the verdict Invalid.
  EXPECT_EQ(sessions().rename(u"Nobody", u"Other"), NameVerdict::Invalid);
}

TEST_F(SessionStoreTest, CopiesTakeTheFirstFreeCopyNameWithinTheNameLimit) {
  add(u"Office", 2);
  std::u16string copy;
  EXPECT_EQ(sessions().copy(u"Office", copy), NameVerdict::Ok);
  EXPECT_EQ(copy, u"Copy of Office");
  EXPECT_EQ(sessions().copy(u"office", copy), NameVerdict::Ok);
  // The copy takes the spelling the caller passed. "Copy of office" equals the existing "Copy of
  // Office" when case is ignored, so the number 2 is tried next.
  EXPECT_EQ(copy, u"Copy 2 of office");
  EXPECT_EQ(sessions().copy(u"Office", copy), NameVerdict::Ok);
  EXPECT_EQ(copy, u"Copy 3 of Office");
  EXPECT_EQ(names(), (std::vector<std::u16string>{u"Office", u"Copy of Office", u"Copy 2 of office",
                                                   u"Copy 3 of Office"}));
  ManagedSession read;
  ASSERT_TRUE(sessions().read(u"Copy 2 of office", read));
  EXPECT_EQ(read.settings.CommType, 2u);

  // "Copy of " and the name must fit the limit.
  const std::u16string longest(kSessionNameMax - 8, u'x');
  add(longest);
  EXPECT_EQ(sessions().copy(longest, copy), NameVerdict::Ok);
  EXPECT_EQ(sessions().copy(longest, copy), NameVerdict::Invalid);  // "Copy 2 of " is too long
  EXPECT_FALSE(sessions().exists(copy));
}

TEST_F(SessionStoreTest, ListRowsCarryTheColumnValuesAndDeleteRemoves) {
  add(u"Office", 2);
  ManagedSession modem = SessionStore::defaults(800);
  modem.settings.name = u"Modem";
  modem.settings.AreaCode = u"030";
  modem.settings.Phone = u"1234";
  modem.settings.CommDevName = u"/dev/ttyS1";
  ASSERT_TRUE(sessions().write(modem));
  const std::vector<SessionRow> rows = sessions().list();
  ASSERT_EQ(rows.size(), 2u);
  // Rows follow the order in which the sessions were written, so Office is row 0 and Modem row 1.
  EXPECT_EQ(rows[0].comm_type, 2u);
  EXPECT_EQ(rows[1].phone, u"1234");
  EXPECT_EQ(rows[1].area_code, u"030");
  EXPECT_EQ(rows[1].comm_dev_name, u"/dev/ttyS1");
  // Removal ignores case as well: the lower-case name deletes Office.
  EXPECT_TRUE(sessions().remove(u"office"));
  EXPECT_EQ(names(), std::vector<std::u16string>{u"Modem"});
}

}  // namespace
}  // namespace kivra
