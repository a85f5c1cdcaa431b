// Where Kivra's read-only data (help pages, the demo session) lives: share/kivra beside the
// running binary's folder. An installed binary in PREFIX/bin finds PREFIX/share/kivra; a binary
// in the build tree (one or two folders below the build folder) finds the build folder's copy.
// Nothing is ever written there.
#pragma once

#include <string>

namespace kivra::paths {

// The data folder, or empty when no share/kivra is found within two folders above the binary.
std::string data_dir();
// data_dir() + "/" + relative when that file exists, else empty.
std::string data_file(const std::string& relative);

}  // namespace kivra::paths
