#include "LinkHealthText.h"

#include <QCoreApplication>
#include <QString>


std::string AgeText(std::uint32_t aMs) {
  const std::uint32_t s = aMs / 1000;
  QString text;
  if (aMs < 10000)
    text = QCoreApplication::translate("TLinkHealth", "%1.%2 s").arg(s).arg(aMs % 1000 / 100);
  else if (s < 60)
    text = QCoreApplication::translate("TLinkHealth", "%1 s").arg(s);
  else if (s < 3600)
    text = QCoreApplication::translate("TLinkHealth", "%1 min %2 s").arg(s / 60).arg(s % 60);
  else
    text = QCoreApplication::translate("TLinkHealth", "%1 h %2 min").arg(s / 3600).arg(s % 3600 / 60);
  return text.toStdString();
}

std::string LinkHealthText(const TncLinkHealthInfo& aInfo, bool aWithState) {
  const QString dot = QStringLiteral(" \u00B7 ");
  QString out;
  if (aWithState)
    out = (aInfo.Connected ? QCoreApplication::translate("TLinkHealth", "Connected")
                           : QCoreApplication::translate("TLinkHealth", "Not connected")) +
          dot;
  if (aInfo.RoundTripMs)
    out += QCoreApplication::translate("TLinkHealth", "RTT %1 ms (%2 ago)")
               .arg(*aInfo.RoundTripMs)
               .arg(QString::fromStdString(AgeText(aInfo.RoundTripAgeMs.value_or(0))));
  else
    out += QCoreApplication::translate("TLinkHealth", "RTT -");
  out += dot + (aInfo.FrameAgeMs ? QCoreApplication::translate("TLinkHealth", "last frame %1 ago")
                                       .arg(QString::fromStdString(AgeText(*aInfo.FrameAgeMs)))
                                 : QCoreApplication::translate("TLinkHealth", "last frame -"));
  out += dot + QCoreApplication::translate("TLinkHealth", "reconnects %1").arg(aInfo.Reconnects);
  if (aInfo.Undecodable) out += dot + QCoreApplication::translate("TLinkHealth", "unreadable %1").arg(aInfo.Undecodable);
  return out.toStdString();
}
