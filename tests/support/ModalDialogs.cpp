#include "ModalDialogs.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>

void OnModalDialog(std::function<void(QDialog*)> aAct) {
  auto* timer = new QTimer;
  timer->setInterval(1);
  QObject::connect(timer, &QTimer::timeout, [timer, aAct] {
    if (auto* dialog = dynamic_cast<QDialog*>(QApplication::activeModalWidget())) {
      timer->stop();
      timer->deleteLater();
      aAct(dialog);
    }
  });
  timer->start();
}
