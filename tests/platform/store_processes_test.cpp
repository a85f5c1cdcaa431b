// Two real processes on one store, as kvconfig and kivra run side by side.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

#include "platform/store_sqlite.h"
#include "tests/support/test_support.h"

namespace kivra {
namespace {

// Runs `body` in a child process and returns its pid; the child exits with body's result.
pid_t run_child(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    _exit(body());
  }
  return pid;
}

int exit_code(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) {
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::u16string value_name(char16_t tag, int i) {
  std::u16string name(1, tag);
  for (const char c : std::to_string(i)) {
    name.push_back(static_cast<char16_t>(c));
  }
  return name;
}

constexpr int kWrites = 300;

// Writes kWrites values into its own session and into a shared one, flushing every third write
// and reading the other writer's session in between. 0 when every operation succeeded.
int write_values(const std::string& file, char16_t tag, char16_t other_tag) {
  std::string error;
  auto store = open_sqlite_store(file, error);
  if (store == nullptr || !error.empty()) {
    return 10;
  }
  int failures = 0;
  for (int i = 0; i < kWrites; ++i) {
    auto own = store->create_key(session_key_path(std::u16string(1, tag)));
    auto shared = store->create_key(session_key_path(u"Shared"));
    if (own == nullptr || shared == nullptr || !set_dword(*own, value_name(tag, i), static_cast<uint32_t>(i)) ||
        !set_dword(*shared, value_name(tag, i), static_cast<uint32_t>(i))) {
      ++failures;
    }
    if (i % 3 == 2) {
      store->flush();
    }
    if (auto other = store->open_key(session_key_path(std::u16string(1, other_tag)), Store::Access::Read)) {
      other->values();
    }
  }
  return failures == 0 ? 0 : 1;
}

TEST(SqliteProcesses, TwoWritersAtOnceLoseNothing) {
  test::TempDir dir;
  const std::string file = dir / "store.sqlite";
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  const pid_t child = run_child([&] {
    char byte = 0;
    close(go[1]);
    if (read(go[0], &byte, 1) != 1) {
      return 20;
    }
    return write_values(file, u'C', u'P');
  });
  ASSERT_GT(child, 0);
  close(go[0]);
  ASSERT_EQ(write(go[1], "g", 1), 1);  // both start creating the file at the same moment
  close(go[1]);
  EXPECT_EQ(write_values(file, u'P', u'C'), 0);
  EXPECT_EQ(exit_code(child), 0);

  std::string error;
  auto store = open_sqlite_store(file, error);
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(error, "");
  auto shared = store->open_key(session_key_path(u"Shared"), Store::Access::Read);
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(shared->values().size(), size_t{2 * kWrites});
  for (const char16_t tag : {u'P', u'C'}) {
    auto own = store->open_key(session_key_path(std::u16string(1, tag)), Store::Access::Read);
    ASSERT_NE(own, nullptr);
    for (int i = 0; i < kWrites; ++i) {
      ASSERT_EQ(query_dword(*own, value_name(tag, i)), static_cast<uint32_t>(i));
      ASSERT_EQ(query_dword(*shared, value_name(tag, i)), static_cast<uint32_t>(i));
    }
  }
}

TEST(SqliteProcesses, APendingWriteDoesNotBlockAReaderElsewhere) {
  test::TempDir dir;
  const std::string file = dir / "store.sqlite";
  const std::u16string session = session_key_path(u"Host");
  int ask[2];
  int answer[2];
  ASSERT_EQ(pipe(ask), 0);
  ASSERT_EQ(pipe(answer), 0);
  // The reader is forked before this process opens the store (a forked child must not inherit a
  // live SQLite connection). For each request it opens the store anew and reads the session:
  // 'a' expects "Pending" absent, 'p' expects it present.
  const pid_t reader = run_child([&] {
    close(ask[1]);
    close(answer[0]);
    char request = 0;
    while (read(ask[0], &request, 1) == 1) {
      std::string error;
      auto store = open_sqlite_store(file, error);
      auto key = store ? store->open_key(session, Store::Access::Read) : nullptr;
      const std::optional<uint32_t> expected = request == 'p' ? std::optional<uint32_t>(2) : std::nullopt;
      const bool ok = key != nullptr && error.empty() && query_dword(*key, u"Before") == 1u &&
                      query_dword(*key, u"Pending") == expected;
      if (write(answer[1], ok ? "1" : "0", 1) != 1) {
        return 20;
      }
    }
    return 0;
  });
  ASSERT_GT(reader, 0);
  close(ask[0]);
  close(answer[1]);
  const auto ask_reader = [&](char request) {
    char reply = 0;
    return write(ask[1], &request, 1) == 1 && read(answer[0], &reply, 1) == 1 && reply == '1';
  };

  std::string error;
  auto store = open_sqlite_store(file, error);
  ASSERT_NE(store, nullptr);
  ASSERT_TRUE(set_dword(*store->create_key(session), u"Before", 1));
  store->flush();
  ASSERT_TRUE(set_dword(*store->open_key(session, Store::Access::All), u"Pending", 2));
  EXPECT_TRUE(ask_reader('a'));  // reads while this process holds the write transaction
  store->flush();
  EXPECT_TRUE(ask_reader('p'));
  close(ask[1]);
  EXPECT_EQ(exit_code(reader), 0);
}

}  // namespace
}  // namespace kivra
