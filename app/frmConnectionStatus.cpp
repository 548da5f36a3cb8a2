/*
 * A small, borderless window centred on the primary screen that stays on top and shows one bold
 * status line during start-up. SetStatus replaces the text and calls ProcessMessages, so the new
 * text can be painted while the caller keeps the UI thread busy with blocking requests; Status
 * reads the text back.
 */
#include "frmConnectionStatus.h"

#include <QCoreApplication>

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

#include "Platform.h"

TfrmConnectionStatus::TfrmConnectionStatus(QWidget* aParent)
    : QWidget(aParent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName("frmConnectionStatus");
  setFixedSize(400, 60);
  lblStatus = new QLabel(QCoreApplication::translate("TfrmConnectionStatus", "Connecting..."), this);
  lblStatus->setObjectName("lblStatus");
  lblStatus->setAlignment(Qt::AlignCenter);
  QFont font(QStringLiteral("Tahoma"));
  font.setPixelSize(19);
  font.setBold(true);
  lblStatus->setFont(font);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(lblStatus);
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->geometry().center() - QPoint(width() / 2, height() / 2));
}

void TfrmConnectionStatus::SetStatus(const QString& aStatusText) {
  lblStatus->setText(aStatusText);
  ProcessMessages();
}

QString TfrmConnectionStatus::Status() const { return lblStatus->text(); }
