#include "ModalDialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <chrono>

namespace {
constexpr auto cDialogWait = std::chrono::seconds(30);
}

void OnModalDialog(std::function<void(QDialog*)> aAct) {
  // The poller belongs to the test that set it up: should its dialog never come, it must not act,
  // with that test's references long gone, on a dialog of a later test in the same process.
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const auto deadline = std::chrono::steady_clock::now() + cDialogWait;
  auto* timer = new QTimer(qApp);
  timer->setInterval(1);
  QObject::connect(timer, &QTimer::timeout, [timer, aAct, test, deadline] {
    const bool stale = ::testing::UnitTest::GetInstance()->current_test_info() != test;
    if (stale || std::chrono::steady_clock::now() > deadline) {
      timer->stop();
      timer->deleteLater();
      if (!stale) ADD_FAILURE() << "no modal dialog came within " << cDialogWait.count() << " s";
      return;
    }
    if (auto* dialog = dynamic_cast<QDialog*>(QApplication::activeModalWidget())) {
      timer->stop();
      timer->deleteLater();
      aAct(dialog);
    }
  });
  timer->start();
}
