#pragma once
// Waiting on a Qt UI thread: its events keep being served while the condition is checked.
#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <functional>

#include "TestWait.h"

// Serves the UI thread's events until aDone holds or aTimeout has passed; true when it held.
inline bool ServeEventsUntil(const std::function<bool()>& aDone,
                             std::chrono::milliseconds aTimeout = std::chrono::seconds(10)) {
  return WaitUntil(aDone, aTimeout, [] {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  });
}
