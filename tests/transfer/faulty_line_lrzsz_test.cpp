// Transfers through a faulty line: lrzsz on the far end of a line relay that drops or flips
// bytes on fixed seeds, with the engines receiving from lrzsz, sending to lrzsz, and lrzsz on
// both ends of the same line for comparison. Every run must end with the right file, or with
// the protocol's message and nothing left in the download folder. Each case prints one line
// of figures (its outcome and time, and what the relay did).
#include <dirent.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "terminal/transfer/disk_file.h"
#include "terminal/transfer/xymodem.h"
#include "terminal/transfer/zmodem.h"
#include "terminal/transfer/zmodem_receiver.h"
#include "terminal/transfer/zmodem_sender.h"
#include "tests/support/transfer_test_support.h"

namespace kivra::test {
namespace {

constexpr size_t kFileSize = 64 * 1024;
constexpr char kFileName[] = "payload.bin";
constexpr int kRunGuardMs = 600000;  // a 1 KiB-block run through the worst line takes minutes

struct Fault {
  const char* name;
  const char* flag;  // --drop-every or --flip-every; none for the clean line
  const char* every;
  bool both_ways;    // else only from the sender to the receiver
};

const Fault kFaults[] = {
    {"clean", nullptr, nullptr, false},
    {"drop_1k", "--drop-every", "1024", false},
    {"drop_5k_both", "--drop-every", "5120", true},
    {"flip_10k", "--flip-every", "10240", false},
};

struct Protocol {
  const char* name;
  int id;  // the engine's protocol id
  std::vector<std::string> lrzsz_send;
  std::vector<std::string> lrzsz_receive;
};

const Protocol kProtocols[] = {
    {"xmodem", 1, {"sx", "-q", kFileName}, {"rx", "-c", "-q", kFileName}},
    {"xmodem1k", 2, {"sx", "-k", "-q", kFileName}, {"rx", "-c", "-q", kFileName}},
    {"ymodem", 4, {"sb", "-k", "-q", kFileName}, {"rb", "-q"}},
    {"zmodem", 6, {"sz", "-q", kFileName}, {"rz", "-q"}},
};

enum class Pairing { LrzszToKivra, KivraToLrzsz, LrzszToLrzsz };

const char* pairing_name(Pairing p) {
  switch (p) {
    case Pairing::LrzszToKivra: return "lrzsz_to_kivra";
    case Pairing::KivraToLrzsz: return "kivra_to_lrzsz";
    case Pairing::LrzszToLrzsz: return "lrzsz_to_lrzsz";
  }
  return "";
}

using Case = std::tuple<Fault, Protocol, Pairing>;

void PrintTo(const Fault& f, std::ostream* out) { *out << f.name; }
void PrintTo(const Protocol& p, std::ostream* out) { *out << p.name; }

std::vector<std::string> entries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* e = readdir(dir)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  return names;
}

// The engine's side of one run; the message is empty when it ended well.
std::string run_engine(const Protocol& p, bool receive, TransferChannel& line, const std::string& folder,
                       const std::vector<uint8_t>& data, RecordingProgress& progress) {
  MemorySource source(kFileName, data);
  if (p.id == 6) {
    const ZmodemOptions options = zmodem_terminal_options();
    if (!receive) return ZmodemSender(line, progress, options).send({&source}).message;
    DownloadSinkFactory sinks(folder);
    return ZmodemReceiver(line, progress, sinks, options).receive().message;
  }
  XyModem engine(line, progress, xy_options_for_protocol(p.id));
  XyResult result;
  if (!receive) {
    result = engine.send(source);
  } else {
    DownloadSinkFactory sinks(folder);  // XMODEM asks for its one file by an empty name
    result = engine.receive(sinks);
  }
  return result.ok() ? std::string() : (result.message.empty() ? std::string("(no message)") : result.message);
}

// The file the receiving side kept: XMODEM's has no name of its own and may carry padding.
std::vector<uint8_t> kept_file(const std::string& folder, size_t size, bool& found) {
  const std::vector<std::string> names = entries(folder);
  found = names.size() == 1;
  if (!found) return {};
  std::vector<uint8_t> got = read_file(folder + "/" + names[0]);
  if (got.size() > size) got.resize(size);
  return got;
}

class FaultyLineTest : public ::testing::TestWithParam<Case> {};

TEST_P(FaultyLineTest, EndsWithTheRightFileOrTheMessageAndNoFile) {
  const auto& [fault, protocol, pairing] = GetParam();
  ScratchDir dir;
  const std::string out = dir.file("out");  // the receiving side's folder
  const std::string in = dir.file("in");    // the sending side's folder
  ASSERT_EQ(mkdir(out.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(in.c_str(), 0700), 0);
  const std::vector<uint8_t> data = random_bytes(kFileSize, 2200);
  ASSERT_TRUE(write_file(in + "/" + kFileName, data));

  // End a is the receiving side; end b sends, except when the engine sends from end a.
  const bool engine_receives = pairing == Pairing::LrzszToKivra;
  const bool engine_sends = pairing == Pairing::KivraToLrzsz;
  const std::vector<std::string> a = engine_receives || engine_sends ? std::vector<std::string>{}
                                                                     : protocol.lrzsz_receive;
  const std::vector<std::string> b = engine_sends ? protocol.lrzsz_receive : protocol.lrzsz_send;
  const char* toward_receiver = engine_sends ? "a2b" : "b2a";
  std::vector<std::string> flags = {"--seed", "22", "--dir", fault.both_ways ? "both" : toward_receiver};
  if (fault.flag != nullptr) flags.insert(flags.end(), {fault.flag, fault.every});
  // KIVRA_RELAY_TRACE=FOLDER keeps a byte trace of each case there, named after the case.
  if (const char* trace = std::getenv("KIVRA_RELAY_TRACE"))
    flags.insert(flags.end(), {"--trace", std::string(trace) + "/" + pairing_name(pairing) + "_" + protocol.name + "_" +
                                              fault.name + ".trace"});

  const auto start = std::chrono::steady_clock::now();
  std::string engine_message;
  RecordingProgress progress;
  int peer_exit = -1;
  std::string relay_report;
  {
    RelayedLine line(flags, a, b, out, engine_sends ? out : in, dir.path());
    ASSERT_TRUE(line.ok());
    if (engine_receives || engine_sends) {
      engine_message = run_engine(protocol, engine_receives, line.engine(), out, data, progress);
    } else {
      peer_exit = line.wait_exit(0, kRunGuardMs);
    }
    const int end_b_exit = line.wait_exit(1, kRunGuardMs);
    if (engine_receives || engine_sends) peer_exit = end_b_exit;
    relay_report = line.stop();
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  bool found = false;
  const std::vector<uint8_t> got = kept_file(out, data.size(), found);
  const bool whole = found && sha256_hex(got) == sha256_hex(data);
  const std::string what = std::string(pairing_name(pairing)) + " " + protocol.name + " " + fault.name;
  if (engine_receives) {
    // The engine decides: the right file, or its message and no file.
    if (engine_message.empty()) {
      EXPECT_TRUE(whole) << what << ": reported complete, but the file is not the one sent";
    } else {
      EXPECT_FALSE(found) << what << ": failed (" << engine_message << ") and left " << entries(out).size()
                          << " file(s)";
    }
  } else if (engine_sends && engine_message.empty()) {
    EXPECT_TRUE(whole || peer_exit != 0) << what << ": reported sent, the peer kept a damaged file";
  }
  const bool ok = engine_receives ? engine_message.empty() && whole : whole && peer_exit == 0;
  std::string relay_line = relay_report;
  for (char& c : relay_line)
    if (c == '\n') c = ';';
  std::printf("FAULTY-LINE %-15s %-9s %-13s %-7s %6.1f s  lrzsz exit %d, engine at %llu: '%s'  relay %s\n",
              pairing_name(pairing), protocol.name, fault.name, ok ? "whole" : "failed", seconds, peer_exit,
              static_cast<unsigned long long>(progress.last_bytes()), engine_message.c_str(), relay_line.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Lrzsz, FaultyLineTest,
    ::testing::Combine(::testing::ValuesIn(kFaults), ::testing::ValuesIn(kProtocols),
                       ::testing::Values(Pairing::LrzszToKivra, Pairing::KivraToLrzsz, Pairing::LrzszToLrzsz)),
    [](const auto& p) {
      return std::string(std::get<0>(p.param).name) + "_" + std::get<1>(p.param).name + "_" +
             pairing_name(std::get<2>(p.param));
    });

}  // namespace
}  // namespace kivra::test
