/*
 * Decides whether a hot key's script may start. The download-folder test comes first and cannot be
 * overridden by a confirmation; local hot-key files then pass, and others need a yes that is
 * stored per server and path.
 */
#include "terminal/script/hot_key_script_gate.h"

#include <filesystem>
#include <system_error>

#include "common/text.h"

namespace kivra::script {

namespace fs = std::filesystem;

// Compares whole path components, so "/dl2/x" is not inside "/dl" although the text begins alike.
// The folder itself counts as inside.
bool path_inside(const std::string& path, const std::string& folder) {
  std::error_code error;
  const fs::path file = fs::weakly_canonical(path, error);
  if (error) return false;
  const fs::path base = fs::weakly_canonical(folder, error);
  if (error || base.empty()) return false;
  auto f = file.begin();
  for (auto b = base.begin(); b != base.end(); ++b, ++f) {
    if (b->empty()) continue;  // the trailing separator of a folder
    if (f == file.end() || *f != *b) return false;
  }
  return true;
}

std::u16string HotKeyScriptGate::question(const std::string& path, const std::string& server) {
  return u"The hot-key file from the FTP server " + utf8_to_utf16(server) + u" runs the script " +
         utf8_to_utf16(path) + u". Run it?";
}

bool HotKeyScriptGate::may_run(const std::string& path, const std::string& server) {
  if (path_inside(path, download_folder_)) {
    if (tell_) tell_(std::u16string(kDownloadedScriptText) + u" " + utf8_to_utf16(path));
    return false;
  }
  if (server.empty()) return true;
  const auto key = std::make_pair(server, path);
  if (confirmed_.count(key) != 0) return true;
  // A refusal is not stored, so the next attempt asks again; without an ask callback the answer is
  // no.
  if (!ask_ || !ask_(question(path, server))) return false;
  confirmed_.insert(key);
  return true;
}

std::string ftp_server_of(std::string_view address) { return std::string(address.substr(0, address.find('/'))); }

}  // namespace kivra::script
