#pragma once
#include <QLabel>
#include <functional>

#include "ncLinkHealth.h"

class QTimer;
class TncClientSource;

// A label that shows the command link's health (LinkHealthText) and refreshes it every second,
// so a quiet line shows its ages growing.
class TLinkHealthLabel : public QLabel {
 public:
  static constexpr int cRefreshMs = 1000;

  explicit TLinkHealthLabel(bool aWithState, QWidget* aParent = nullptr);
  // Reads aClient's health; nullptr shows nothing.
  void SetClient(TncClientSource* aClient);
  // Reads the health from aSource instead (tests).
  void SetSource(std::function<TncLinkHealthInfo()> aSource);
  void Refresh();

 private:
  bool FWithState;
  std::function<TncLinkHealthInfo()> FSource;
  QTimer* FTimer;
};
