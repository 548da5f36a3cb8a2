#pragma once
#include <QWidget>

class QLabel;

// The borderless progress window of start-up: "Connecting...", then "Checking updates...".
class TfrmConnectionStatus : public QWidget {
 public:
  explicit TfrmConnectionStatus(QWidget* aParent = nullptr);
  // Sets the text and lets pending window events run once, so the text is painted although the
  // caller goes on blocking the UI thread.
  void SetStatus(const QString& aStatusText);
  QString Status() const;

  QLabel* lblStatus;
};
