// C-Kermit and G-Kermit at the far end of a pty pair. socat joins two ptys; the engine opens
// one end raw, the peer the other: C-Kermit with "set line" from a command file (so it runs
// with no init file, no auto-upload string and no hang-up at exit), G-Kermit on its standard
// input and output. Each runs in a scratch folder of its own, where it reads and writes files.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/support/transfer_test_support.h"

namespace kivra::test {

struct NamedData {
  std::string name;
  std::vector<uint8_t> data;
};

// 0 B, 1 B, 3 KiB and 1 MiB; every byte value occurs in the last two.
std::vector<NamedData> four_files();

class KermitPeer {
 public:
  // `ckermit_commands` (C-Kermit) are run after the line set-up; `gkermit_args` (G-Kermit)
  // follow the program's name. Exactly one is non-empty.
  static std::unique_ptr<KermitPeer> ckermit(const std::vector<std::string>& commands,
                                             const std::vector<NamedData>& files = {});
  static std::unique_ptr<KermitPeer> gkermit(const std::vector<std::string>& args,
                                             const std::vector<NamedData>& files = {});
  ~KermitPeer();

  bool ok() const;
  PtyChannel& channel() { return *channel_; }
  const ScratchDir& folder() const { return folder_; }
  int wait_exit() { return program_ ? program_->wait_exit() : -1; }
  std::string log() const;

 private:
  explicit KermitPeer(const std::vector<NamedData>& files);
  bool open_line();

  ScratchDir folder_;  // the peer's files
  ScratchDir line_;    // the pty links and the logs
  std::unique_ptr<PeerProcess> relay_;
  std::unique_ptr<PtyChannel> channel_;
  std::unique_ptr<PeerProcess> program_;
};

}  // namespace kivra::test
