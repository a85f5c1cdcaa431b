/*
 * Handles the modem options of the command line and gives back an exit status, or nullopt so that
 * the caller can try its own options. Each option has its words checked first and then opens the
 * user's store for itself, so a call refused as bad usage opens nothing. Problems are told on
 * stderr, and stdout carries only the listing.
 */
#include "manager/kvconfig_modems.h"

#include <cstdio>
#include <memory>
#include <string>

#include "common/modem_store.h"
#include "common/text.h"
#include "platform/store_sqlite.h"

namespace kivra {
namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

void print_line(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fputc('\n', stream);
}

int usage() {
  print_line(stderr,
             "usage: kvconfig --modem-add NAME --device PATH [--init STRING] | --modem-list | --modem-remove NAME");
  return kExitUsage;
}

std::unique_ptr<Store> open_store() {
  std::string error;
  std::unique_ptr<Store> store = open_user_store(error);
  if (!error.empty()) print_line(stderr, error);
  return store;
}

int add(const std::vector<std::string_view>& args) {
  // Starts from the defaults, not from a stored modem of that name, so without --init an earlier
  // string is not carried over.
  ModemConfig modem;
  modem.name = utf8_to_utf16(args[1]);
  bool have_device = false;
  // After the name, words come in pairs. With five words the loop takes args[2] and args[3] and
  // stops before args[4], and the odd count is refused below. A second --device is refused too,
  // while a second --init replaces the first.
  for (size_t i = 2; i + 1 < args.size(); i += 2) {
    if (args[i] == "--device" && !have_device) {
      modem.device = std::string(args[i + 1]);
      have_device = true;
    } else if (args[i] == "--init") {
      modem.init = std::string(args[i + 1]);
    } else {
      return usage();
    }
  }
  if (!have_device || args.size() % 2 != 0) return usage();
  if (const std::optional<std::string> problem = modem_config_problem(modem)) {
    print_line(stderr, "Modem not stored: " + *problem);
    return kExitFailure;
  }
  std::unique_ptr<Store> store = open_store();
  if (!store || !write_modem(*store, modem)) {
    print_line(stderr, "Modem not stored: the store refused it");
    return kExitFailure;
  }
  return kExitOk;
}

int list() {
  std::unique_ptr<Store> store = open_store();
  if (!store) return kExitFailure;
  for (const std::u16string& name : list_modems(*store)) {
    const std::optional<ModemConfig> modem = load_modem(*store, name);
    // A name whose modem does not load is passed over, and the listing still succeeds.
    if (modem) print_line(stdout, utf16_to_utf8(name) + "\t" + modem->device);
  }
  return std::fflush(stdout) == 0 ? kExitOk : kExitFailure;
}

int remove(std::string_view name) {
  std::unique_ptr<Store> store = open_store();
  if (!store) return kExitFailure;
  if (!remove_modem(*store, utf8_to_utf16(name))) {
    print_line(stderr, "No modem named " + std::string(name));
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace

std::optional<int> run_modem_option(const std::vector<std::string_view>& args) {
  if (args.empty()) return std::nullopt;
  if (args[0] == "--modem-add") return args.size() >= 4 ? add(args) : usage();
  if (args[0] == "--modem-list") return args.size() == 1 ? list() : usage();
  if (args[0] == "--modem-remove") return args.size() == 2 ? remove(args[1]) : usage();
  return std::nullopt;
}

}  // namespace kivra
