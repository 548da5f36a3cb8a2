#include "LinkHealthLabel.h"

#include <QTimer>

#include "LinkHealthText.h"
#include "ncSources.h"

TLinkHealthLabel::TLinkHealthLabel(bool aWithState, QWidget* aParent)
    : QLabel(aParent), FWithState(aWithState), FTimer(new QTimer(this)) {
  setObjectName(QStringLiteral("lblLinkHealth"));
  setTextFormat(Qt::PlainText);
  FTimer->setInterval(cRefreshMs);
  connect(FTimer, &QTimer::timeout, this, [this] { Refresh(); });
}

void TLinkHealthLabel::SetClient(TncClientSource* aClient) {
  if (!aClient) {
    SetSource(nullptr);
    return;
  }
  SetSource([aClient] { return aClient->HealthInfo(); });
}

void TLinkHealthLabel::SetSource(std::function<TncLinkHealthInfo()> aSource) {
  FSource = std::move(aSource);
  if (FSource)
    FTimer->start();
  else
    FTimer->stop();
  Refresh();
}

void TLinkHealthLabel::Refresh() {
  setText(FSource ? QString::fromStdString(LinkHealthText(FSource(), FWithState)) : QString());
}
