#pragma once
#include <QStatusBar>

class QLabel;

// The status bar of a console window. Its first field is the connection state with the cashier's
// texts and colours: "OnLine" in green, "Not connected!" in red. Further fields (figures about the
// link, for example) go to its right with AddField, in the order they are added.
class TConnectionStatusBar : public QStatusBar {
 public:
  explicit TConnectionStatusBar(QWidget* aParent = nullptr);

  void SetOnline(bool aOnline);
  bool Online() const { return FOnline; }

  // Adds a permanent field right of the ones added before; the bar owns it.
  void AddField(QWidget* aField);

  QLabel* lblConnection;

 private:
  bool FOnline = true;
};
