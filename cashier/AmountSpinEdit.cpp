#include "AmountSpinEdit.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QToolTip>
#include <algorithm>

#include "AmountField.h"
#include "NumberFormat.h"

namespace {
constexpr int cMaxDigits = 9;

bool SpaceLike(QChar aChar) { return aChar == u' ' || aChar == QChar(0x00A0) || aChar == QChar(0x202F); }

// The digit-group separator the field shows; a blank one also takes the other blanks, which look
// the same (many locales group with a no-break space, a copied text may hold a plain one).
bool ShownSeparator(QChar aChar, QChar aSeparator) {
  return aChar == aSeparator || (SpaceLike(aSeparator) && SpaceLike(aChar));
}

// Sets a flag for as long as it lives.
struct TFlagScope {
  bool& Flag;
  explicit TFlagScope(bool& aFlag) : Flag(aFlag) { Flag = true; }
  ~TFlagScope() { Flag = false; }
};
}  // namespace

TAmountSpinEdit::TAmountSpinEdit(QWidget* aParent) : QAbstractSpinBox(aParent) {
  setObjectName(QStringLiteral("SpinEditVal"));
  setButtonSymbols(QAbstractSpinBox::UpDownArrows);
  setAccelerated(true);
  connect(lineEdit(), &QLineEdit::textChanged, this, [this](const QString& aText) { FAccepted = aText; });
  // The middle button pastes the selection of the desktop straight into the editor.
  lineEdit()->installEventFilter(this);
}

std::int64_t TAmountSpinEdit::Value() const { return EnteredAmount(text()); }

void TAmountSpinEdit::SetValue(std::int64_t aValue) { lineEdit()->setText(QString::number(aValue)); }

void TAmountSpinEdit::stepBy(int aSteps) { SetValue(std::clamp<std::int64_t>(Value() + aSteps, 0, MaxEnteredAmount)); }

QAbstractSpinBox::StepEnabled TAmountSpinEdit::stepEnabled() const {
  const std::int64_t value = Value();
  StepEnabled result = StepNone;
  if (value < MaxEnteredAmount) result |= StepUpEnabled;
  if (value > 0) result |= StepDownEnabled;
  return result;
}

QValidator::State TAmountSpinEdit::validate(QString& aInput, int&) const {
  const QChar separator = FormatSettings().ThousandSeparator;
  bool foreign = false;
  int significant = 0;
  for (QChar ch : aInput) {
    const char16_t c = ch.unicode();
    if (c >= u'0' && c <= u'9') {
      if (significant > 0 || c != u'0') ++significant;
    } else if (!ShownSeparator(ch, separator)) {
      foreign = true;
    }
  }
  if (!foreign && significant <= cMaxDigits) return QValidator::Acceptable;
  // More than one character arriving at once is a paste, whatever brought it.
  if (FPasting || aInput.size() > FAccepted.size() + 1) {
    const QString groups = SpaceLike(separator) ? QStringLiteral("spaces") : QStringLiteral("\"%1\"").arg(separator);
    RefusePaste(foreign ? QStringLiteral("Only digits can be pasted here (and %1 between digit groups): the amount "
                                         "is a whole number of credits.")
                              .arg(groups)
                        : QStringLiteral("The amount holds at most nine digits."));
  }
  return QValidator::Invalid;
}

void TAmountSpinEdit::RefusePaste(const QString& aHint) const {
  FPasteHint = aHint;
  QToolTip::showText(mapToGlobal(QPoint(0, height())), aHint, const_cast<TAmountSpinEdit*>(this));
}

void TAmountSpinEdit::keyPressEvent(QKeyEvent* aEvent) {
  if (aEvent->matches(QKeySequence::Paste)) {
    TFlagScope pasting(FPasting);
    QAbstractSpinBox::keyPressEvent(aEvent);
    return;
  }
  QAbstractSpinBox::keyPressEvent(aEvent);
}

void TAmountSpinEdit::contextMenuEvent(QContextMenuEvent* aEvent) {
  // The editor's own menu: of its entries only Paste brings new characters.
  TFlagScope pasting(FPasting);
  QAbstractSpinBox::contextMenuEvent(aEvent);
}

bool TAmountSpinEdit::eventFilter(QObject* aWatched, QEvent* aEvent) {
  if (aWatched == lineEdit() && aEvent->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(aEvent)->button() == Qt::MiddleButton) {
    TFlagScope pasting(FPasting);
    lineEdit()->event(aEvent);
    return true;
  }
  return QAbstractSpinBox::eventFilter(aWatched, aEvent);
}
