// Whole scripts against a recording host: what each command asks of the window, and the
// warnings of the failure table. Between the steps a case can deliver the events the window
// would: received text, timer 1, the end of a sound or transfer, the connection.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "tests/script/recording_host.h"
#include "tests/script/scratch_dir.h"
#include "terminal/script/script_interpreter.h"

namespace kivra::script {
namespace {

namespace fs = std::filesystem;

// Runs scripts through a ScriptInterpreter whose host records each request as a line of text, so a
// test compares lists of strings. run() starts a script, lets the host work off the posted steps,
// then delivers one event at a time and works off the steps that follow from it. run_cases() does
// this for a table of scripts on one interpreter. The tests cover commands in normal use, their
// warnings, nesting limits, waiting for input or a connection, and the files a transfer picks or
// creates.
class ScriptFiles : public ::testing::Test {
 protected:
  std::string write(const std::string& name, const std::string& content) { return scratch_.write(name, content); }

  // Runs `text` as a script; each event is delivered once the posted steps have run.
  std::vector<std::string> run(const std::string& text, const std::vector<std::string>& events = {}) {
    // The log is not cleared here, so a test that calls run() twice and compares the whole log has
    // to clear it in between.
    script_.run_file(write("script.txt", text));
    host_.run_steps(script_);
    for (const std::string& event : events) {
      deliver(event);
      host_.run_steps(script_);
    }
    return host_.log;
  }

  void deliver(const std::string& event) {
    if (event.rfind("bytes ", 0) == 0) {
      for (char c : event.substr(6)) {
        // on_byte returns true when the byte completes a match, and the rest of the event is then
        // dropped. In "login: " the match ends at the colon and the space is not delivered.
        if (script_.on_byte(static_cast<uint8_t>(c))) break;
      }
    } else if (event == "timer") {
      script_.on_timer();
    } else if (event == "sound end") {
      script_.on_sound_end();
    } else if (event == "transfer end") {
      // The end of a transfer has no call of its own on the interpreter: the host posts a step,
      // and that step takes the script on.
      host_.post_step();
    } else if (event == "connected") {
      script_.on_connection_up();
    } else if (event == "connect failed") {
      script_.on_connect_failed();
    }
  }

  struct ScriptCase {
    const char* name;
    const char* script;
    std::vector<std::string> events;
    std::vector<std::string> expected;
  };
  // Each case on a fresh host; every case runs to the end of its script.
  void run_cases(const std::vector<ScriptCase>& cases) {
    for (const ScriptCase& c : cases) {
      // A script left over from a failed case would make the next run_file refuse to start, so it
      // is ended first, while the old host is still in place.
      script_.end_script();
      // The host is assigned in place because script_ was built on this object and goes on using
      // it.
      host_ = RecordingHost{};
      EXPECT_EQ(run(c.script, c.events), c.expected) << c.name;
      EXPECT_FALSE(script_.running()) << c.name;
    }
  }

  ScratchDir scratch_;
  const fs::path& dir_ = scratch_.path();
  RecordingHost host_;
  // Declared after host_, so the interpreter is built once the host exists and is destroyed before
  // it.
  ScriptInterpreter script_{host_};
};


// MATCH is the number of the string that WAIT found, counted from 1, and 0 after a time-out or
// before a first WAIT. That is why scripts without a WAIT can use IF MATCH = 0 as a condition that
// holds and IF MATCH = 1 as one that does not.
TEST_F(ScriptFiles, CommandsAndTheirEvents) {
  // Times are in seconds in a script and in milliseconds in the log, so WAIT with 10 gives "timer
  // 10000". A time that is missing, 0 or not a number becomes 30 seconds, and FOREVER starts no
  // timer. In "aab" the second a breaks the match but must also begin a new one, or the b would
  // find nothing to complete.
  const std::vector<ScriptCase> cases = {
      {"wait then transmit",
       "WAIT \"login:\" 10\nIF MATCH = 0\nTRANSMIT \"timeout\"\nELSE\nTRANSMIT \"root^M\"\nENDIF\n",
       {"bytes Welcome\r\nlogin: "},
       {"timer 10000", "transmit root<0d>"}},
      {"wait times out",
       "WAIT \"login:\" 10\nIF MATCH = 0\nTRANSMIT \"timeout\"\nELSE\nTRANSMIT \"root^M\"\nENDIF\n",
       {"bytes nothing", "timer"},
       {"timer 10000", "transmit timeout"}},
      {"three strings, default time-out",
       "wait \"ok\" \"error\" \"busy\"\nIF MATCH == 3\nTRANSMIT \"was busy\"\nENDIF\n",
       {"bytes BUSY busy"},
       {"timer 30000", "transmit was busy"}},
      {"wait forever and its time-out forms",
       "WAIT \"a\" FOREVER\nWAIT \"a\" \"b\" 0\nWAIT \"a\" \"b\" \"c\"\nWAIT \"a\" x\n",
       {"bytes a", "bytes b", "bytes c", "timer"},
       {"timer 30000", "timer 30000", "timer 30000"}},
      {"wait matches in aab", "WAIT \"ab\" 5\nIF MATCH = 1\nTRANSMIT \"yes\"\nENDIF\n", {"bytes aab"},
       {"timer 5000", "transmit yes"}},
      {"escapes", "TRANSMIT \"|[2J`1b^^\"\n", {}, {"transmit <1b>[2J<1b>^"}},
      {"loop three times", "LOOP 3\nTRANSMIT \"x\"\nENDLOOP\nTRANSMIT \"end\"\n", {},
       {"transmit x", "transmit x", "transmit x", "transmit end"}},
      {"loop 0 runs until break",
       "LOOP 0\nWAIT \"more\" \"stop\" 5\nIF MATCH = 2\nBREAK\nENDIF\nTRANSMIT \"again\"\nENDLOOP\nTRANSMIT \"out\"\n",
       {"bytes more", "bytes more", "bytes stop"},
       {"timer 5000", "transmit again", "timer 5000", "transmit again", "timer 5000", "transmit out"}},
      {"break inside if inside nested loops",
       "LOOP 2\nTRANSMIT \"outer\"\nLOOP FOREVER\nIF MATCH = 0\nLOOP 2\nENDLOOP\nBREAK\nENDIF\nENDLOOP\n"
       "TRANSMIT \"after inner\"\nENDLOOP\nTRANSMIT \"done\"\n",
       {},
       {"transmit outer", "transmit after inner", "transmit outer", "transmit after inner", "transmit done"}},
      {"continue skips the rest of the body",
       "LOOP 2\nTRANSMIT \"a\"\nCONTINUE\nTRANSMIT \"never\"\nENDLOOP\nTRANSMIT \"b\"\n", {},
       {"transmit a", "transmit a", "transmit b"}},
      {"else at the first level", "IF MATCH != 0\nTRANSMIT \"no\"\nELSE\nTRANSMIT \"yes\"\nENDIF\nTRANSMIT \"z\"\n", {},
       {"transmit yes", "transmit z"}},
      {"nested skipped else stays skipped",
       "IF MATCH = 1\nIF MATCH = 0\nTRANSMIT \"a\"\nELSE\nTRANSMIT \"b\"\nENDIF\nENDIF\nTRANSMIT \"c\"\n", {},
       {"transmit c"}},
      {"sendkey", "SENDKEY ctrl-F1\nSENDKEY shift-alt-Tab\nSENDKEY ALT-CTRL-shift-break\nSENDKEY enter\n", {},
       {"key 112 ctrl", "key 9 shift alt", "key 145 shift ctrl alt", "key 13"}},
      {"pause waits for the timer", "PAUSE 2\nTRANSMIT \"after\"\nPAUSE 0\nTRANSMIT \"end\"\n", {"timer"},
       {"timer 2000", "transmit after", "transmit end"}},
      {"connect goes on once connected", "CONNECT \"host2:23\"\nTRANSMIT \"in\"\n", {"connected"},
       {"connect host2:23", "transmit in"}},
      {"failed connect warns and goes on", "CONNECT\nIF MATCH = 0\nTRANSMIT \"offline\"\nENDIF\n",
       {"connect failed"}, {"connect -", "warning \"CONNECT\" command failed", "transmit offline"}},
      {"playsound waits for the end", "PLAYSOUND /tmp/a.wav\nTRANSMIT \"x\"\nPLAYSOUND\n", {"sound end"},
       {"sound /tmp/a.wav", "transmit x", "beep"}},
      {"transfers wait for their end", "SENDFILE zmodem /tmp/f\nRECEIVEFILE YMODEM\nTRANSMIT \"x\"\n",
       {"transfer end", "transfer end"}, {"send 6 /tmp/f", "receive 4 ", "transmit x"}},
      {"exit ends", "TRANSMIT \"a\"\nEXIT\nTRANSMIT \"b\"\n", {}, {"transmit a"}},
      {"quit ends the program", "QUIT\nTRANSMIT \"b\"\n", {}, {"quit"}},
      {"unknown words and comments", "HELLO there\n; TRANSMIT \"no\"\n\nTRANSMIT \"x\" ; note\n", {}, {"transmit x"}},
  };
  // In quoted text ^M is a carriage return, | is escape, a backquote with two hex digits is that
  // byte, and ^^ is one caret. Key modifiers are logged as shift, ctrl, alt whatever their order
  // in the script.
  run_cases(cases);
}

// Most failures warn and go on with the next line; WAIT without quotes ends the script, so its
// TRANSMIT is not sent. An IF that can't be read opens no skipped block, and the lines after it
// run.
TEST_F(ScriptFiles, FailureTableWarnings) {
  const std::vector<ScriptCase> cases = {
      {"transmit without quotes names the line", "\nTRANSMIT secret^M\nTRANSMIT \"ok\"\n", {},
       {"warning No begining delimiter in line 2", "transmit ok"}},
      {"transmit without end quote names the line", "TRANSMIT \"pa ss\n", {}, {"warning No end delimiter in line 1"}},
      {"wait without quotes ends the script", "WAIT login: 10\nTRANSMIT \"x\"\n", {},
       {"warning No begining delimiter login:"}},
      {"if without match", "IF RESULT = 1\nTRANSMIT \"x\"\n", {}, {"warning If command needs MATCH RESULT", "transmit x"}},
      {"if operator", "IF MATCH <> 1\nTRANSMIT \"x\"\n", {}, {"warning \"IF\" command operator invalid <>", "transmit x"}},
      {"sendkey name", "SENDKEY F17\nSENDKEY ctrl-\n", {}, {"warning Invalid SendKey F17", "warning Invalid SendKey ctrl-"}},
      {"transfer type", "SENDFILE FTP x\nRECEIVEFILE\n", {},
       {"warning Invalid file transfer type FTP", "warning Invalid file transfer type "}},
      {"sendfolder type", "SENDFOLDER XMODEM /tmp\n", {}, {"warning SendFolder only supports Zmodem and Ymodem XMODEM"}},
      {"break without endloop", "LOOP 2\nBREAK\n", {}, {"warning Cannot find \"ENDLOOP\" for \"BREAK\" command"}},
      {"continue without endloop", "LOOP 2\nCONTINUE\n", {}, {"warning Cannot find \"ENDLOOP\" for \"CONTINUE\" command"}},
  };
  run_cases(cases);
}

TEST_F(ScriptFiles, FilesThatCannotBeOpenedWarnAndGoOn) {
  // These flags make the host refuse files and sounds. The request is still logged first, and the
  // warning follows from the refusal.
  host_.files_open = false;
  host_.sound_plays = false;
  const std::string empty = (dir_ / "empty").string();
  fs::create_directories(empty);
  // The folder is given with a slash at the end, which the warning leaves out.
  EXPECT_EQ(run("SENDFILE ZMODEM \"/no/such\"\nPLAYSOUND /no.wav\nSENDFOLDER ZMODEM " + empty + "/\nTRANSMIT \"x\"\n"),
            (std::vector<std::string>{"send 6 /no/such", "warning Error opening file /no/such", "sound /no.wav",
                                      "warning Error opening file /no.wav",
                                      "warning Error opening folder (or no files in folder)\n " + empty,
                                      "transmit x"}));
}

TEST_F(ScriptFiles, DepthLimitsHoldOnBothBranches) {
  // 40 IFs inside a skipped block, then a live IF at the top: the skipped ones are counted,
  // and their ENDIFs return to the top level exactly.
  std::string skipped = "IF MATCH = 1\n";
  // The outer IF is false, so neither these IFs nor their ELSE parts may become live, although
  // MATCH = 0 would hold.
  for (int i = 0; i < 40; ++i) skipped += "IF MATCH = 0\nELSE\n";
  for (int i = 0; i < 40; ++i) skipped += "ENDIF\n";
  // The first TRANSMIT comes after the 40 inner ENDIFs but before the outer one. If an inner ENDIF
  // had closed the outer block, "hidden" would be sent.
  skipped += "TRANSMIT \"hidden\"\nENDIF\nTRANSMIT \"top\"\n";
  EXPECT_EQ(run(skipped), (std::vector<std::string>{"transmit top"}));
  EXPECT_EQ(script_.if_depth(), 0u);

  host_.log.clear();
  std::string live;
  // These conditions hold, so each IF opens a real level, and the single IF beyond the limit gives
  // a single warning. The script goes on after it, which lets the loops reach their own limit.
  for (size_t i = 0; i < kMaxIfDepth + 1; ++i) live += "IF MATCH = 0\n";
  std::string loops;
  for (size_t i = 0; i < kMaxLoopDepth + 1; ++i) loops += "LOOP 1\n";
  EXPECT_EQ(run(live + loops), (std::vector<std::string>{"warning Exceeded \"IF\" depth", "warning Exceeded \"LOOP\" depth"}));
}

TEST_F(ScriptFiles, OneScriptAtATimeAndMissingFiles) {
  // WAIT with FOREVER keeps the script alive after its steps have run, so the second run_file
  // meets a running script.
  script_.run_file(write("wait.txt", "WAIT \"x\" FOREVER\n"));
  host_.run_steps(script_);
  EXPECT_TRUE(script_.waiting_for_match());
  EXPECT_FALSE(script_.run_file(write("other.txt", "TRANSMIT \"y\"\n")));
  // Without this the missing file would be answered with "Script already running" instead of its
  // own warning.
  script_.end_script();
  EXPECT_FALSE(script_.run_file((dir_ / "missing.txt").string()));
  EXPECT_EQ(host_.log, (std::vector<std::string>{"warning Script already running",
                                                 "warning Script file does not exist " + (dir_ / "missing.txt").string()}));
}

TEST_F(ScriptFiles, PauseAndSoundHoldReceivedData) {
  script_.run_file(write("p.txt", "PAUSE 1\nWAIT \"go\" 3\n"));
  host_.run_steps(script_);
  EXPECT_TRUE(script_.holds_input());
  // A byte offered during the pause completes nothing. The WAIT comes after the timer, so the g
  // has to be delivered again before the o can match.
  EXPECT_FALSE(script_.on_byte('g'));
  script_.on_timer();
  host_.run_steps(script_);
  EXPECT_FALSE(script_.holds_input());
  EXPECT_FALSE(script_.on_byte('g'));
  EXPECT_TRUE(script_.on_byte('o'));
}

TEST_F(ScriptFiles, StartupScriptRunsOnceConnected) {
  const std::string path = write("logon.txt", "TRANSMIT \"hello\"\n");
  script_.set_startup_script(path);
  // Steps are run before the connection is up to show that setting the startup script does not
  // start it.
  host_.run_steps(script_);
  EXPECT_TRUE(host_.log.empty());
  script_.on_connection_up();
  host_.run_steps(script_);
  script_.on_connection_up();  // a reconnect later does not run it again
  host_.run_steps(script_);
  EXPECT_EQ(host_.log, (std::vector<std::string>{"transmit hello"}));
}

TEST_F(ScriptFiles, SendFolderSendsRegularFilesSortedByName) {
  const fs::path folder = dir_ / "out";
  fs::create_directories(folder / "sub");
  // The space in one name shows that names are passed on whole. The hidden file, the folder and
  // the link to a folder are left out, while the link to a regular file is sent under its own
  // name.
  for (const char* name : {"b.txt", "a.txt", ".hidden", "c d.bin"}) std::ofstream(folder / name) << name;
  fs::create_symlink(folder / "a.txt", folder / "link-to-a");
  fs::create_symlink(folder / "sub", folder / "link-to-sub");
  // One end event is enough for the whole folder, since the host gets a single request with the
  // list of files.
  run("SENDFOLDER zmodem \"" + folder.string() + "/\"\n", {"transfer end"});
  EXPECT_EQ(host_.log, (std::vector<std::string>{"folder 6 " + folder.string() + " a.txt b.txt c d.bin link-to-a"}));
}

TEST_F(ScriptFiles, XmodemReceiveNeverOverwrites) {
  // The download folder of this test's scratch environment.
  const fs::path downloads = paths::download_dir();
  // The process number keeps test processes that run at the same time from using the same file.
  const std::string name = "kivra-script-receive-" + std::to_string(::getpid()) + ".txt";
  std::ofstream(downloads / name) << "keep me";
  run("RECEIVEFILE XMODEM " + name + "\n", {"transfer end"});
  ASSERT_EQ(host_.log.size(), 1u);
  // The number goes before the extension: name.txt is taken, so name(1).txt is used.
  const std::string numbered = (downloads / ("kivra-script-receive-" + std::to_string(::getpid()) + "(1).txt")).string();
  EXPECT_EQ(host_.log[0], "receive 1 " + numbered);
  std::ifstream kept(downloads / name);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep me");
  fs::remove(downloads / name);
  fs::remove(numbered);

  host_.log.clear();
  // Without a name in the command the file is called after the date and time: 12 digits and
  // ".txt", 16 characters.
  run("RECEIVEFILE XMODEM1K\n", {"transfer end"});
  ASSERT_EQ(host_.log.size(), 1u);
  const fs::path dated = host_.log[0].substr(std::string("receive 2 ").size());
  EXPECT_EQ(dated.parent_path(), downloads);
  EXPECT_EQ(dated.filename().string().size(), std::string("200104031530.txt").size());
  // The file exists although the host sent no data, so the name is claimed by creating the file
  // before the transfer; the test has to remove it.
  EXPECT_TRUE(fs::exists(dated));
  fs::remove(dated);
}

TEST_F(ScriptFiles, TextReceiveTogglesTheCapture) {
  // ASCII and TEXT ask for the same capture. No event is delivered between them, so unlike the
  // other transfers this one does not hold the script until it ends.
  run("RECEIVEFILE ASCII /tmp/log.txt\nRECEIVEFILE TEXT /tmp/log.txt\n");
  EXPECT_EQ(host_.log, (std::vector<std::string>{"capture /tmp/log.txt", "capture /tmp/log.txt"}));
}

}  // namespace
}  // namespace kivra::script
