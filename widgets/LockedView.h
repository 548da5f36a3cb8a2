#pragma once
#include <QPointer>
#include <QString>

class QWidget;

// The locked state of a view while the UI thread blocks on a request: a darkened snapshot of the
// view with a centred text, painted at once on construction and removed by the destructor, so it
// goes away in every path (also when the request throws).
//   TLockedView lock(cxGrid, "Sending request...");
class TLockedView {
 public:
  TLockedView(QWidget* aWidget, const QString& aText);
  ~TLockedView();
  TLockedView(const TLockedView&) = delete;
  TLockedView& operator=(const TLockedView&) = delete;

  // The overlay widget (object name "LockedView"); null after the view went away.
  QWidget* Overlay() const { return FOverlay; }

 private:
  QPointer<QWidget> FOverlay;
};
