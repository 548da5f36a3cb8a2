#include "LockedView.h"

#include <QPainter>
#include <QPixmap>
#include <QWidget>

namespace {

// Covers the locked widget with the darkened snapshot taken when the lock began.
class TLockedOverlay : public QWidget {
 public:
  TLockedOverlay(QWidget* aParent, const QPixmap& aSnapshot, const QString& aText)
      : QWidget(aParent), FSnapshot(aSnapshot), FText(aText) {
    setObjectName(QStringLiteral("LockedView"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setGeometry(aParent->rect());
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.drawPixmap(rect(), FSnapshot);
    painter.fillRect(rect(), QColor(0, 0, 0, 110));
    QFont font = painter.font();
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, FText);
  }

 private:
  QPixmap FSnapshot;
  QString FText;
};

}  // namespace

TLockedView::TLockedView(QWidget* aWidget, const QString& aText) {
  if (!aWidget) return;
  const QPixmap snapshot = aWidget->grab();
  FOverlay = new TLockedOverlay(aWidget, snapshot, aText);
  FOverlay->show();
  FOverlay->raise();
  // The UI thread is about to block on the request: paint now, not at the next event loop pass.
  if (aWidget->isVisible()) FOverlay->repaint();
}

TLockedView::~TLockedView() { delete FOverlay.data(); }
