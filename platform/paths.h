// The one place that turns the handheld's folders into Linux paths.
#pragma once

#include <string>

namespace kivra::paths {

std::string config_dir();        // $XDG_CONFIG_HOME/kivra (created 0700 when missing)
std::string store_file();        // config_dir() + "/store.sqlite"
std::string private_dir();       // $XDG_CACHE_HOME/kivra, 0700: scrollback, spool, temporary files
std::string documents_dir();     // XDG documents directory, else home: the base folder of file dialogs
std::string download_dir();      // XDG download directory, created when missing
std::string desktop_dir();       // XDG desktop directory
std::string home_dir();
std::string executable_dir();    // folder of the running binary
// A sibling program: `name` beside the running binary, else found on PATH, else empty.
std::string find_program(const std::string& name);

}  // namespace kivra::paths
