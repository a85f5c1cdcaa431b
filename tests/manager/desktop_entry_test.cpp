// Desktop shortcuts: valid Desktop Entries whose Exec line gives back the exact session name.
#include "manager/desktop_entry.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "common/text.h"
#include "temp_store.h"

// Writes desktop shortcuts for awkward session names into a temporary folder, then checks that an
// external validator has no complaint, that the Exec line parses back to the program path and the
// UTF-8 name, and that the file mode is right. The validator runs as a child process whose output
// returns through a pipe. A second test covers refused names, a foreign file that must stay
// untouched, and the replacement of a shortcut written earlier.
extern char** environ;

namespace kivra {
namespace {

using DesktopShortcut = test::TempStore;

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string exec_line(const std::string& entry) {
  // The leading newline keeps a key such as TryExec from matching, and 6 is the length of the
  // newline plus "Exec=". Callers must pass an entry that has such a line.
  const size_t start = entry.find("\nExec=") + 6;
  return entry.substr(start, entry.find('\n', start) - start);
}

// desktop-file-validate's verdict: empty when the file is valid, else its complaints.
std::string validate(const std::string& path) {
  int out[2];
  if (pipe(out) != 0) return "no pipe";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string program = "desktop-file-validate";
  std::string file = path;
  char* argv[] = {program.data(), file.data(), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end has to be closed before the read loop, or read would never report end
  // of file, even after the child exits.
  close(out[1]);
  std::string text;
  char buf[512];
  // Reading to the end before waiting keeps a child with much output from blocking on a full pipe.
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  // After a failed spawn pid names no child, so spawned is tested first and waitpid is skipped.
  if (spawned != 0 || waitpid(pid, &status, 0) != pid) return "desktop-file-validate did not run";
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) text += " (failed)";
  return text;
}

TEST_F(DesktopShortcut, NamesWithQuotesDollarsPercentsAndBackquotesComeBackExactly) {
  const std::u16string names[] = {u"Office", u"My \"big\" host", u"$HOME and `id`", u"100% sure %f %u",
                                  u"Caf\u00E9 'single' ;&|<>*?", u"back\u00A0space"};
  const std::string kivra = "/opt/kivra dir/bin/kivra";
  for (const std::u16string& name : names) {
    ASSERT_EQ(write_desktop_shortcut(name, dir_ + "/Desktop", kivra, "/opt/kivra.png"), ShortcutResult::Written);
    const std::string path = dir_ + "/Desktop/" + desktop_shortcut_file_name(name);
    EXPECT_EQ(validate(path), "") << path;
    EXPECT_EQ(parse_desktop_exec(exec_line(read_text(path))), (std::vector<std::string>{kivra, utf16_to_utf8(name)}))
        << exec_line(read_text(path));
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask keeps the setuid, setgid and sticky bits in the comparison, so none of them may be
    // set.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
  }
  // A percent sign starts a field code in an Exec line, so a literal one is doubled: %f in the
  // name becomes %%f.
  EXPECT_EQ(exec_line(read_text(dir_ + "/Desktop/Kivra - 100% sure %f %u.desktop")),
            "\"/opt/kivra dir/bin/kivra\" \"100%% sure %%f %%u\"");
  // In the file, two backslashes stand before each dollar or backquote: unescaping the string
  // value leaves one, and unquoting the argument removes that one.
  EXPECT_EQ(exec_line(read_text(dir_ + "/Desktop/Kivra - $HOME and `id`.desktop")),
            "\"/opt/kivra dir/bin/kivra\" \"\\\\$HOME and \\\\`id\\\\`\"");
}

TEST_F(DesktopShortcut, RefusedNamesAndForeignFilesAreLeftAlone) {
  for (std::u16string_view bad : {u"..", u" lead", u"a/b", u"x\u0080"}) {
    EXPECT_EQ(write_desktop_shortcut(std::u16string(bad), dir_, "/bin/kivra", ""), ShortcutResult::InvalidName);
  }
  const std::string foreign = dir_ + "/Kivra - Mail.desktop";
  std::ofstream(foreign) << "[Desktop Entry]\nType=Application\nName=Mail\nExec=mail\n";
  EXPECT_EQ(write_desktop_shortcut(u"Mail", dir_, "/bin/kivra", ""), ShortcutResult::NotOurs);
  EXPECT_EQ(read_text(foreign), "[Desktop Entry]\nType=Application\nName=Mail\nExec=mail\n");
  // Its own file is replaced.
  ASSERT_EQ(write_desktop_shortcut(u"Own", dir_, "/old/kivra", ""), ShortcutResult::Written);
  ASSERT_EQ(write_desktop_shortcut(u"Own", dir_, "/new/kivra", ""), ShortcutResult::Written);
  EXPECT_EQ(parse_desktop_exec(exec_line(read_text(dir_ + "/Kivra - Own.desktop")))[0], "/new/kivra");
}

}  // namespace
}  // namespace kivra
