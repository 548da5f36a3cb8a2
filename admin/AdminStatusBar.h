#pragma once
#include <QStatusBar>

class TLinkHealthLabel;
class TncClientSource;

// The manager console's status bar: the command link's state and health at its right end.
class TAdminStatusBar : public QStatusBar {
 public:
  explicit TAdminStatusBar(QWidget* aParent = nullptr);
  // The link whose health is shown; nullptr shows none.
  void SetClient(TncClientSource* aClient);
  TLinkHealthLabel* LinkHealth() const { return FLinkHealth; }

 private:
  TLinkHealthLabel* FLinkHealth;
};
