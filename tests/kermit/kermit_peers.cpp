/*
 * Runs an outside Kermit program on one end of a pair of ptys joined by socat and gives the test a
 * channel on the other end. Both factories take the same path: the constructor writes the files to
 * send, open_line() starts the relay and opens link "a", and then the program is started on link
 * "b". A failed step returns the peer early with program_ still null, so callers must check ok()
 * before they use channel(). Links, command file and logs are kept in a second folder, apart from
 * the transferred files.
 */
#include "tests/kermit/kermit_peers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace kivra::test {

namespace {

constexpr int kLinkWaitMs = 10000;

// stat() follows symbolic links, so a link counts only once the pty it points to is there.
bool exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

std::vector<NamedData> four_files() {
  std::vector<uint8_t> k3(3 * 1024);
  // The cast wraps at 256, so the 3072 bytes are the run 00 to FF twelve times over, control
  // characters included.
  for (size_t i = 0; i < k3.size(); ++i) k3[i] = static_cast<uint8_t>(i);
  return {{"empty.bin", {}}, {"one.bin", {0x01}}, {"k3.bin", k3}, {"mib.bin", random_bytes(1024 * 1024, 41)}};
}

KermitPeer::KermitPeer(const std::vector<NamedData>& files) {
  for (const NamedData& f : files) write_file(folder_.file(f.name), f.data);
}

// Lets go in the reverse of the opening order: the program, our end, then the relay between them.
// The scratch folders are members, so they go after this body.
KermitPeer::~KermitPeer() {
  program_.reset();
  channel_.reset();
  relay_.reset();
}

bool KermitPeer::open_line() {
  relay_ = std::make_unique<PeerProcess>(
      std::vector<std::string>{"socat", "pty,raw,echo=0,link=" + line_.file("a"), "pty,raw,echo=0,link=" + line_.file("b")},
      line_.path(), line_.file("socat.log"));
  // socat makes the links some time after it starts, hence the poll every 20 ms. Running out of
  // time is not reported here; it shows in the channel's ok() below.
  for (int waited = 0; waited < kLinkWaitMs && !(exists(line_.file("a")) && exists(line_.file("b"))); waited += 20) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  channel_ = std::make_unique<PtyChannel>(line_.file("a"));
  return channel_->ok();
}

std::unique_ptr<KermitPeer> KermitPeer::ckermit(const std::vector<std::string>& commands,
                                                const std::vector<NamedData>& files) {
  std::unique_ptr<KermitPeer> peer(new KermitPeer(files));
  if (!peer->open_line()) return peer;
  std::ofstream take(peer->line_.file("commands.ksc"));
  // Literal names matter to the tests, which look the received files up under the names they were
  // sent with.
  take << "log packets " << peer->line_.file("packets.log") << "\n"
       << "set line " << peer->line_.file("b") << "\n"
       << "set speed 115200\nset carrier-watch off\nset flow none\nset exit hangup off\n"
       << "set protocol kermit {} {} {}\nset file type binary\nset file names literal\nset reliable off\n";
  // The caller's commands come after the set-up, so they can override it. The "exit" that follows
  // them ends the program, which wait_exit() waits for.
  for (const std::string& c : commands) take << c << "\n";
  take << "exit\n";
  // Flushes the commands to disk before the program starts and reads them.
  take.close();
  peer->program_ = std::make_unique<PeerProcess>(
      std::vector<std::string>{"kermit", "-Y", "-q", "-C", "take " + peer->line_.file("commands.ksc")},
      peer->folder_.path(), peer->line_.file("peer.log"));
  return peer;
}

std::unique_ptr<KermitPeer> KermitPeer::gkermit(const std::vector<std::string>& args,
                                                const std::vector<NamedData>& files) {
  std::unique_ptr<KermitPeer> peer(new KermitPeer(files));
  if (!peer->open_line()) return peer;
  // O_NOCTTY keeps the pty from becoming the test's controlling terminal. O_CLOEXEC keeps this
  // descriptor out of the child, which gets it as its descriptors 0 and 1 instead.
  const int line = ::open(peer->line_.file("b").c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (line < 0) return peer;
  std::vector<std::string> argv = {"gkermit"};
  argv.insert(argv.end(), args.begin(), args.end());
  peer->program_ = std::make_unique<PeerProcess>(argv, peer->folder_.path(), peer->line_.file("peer.log"),
                                                 std::vector<FdMap>{{line, 0}, {line, 1}});
  ::close(line);
  return peer;
}

bool KermitPeer::ok() const { return channel_ && channel_->ok() && program_ && program_->started(); }

std::string KermitPeer::log() const {
  std::stringstream text;
  for (const char* name : {"peer.log", "packets.log"}) {
    std::ifstream in(line_.file(name));
    text << in.rdbuf();
  }
  return text.str();
}

}  // namespace kivra::test
