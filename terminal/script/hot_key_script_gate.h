// Whether a hot key's "script=" action may run. A hot-key file fetched by FTP is someone
// else's content: a script it names runs only once the user has confirmed that script from
// that server (asked once, remembered for the session). And whatever the hot-key file, a
// script in the download folder never runs from a hot key: files there came from hosts.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace kivra::script {

inline constexpr std::u16string_view kScriptCaption = u"Script Processing";
inline constexpr std::u16string_view kDownloadedScriptText =
    u"A script in the download folder does not run from a hot key:";

// True when `path` lies inside `folder` (both resolved, links followed as far as they exist).
bool path_inside(const std::string& path, const std::string& folder);

class HotKeyScriptGate {
 public:
  // Asks the user a yes/no question (caption kScriptCaption); true for yes.
  using Ask = std::function<bool(const std::u16string& question)>;
  // Shows why a script did not run.
  using Tell = std::function<void(const std::u16string& text)>;

  HotKeyScriptGate(std::string download_folder, Ask ask, Tell tell)
      : download_folder_(std::move(download_folder)), ask_(std::move(ask)), tell_(std::move(tell)) {}

  // `path` is the resolved script file; `server` the FTP server ("host[:port]") the hot-key
  // file came from, empty for a local file.
  bool may_run(const std::string& path, const std::string& server);

  static std::u16string question(const std::string& path, const std::string& server);

 private:
  std::string download_folder_;
  Ask ask_;
  Tell tell_;
  std::set<std::pair<std::string, std::string>> confirmed_;  // (server, script)
};

// The server part ("host[:port]") of an FTP hot-key address (what follows "ftp://").
std::string ftp_server_of(std::string_view address);

}  // namespace kivra::script
