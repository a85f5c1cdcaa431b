// Which hot-key scripts run: local ones freely, ones from an FTP hot-key file after the
// user's yes (asked once per script and server), none from the download folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/text.h"
#include "terminal/script/hot_key_script_gate.h"
#include "tests/script/scratch_dir.h"

namespace kivra::script {
namespace {

namespace fs = std::filesystem;

TEST(HotKeyScriptGate, AsksOnceForFtpScriptsAndNeverRunsDownloads) {
  ScratchDir scratch;
  const fs::path downloads = scratch.path() / "Downloads";
  fs::create_directories(downloads / "sub");
  const std::string local = scratch.write("logon.txt", "EXIT\n");
  std::vector<std::string> asked, told;
  bool answer = false;
  HotKeyScriptGate gate(
      downloads.string() + "/",
      [&](const std::u16string& q) {
        asked.push_back(utf16_to_utf8(q));
        return answer;
      },
      [&](const std::u16string& t) { told.push_back(utf16_to_utf8(t)); });

  EXPECT_TRUE(gate.may_run(local, ""));  // a local hot-key file's script
  EXPECT_FALSE(gate.may_run(local, "keys.example:2121"));  // declined
  answer = true;
  EXPECT_TRUE(gate.may_run(local, "keys.example:2121"));
  answer = false;
  EXPECT_TRUE(gate.may_run(local, "keys.example:2121"));  // remembered: not asked again
  EXPECT_FALSE(gate.may_run(local, "other.example"));     // another server asks again
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0], "The hot-key file from the FTP server keys.example:2121 runs the script " + local + ". Run it?");

  // The download folder, also reached through "..", a link, or a file not there yet.
  const std::string inside = (downloads / "sub" / "got.txt").string();
  const std::string dotted = (scratch.path() / "x" / ".." / "Downloads" / "got.txt").string();
  fs::create_directories(scratch.path() / "x");
  fs::create_symlink(downloads, scratch.path() / "link");
  const std::string linked = (scratch.path() / "link" / "got.txt").string();
  answer = true;
  for (const std::string& path : {inside, dotted, linked}) {
    EXPECT_FALSE(gate.may_run(path, "")) << path;
    EXPECT_FALSE(gate.may_run(path, "keys.example:2121")) << path;
  }
  EXPECT_EQ(told.size(), 6u);
  EXPECT_EQ(asked.size(), 3u);
  // A sibling folder whose name starts the same is not inside.
  EXPECT_FALSE(path_inside((scratch.path() / "Downloads2" / "a").string(), downloads.string()));
  EXPECT_EQ(ftp_server_of("keys.example:2121/cfg/keys.txt"), "keys.example:2121");
}

}  // namespace
}  // namespace kivra::script
