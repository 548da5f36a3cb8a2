// GoogleTest main for tests of Qt Core code: one QCoreApplication for the whole run, so the code
// under test has an event loop and a main thread but no platform plugin and no widgets.
#include <gtest/gtest.h>
#include <QCoreApplication>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
