// The Qt printing tests' main: one QApplication on the offscreen platform. CUPS clients (Qt
// Print Support among them) pick their server once, so every test of this program talks to
// the private scheduler that the CUPS tests start on a socket of their own; none reaches the
// machine's printing.
#include <stdlib.h>

#include <QApplication>

#include <gtest/gtest.h>

#include "print_qt_support.h"

// The CUPS library keeps a few strings of each printer's PPD cache for the life of the program
// (seen through Qt's CUPS plugin); those are the library's, not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:_ppdCacheCreateWithPPD\n"; }

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  kivra::test::PrivateCups::choose_server();
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  kivra::test::PrivateCups::stop_shared();
  return result;
}
