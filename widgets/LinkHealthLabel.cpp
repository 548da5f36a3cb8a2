/*
 * Shows the command link's health as plain text and redraws it every second. SetClient or
 * SetSource installs a function that reads a TncLinkHealthInfo, and Refresh formats it through
 * LinkHealthText. The timer runs only while a source is set.
 */
#include "LinkHealthLabel.h"

#include <QCoreApplication>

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
  // The lambda keeps the raw pointer, so aClient must stay alive until the label gets another
  // client or nullptr.
  SetSource([aClient] { return aClient->HealthInfo(); });
}

void TLinkHealthLabel::SetSource(std::function<TncLinkHealthInfo()> aSource) {
  FSource = std::move(aSource);
  if (FSource)
    FTimer->start();
  else
    FTimer->stop();
  // Refreshes at once rather than waiting a full interval; with no source, this clears the text.
  Refresh();
}

namespace {

// QT_TRANSLATE_NOOP only marks the texts for the catalogue. This call, in the same "TLinkHealth"
// context, does the lookup.
std::string Tr(const char* aText) { return QCoreApplication::translate("TLinkHealth", aText).toStdString(); }

// The line's words in the language installed.
TLinkHealthWords Words() {
  // Built again on every refresh, so a language installed later shows at the next tick.
  TLinkHealthWords words;
  words.Connected = Tr(QT_TRANSLATE_NOOP("TLinkHealth", "Connected"));
  words.NotConnected = Tr(QT_TRANSLATE_NOOP("TLinkHealth", "Not connected"));
  words.RoundTrip = Tr(QT_TRANSLATE_NOOP("TLinkHealth", "RTT %1 ms (%2 ago)"));
  words.NoRoundTrip = Tr(QT_TRANSLATE_NOOP("TLinkHealth", "RTT -"));
  words.LastFrame = Tr(QT_TRANSLATE_NOOP("TLinkHealth", "last frame %1 ago"));
  words.NoLastFrame = Tr(QT_TRANSLATE_NOOP("TLinkHealth", "last frame -"));
  words.Reconnects = Tr(QT_TRANSLATE_NOOP("TLinkHealth", "reconnects %1"));
  words.Unreadable = Tr(QT_TRANSLATE_NOOP("TLinkHealth", "unreadable %1"));
  words.Tenths = Tr(QT_TRANSLATE_NOOP("TLinkHealth", "%1.%2 s"));
  words.Seconds = Tr(QT_TRANSLATE_NOOP("TLinkHealth", "%1 s"));
  words.Minutes = Tr(QT_TRANSLATE_NOOP("TLinkHealth", "%1 min %2 s"));
  words.Hours = Tr(QT_TRANSLATE_NOOP("TLinkHealth", "%1 h %2 min"));
  return words;
}

}  // namespace

void TLinkHealthLabel::Refresh() {
  // With no source the label is empty.
  setText(FSource ? QString::fromStdString(LinkHealthText(FSource(), FWithState, Words())) : QString());
}
