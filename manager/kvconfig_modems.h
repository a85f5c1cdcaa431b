// kvconfig's modem options, for provisioning without the window:
//
//   kvconfig --modem-add NAME --device PATH [--init STRING]   add the modem, or replace it
//   kvconfig --modem-list                                     NAME<TAB>DEVICE, one a line
//   kvconfig --modem-remove NAME
//
// A modem session names its modem in CommDevName.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace kivra {

// The exit status (0 done, 1 failed, 2 bad usage) when `args` (argv without the program) is a
// modem option; nullopt when it is none of them.
std::optional<int> run_modem_option(const std::vector<std::string_view>& args);

}  // namespace kivra
