// The serial devices present on this machine, as kvconfig offers them for CommDevName and
// PrintDevName and as a new session picks its printer port.
#pragma once

#include <string>
#include <vector>

namespace kivra {

// Device paths in listing order: every entry of serial/by-id, then ttyS*, ttyUSB*, ttyACM*,
// rfcomm* and ircomm*; within each group sorted with their numbers compared as numbers
// (ttyS2 before ttyS10). `dev_dir` is "/dev" except in tests.
std::vector<std::string> list_serial_devices(const std::string& dev_dir = "/dev");

// The first listed device, else "<dev_dir>/ttyS0".
std::string default_serial_device(const std::string& dev_dir = "/dev");

}  // namespace kivra
