// The Qt printing tests' main: one QApplication on the offscreen platform. CUPS clients (Qt
// Print Support among them) pick their server once, so every test of this program talks to
// the private scheduler that the CUPS tests start on a socket of their own; none reaches the
// machine's printing.
#include <stdlib.h>

#include <QApplication>

#include <gtest/gtest.h>

#include "print_qt_support.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  kivra::test::PrivateCups::choose_server();
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  kivra::test::PrivateCups::stop_shared();
  return result;
}
