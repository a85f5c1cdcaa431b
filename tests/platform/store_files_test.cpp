// The store file itself: where it lives, its modes, and what happens when it is damaged or
// cannot be opened.
#include <sqlite3.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <functional>
#include <iterator>

#include "platform/store_sqlite.h"
#include "tests/support/test_support.h"

namespace kivra {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;

// Checks the SQLite store as a file on disk: the permission bits it is created with, what an open
// does with a damaged file, and what it does with a path that cannot hold a store. A table of
// damage makers feeds one parameterised test, which ruins the file, opens it, and compares the
// copy set aside with the bytes read just before that open. Directory listings from successive
// rounds are subtracted to find the newly kept file. Stores are closed before their file is
// reopened or damaged again.
mode_t mode_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// The files in `dir` whose names begin with `prefix`, sorted.
std::vector<std::string> files_starting(const std::string& dir, const std::string& prefix) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    // Searching backwards from position 0 can match at position 0 alone, so this is a starts-with
    // test.
    if (entry.path().filename().string().rfind(prefix, 0) == 0) {
      found.push_back(entry.path().string());
    }
  }
  // Directory iteration has no defined order, while std::set_difference in the damage test needs
  // sorted input.
  std::sort(found.begin(), found.end());
  return found;
}

TEST(StoreFile, UserStoreIsCreatedPrivateUnderTheConfigHome) {
  TempDir dir;
  test::ScopedEnv config("XDG_CONFIG_HOME", dir / "config");
  // With 022, default modes would come out as 0644 for files and 0755 for folders, so the 0700 and
  // 0600 checked below must come from the store itself. The mask belongs to the whole process and
  // is put back straight after the open.
  const mode_t old_umask = umask(022);
  std::string error;
  auto store = open_user_store(error);
  umask(old_umask);
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(error, "");
  ASSERT_TRUE(set_dword(*store->create_key(u"Software\\Apps\\Norhaven Kivra"), u"Flag", 1));
  store->flush();

  const std::string file = dir / "config/kivra/store.sqlite";
  EXPECT_EQ(mode_of(dir / "config/kivra"), 0700u);
  EXPECT_EQ(mode_of(file), 0600u);
  // The check runs while the store is still open, because SQLite normally deletes the -wal file
  // when the last connection closes.
  if (std::filesystem::exists(file + "-wal")) {
    EXPECT_EQ(mode_of(file + "-wal"), 0600u);
  }
  store.reset();
  auto again = open_sqlite_store(file, error);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(query_dword(*again->open_key(u"SOFTWARE\\APPS\\NORHAVEN KIVRA", Store::Access::Read), u"flag"), 1u);
}

// The damaged files are made anew each time, without what an earlier store left there.
void remove_store(const std::string& file) {
  // A leftover -wal could be replayed into the next file of the same name, so all three go.
  // Removing a file that does not exist is no error here.
  for (const char* suffix : {"", "-wal", "-shm"}) {
    std::filesystem::remove(file + suffix);
  }
}

// A store with enough values to fill several pages.
void write_real_store(const std::string& file) {
  remove_store(file);
  std::string error;
  auto store = open_sqlite_store(file, error);
  ASSERT_NE(store, nullptr);
  for (int i = 0; i < 40; ++i) {
    auto key = store->create_key(session_key_path(u"Session " + std::u16string(1, char16_t(u'A' + i))));
    for (int v = 0; v < 20; ++v) {
      set_string(*key, u"Value" + std::u16string(1, char16_t(u'a' + v)), std::u16string(60, u'z'));
    }
  }
}

// `make` must leave a file at the given path; `what` names the case in failure output.
struct Damage {
  const char* what;
  std::function<void(const std::string&)> make;
};

const Damage kDamages[] = {
    {"garbage",
     [](const std::string& file) {
       remove_store(file);
       std::string junk;
       for (int i = 0; i < 5000; ++i) {
         // The bytes are the same on each run and start 7, 138, so they do not form SQLite's
         // header text.
         junk.push_back(static_cast<char>((i * 131 + 7) % 251));
       }
       write_file(file, junk);
     }},
    {"overwritten_pages",
     [](const std::string& file) {
       write_real_store(file);
       std::string data = read_file(file);
       ASSERT_GT(data.size(), 4 * 4096u);
       // The first 4096 bytes keep the valid header and the last 4096 stay too, so the damage lies
       // behind a good start. The size check above also keeps the subtraction from wrapping below
       // zero.
       for (size_t i = 4096; i < data.size() - 4096; ++i) {
         data[i] = static_cast<char>(0xA5);
       }
       write_file(file, data);
     }},
    {"foreign_database",
     [](const std::string& file) {
       remove_store(file);
       sqlite3* db = nullptr;
       // This is a well-formed SQLite file, so its contents, not its format, must show that it is
       // no store.
       ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
       ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE keys(id INTEGER, secret TEXT)", nullptr, nullptr, nullptr),
                 SQLITE_OK);
       sqlite3_close(db);
     }},
};

void PrintTo(const Damage& damage, std::ostream* out) { *out << damage.what; }

class StoreFileDamage : public ::testing::TestWithParam<Damage> {};

TEST_P(StoreFileDamage, IsKeptAsideUnchangedAndReplacedByAWorkingStore) {
  TempDir dir;
  const std::string file = dir / "store.sqlite";
  // Twice: the second damaged file must not take the first one's place.
  std::vector<std::string> kept_before;
  std::vector<std::string> originals;
  for (int round = 1; round <= 2; ++round) {
    GetParam().make(file);
    // Read before the open, since the open moves this file away and puts a new one in its place.
    originals.push_back(read_file(file));
    std::string error;
    bool replaced = false;
    auto store = open_sqlite_store(file, error, &replaced);
    ASSERT_NE(store, nullptr) << error;
    EXPECT_TRUE(replaced);
    RecordProperty("message" + std::to_string(round), error);
    const std::vector<std::string> kept = files_starting(dir.path(), "store.sqlite.damaged-");
    std::vector<std::string> added;
    std::set_difference(kept.begin(), kept.end(), kept_before.begin(), kept_before.end(), std::back_inserter(added));
    ASSERT_EQ(added.size(), 1u);
    kept_before = kept;
    // The trailing space matters: the kept file's name also begins with `file`, but goes on with
    // ".damaged-", so a search without the space would be satisfied by that name alone.
    EXPECT_NE(error.find(file + " "), std::string::npos) << error;
    EXPECT_NE(error.find(added[0]), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    EXPECT_TRUE(read_file(added[0]) == originals.back()) << added[0] << " differs from the damaged file";

    ASSERT_TRUE(set_string(*store->create_key(session_key_path(u"Fresh")), u"Phone", u"555"));
    store.reset();
    // Set to true first, so that the check below proves the open itself writes false.
    replaced = true;
    auto reopened = open_sqlite_store(file, error, &replaced);
    ASSERT_NE(reopened, nullptr);
    EXPECT_FALSE(replaced);
    // Every later open names each file still set aside, on one line.
    for (const std::string& kept_file : kept) EXPECT_NE(error.find(kept_file), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    EXPECT_EQ(query_string(*reopened->open_key(session_key_path(u"fresh"), Store::Access::Read), u"Phone", 255),
              u"555");
  }
  // The first file kept is still there, unchanged, after the second one.
  ASSERT_EQ(kept_before.size(), 2u);
  // Index 0 is the first round's file only if the names of kept files sort in the order they were
  // made.
  EXPECT_TRUE(read_file(kept_before[0]) == originals[0]);
  // Moved away, the notice ends.
  for (const std::string& kept_file : kept_before) std::filesystem::remove(kept_file);
  std::string error;
  ASSERT_NE(open_sqlite_store(file, error), nullptr);
  EXPECT_EQ(error, "");
}

INSTANTIATE_TEST_SUITE_P(StoreDamage, StoreFileDamage, ::testing::ValuesIn(kDamages),
                         [](const auto& kind) { return std::to_string(kind.index); });

TEST(StoreFile, UnopenablePathsGiveNoStoreAndSayWhy) {
  TempDir dir;
  std::filesystem::create_directory(dir / "folder.sqlite");
  write_file(dir / "plain", "not a folder");
  // One path is a folder and the other runs through a plain file. Neither is a damaged store, so
  // nothing may be renamed or replaced.
  for (const std::string& file : {dir / "folder.sqlite", dir / "plain/store.sqlite"}) {
    std::string error;
    EXPECT_EQ(open_sqlite_store(file, error), nullptr) << file;
    EXPECT_NE(error.find(file), std::string::npos) << error;
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir / "folder.sqlite"));  // left where it was
  EXPECT_EQ(read_file(dir / "plain"), "not a folder");
  EXPECT_EQ(files_starting(dir.path(), "folder.sqlite.damaged").size(), 0u);
}

}  // namespace
}  // namespace kivra
