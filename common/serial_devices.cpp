/*
 * Lists serial devices by scanning a fixed series of folder-and-prefix groups, sorting within each
 * group and joining the results in group order. Paths are not resolved, so a port reachable
 * through serial/by-id can also appear under its tty name. The default device is the head of that
 * list, which makes a by-id entry win when there is one.
 */
#include "common/serial_devices.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace kivra {

namespace {

namespace fs = std::filesystem;

struct DeviceGroup {
  std::string_view folder;  // below dev_dir
  std::string_view prefix;  // of the entry names; empty takes every entry
};

constexpr std::array<DeviceGroup, 6> kGroups{{
    {"serial/by-id", ""},
    {"", "ttyS"},
    {"", "ttyUSB"},
    {"", "ttyACM"},
    {"", "rfcomm"},
    {"", "ircomm"},
}};

// Orders names so that runs of digits compare by value: "ttyS2" < "ttyS10".
bool natural_less(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  while (i < a.size() && j < b.size()) {
    if (is_digit(a[i]) && is_digit(b[j])) {
      size_t ei = i, ej = j;
      while (ei < a.size() && is_digit(a[ei])) ++ei;
      while (ej < b.size() && is_digit(b[ej])) ++ej;
      std::string_view na = a.substr(i, ei - i), nb = b.substr(j, ej - j);
      while (na.size() > 1 && na.front() == '0') na.remove_prefix(1);
      while (nb.size() > 1 && nb.front() == '0') nb.remove_prefix(1);
      // Without leading zeros a shorter run is a smaller number, so "2" sorts before "10", and no
      // integer conversion is needed that could overflow on a long run.
      if (na.size() != nb.size()) return na.size() < nb.size();
      if (na != nb) return na < nb;
      i = ei;
      j = ej;
    } else {
      if (a[i] != b[j]) return a[i] < b[j];
      ++i;
      ++j;
    }
  }
  // At least one name is used up here: the one with less left comes first, and "a01" and "a1"
  // count as equivalent.
  return a.size() - i < b.size() - j;
}

std::vector<std::string> list_group(const fs::path& folder, std::string_view prefix) {
  std::vector<std::string> names;
  std::error_code ec;
  // A missing folder sets ec instead of throwing, and the group is then empty.
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.starts_with(prefix)) {
      names.push_back(std::move(name));
    }
  }
  std::sort(names.begin(), names.end(), natural_less);
  return names;
}

}  // namespace

std::vector<std::string> list_serial_devices(const std::string& dev_dir) {
  std::vector<std::string> devices;
  for (const DeviceGroup& group : kGroups) {
    const fs::path folder = fs::path(dev_dir) / group.folder;
    for (const std::string& name : list_group(folder, group.prefix)) {
      devices.push_back((folder / name).lexically_normal().string());
    }
  }
  return devices;
}

std::string default_serial_device(const std::string& dev_dir) {
  std::vector<std::string> devices = list_serial_devices(dev_dir);
  if (!devices.empty()) return devices.front();
  return (fs::path(dev_dir) / "ttyS0").lexically_normal().string();
}

}  // namespace kivra
