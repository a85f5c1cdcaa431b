// kvconfig without arguments: the session manager's window on the user's store.
#pragma once

namespace kivra {

int run_manager_window(int argc, char** argv);

}  // namespace kivra
