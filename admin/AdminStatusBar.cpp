/*
 * Builds the status bar with a permanent link-health label and hands the watched link on to that
 * label.
 */
#include "AdminStatusBar.h"

#include "LinkHealthLabel.h"

TAdminStatusBar::TAdminStatusBar(QWidget* aParent)
    : QStatusBar(aParent), FLinkHealth(new TLinkHealthLabel(true, this)) {
  setObjectName(QStringLiteral("StatusBar"));
  addPermanentWidget(FLinkHealth);
}

void TAdminStatusBar::SetClient(TncClientSource* aClient) { FLinkHealth->SetClient(aClient); }
