// kivra: one terminal session per process, named by the first argument.
#include "terminal/app/startup.h"

int main(int argc, char** argv) { return kivra::app::run_kivra(argc, argv); }
