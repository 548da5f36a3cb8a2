/*
 * Routes the consoles' desktop interaction through one place: message boxes, the application error
 * box, the guarded runner for slots, and key, Shift and mouse state. Every box goes through
 * ShowBox, which hands it to the innermost TMessageBoxRecorder when one exists and otherwise
 * builds a modal QMessageBox, mapping the pressed Qt button back to a TMsgResult. Recorders form a
 * stack through gRecorder and each one's FPrevious, so they must end in reverse order of
 * construction. Key state comes from an application-wide event filter installed as the application
 * object is constructed, and each state query first consults a test override when one is set.
 */
#include "Platform.h"

#include <QApplication>
#include <QCursor>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSet>
#include <exception>

#include "Exception.h"

// Falls back to the application name when Qt cannot report the executable's path; completeBaseName
// drops only the last suffix, so "shop.console.bin" gives "shop.console".
QString ApplicationTitle() {
  const QString path = QCoreApplication::applicationFilePath();
  if (path.isEmpty()) return QCoreApplication::applicationName();
  return QFileInfo(path).completeBaseName();
}

// ---- message boxes ----

namespace {

// Innermost live recorder, or null while boxes are shown for real.
TMessageBoxRecorder* gRecorder = nullptr;

}  // namespace

// miNone and any value outside the enum both end at NoIcon.
QMessageBox::Icon QtMessageBoxIcon(TMsgIcon aIcon) {
  switch (aIcon) {
    case miInformation:
      return QMessageBox::Information;
    case miWarning:
      return QMessageBox::Warning;
    case miError:
      return QMessageBox::Critical;
    case miQuestion:
      return QMessageBox::Question;
    case miNone:
      break;
  }
  return QMessageBox::NoIcon;
}

namespace {

// A recorder, when present, answers without any window. Otherwise one table pairs each Qt button
// with its result, and that same list drives adding the buttons, choosing the default and
// translating the value exec returns.
int ShowBox(const TRecordedBox& aBox, QWidget* aOwner) {
  if (TMessageBoxRecorder* recorder = TMessageBoxRecorder::Current()) return recorder->Record(aBox);
  QMessageBox box(QtMessageBoxIcon(aBox.Icon), aBox.Caption, aBox.Text, QMessageBox::NoButton, aOwner);
  struct TButton {
    QMessageBox::StandardButton Qt;
    int Result;
  };
  std::vector<TButton> buttons;
  switch (aBox.Buttons) {
    case mbOK:
      buttons = {{QMessageBox::Ok, idOk}};
      break;
    case mbOKCancel:
      buttons = {{QMessageBox::Ok, idOk}, {QMessageBox::Cancel, idCancel}};
      break;
    case mbYesNo:
      buttons = {{QMessageBox::Yes, idYes}, {QMessageBox::No, idNo}};
      break;
    case mbYesNoCancel:
      buttons = {{QMessageBox::Yes, idYes}, {QMessageBox::No, idNo}, {QMessageBox::Cancel, idCancel}};
      break;
    case mbRetryCancel:
      buttons = {{QMessageBox::Retry, idRetry}, {QMessageBox::Cancel, idCancel}};
      break;
  }
  for (const TButton& b : buttons) box.addButton(b.Qt);
  // The first button is the default unless aBox.Default names one of the listed results; 0 or a
  // result not in the set leaves the first. Example: mbYesNo with Default idNo adds Yes and No and
  // makes No the default.
  box.setDefaultButton(buttons.front().Qt);
  for (const TButton& b : buttons)
    if (b.Result == aBox.Default) box.setDefaultButton(b.Qt);
  // exec returns the StandardButton code of the pressed button, which the loop below matches
  // against the table.
  const int chosen = box.exec();
  for (const TButton& b : buttons)
    if (chosen == b.Qt) return b.Result;
  // Closed through the frame: the desktop answers Cancel when there is one, else the only button.
  for (const TButton& b : buttons)
    if (b.Result == idCancel) return idCancel;
  // Reached only when there is no Cancel button: a lone OK answers idOk, while a Yes/No box closed
  // through the frame answers idCancel.
  return buttons.size() == 1 ? buttons.front().Result : idCancel;
}

// The recorder's answer when neither OnBox nor a queued answer decides.
int FirstButton(TMsgButtons aButtons) {
  switch (aButtons) {
    case mbYesNo:
    case mbYesNoCancel:
      return idYes;
    case mbRetryCancel:
      return idRetry;
    default:
      return idOk;
  }
}

}  // namespace

// Pushes this recorder and keeps the one before in FPrevious, which the destructor puts back.
TMessageBoxRecorder::TMessageBoxRecorder() : FPrevious(gRecorder) { gRecorder = this; }

TMessageBoxRecorder::~TMessageBoxRecorder() { gRecorder = FPrevious; }

TMessageBoxRecorder* TMessageBoxRecorder::Current() { return gRecorder; }

// The box is stored before it is answered, so OnBox already sees it in Boxes(). While OnBox is
// set, queued answers are left untouched; otherwise they are used front first.
int TMessageBoxRecorder::Record(const TRecordedBox& aBox) {
  FBoxes.push_back(aBox);
  if (OnBox) return OnBox(aBox);
  if (!FAnswers.empty()) {
    const int answer = FAnswers.front();
    FAnswers.erase(FAnswers.begin());
    return answer;
  }
  return FirstButton(aBox.Buttons);
}

void ShowMessage(const QString& aText) {
  ShowBox({bkPlain, aText, ApplicationTitle(), miNone, mbOK}, QApplication::activeWindow());
}

int MessageBox(const QString& aText, const QString& aCaption, TMsgIcon aIcon, TMsgButtons aButtons, QWidget* aOwner,
               int aDefault) {
  return ShowBox({bkMessage, aText, aCaption, aIcon, aButtons, aDefault}, aOwner);
}

namespace {

// The console's own fixed error texts: shown in the language installed.
[[maybe_unused]] const char* const cOwnErrorTexts[] = {
    QT_TRANSLATE_NOOP("TErrorTexts", "Unknown error"),
    QT_TRANSLATE_NOOP("TErrorTexts", "Command Execution Timeout"),
    QT_TRANSLATE_NOOP("TErrorTexts", "Cannot start executable"),
    QT_TRANSLATE_NOOP("TErrorTexts", "No settings file"),
    QT_TRANSLATE_NOOP("TErrorTexts", "The console has no command link"),
    QT_TRANSLATE_NOOP("TErrorTexts", "Connection timed out"),
    QT_TRANSLATE_NOOP("TErrorTexts", "Socket error"),
};

}  // namespace

// Removes one class prefix at the very start, then looks the rest up in the TErrorTexts context; a
// text without a translation comes back unchanged. Example: "ERefused error: Socket error" becomes
// "Socket error", then its installed translation.
QString ErrorMessageText(const QString& aText) {
  // "ERefused error: ", "Exception error: ": the class of the error the wire names in front.
  static const QRegularExpression cClassPrefix(QStringLiteral("^E[A-Za-z0-9_]* error: "));
  QString text = aText;
  text.remove(cClassPrefix);
  return QCoreApplication::translate("TErrorTexts", text.toUtf8().constData());
}

QString ApplicationErrorText(const QString& aText) {
  const QString text = ErrorMessageText(aText);
  // Any last character up to '.' in code (space, '!', ')', ',', '-', '.') counts as an ending:
  // "Done" becomes "Done." but "Done!" stays, and an empty text stays empty.
  if (text.isEmpty() || text.back().unicode() <= u'.') return text;
  return text + '.';
}

void ShowApplicationError(const QString& aText) {
  ShowBox({bkApplicationError, ApplicationErrorText(aText), ApplicationTitle(), miError, mbOK},
          QApplication::activeWindow());
}

// EAbort is caught first so it is never reported, even if it is also a std::exception. Showing the
// box is wrapped again so a failure while building or showing it cannot reach Qt's event dispatch.
void RunGuarded(const std::function<void()>& aJob) {
  try {
    aJob();
  } catch (const EAbort&) {
    // The silent abort: the operation simply ends.
  } catch (const std::exception& e) {
    try {
      ShowApplicationError(QString::fromUtf8(e.what()));
    } catch (...) {
    }
  } catch (...) {
    try {
      ShowApplicationError(QStringLiteral("Unknown error"));  // translated as an error text
    } catch (...) {
    }
  }
}

// ---- key state and mouse ----

namespace {

// An empty function means the real state is used.
std::function<bool(int)> gKeyDownOverride;
std::function<bool()> gShiftHeldOverride;
std::function<QPoint()> gMousePosOverride;

// Follows key presses and releases anywhere in the application, as the desktop's key state would.
// A press that a shortcut takes (Esc on a Cancel action) never arrives as a key press: the
// shortcut override sent ahead of it is the only sign of it, so that counts as the press too.
class TKeyStateTracker : public QObject {
 public:
  // Qt key codes held now; deactivation clears them all because releases made outside the
  // application never arrive.
  QSet<int> Down;

 protected:
  // Only observes: the base filter returns false, so every event still reaches its target.
  // Auto-repeat releases are ignored so a held key does not drop out of the set between repeats.
  bool eventFilter(QObject* aWatched, QEvent* aEvent) override {
    if (aEvent->type() == QEvent::KeyPress || aEvent->type() == QEvent::ShortcutOverride) {
      Down.insert(static_cast<QKeyEvent*>(aEvent)->key());
    } else if (aEvent->type() == QEvent::KeyRelease) {
      auto* key = static_cast<QKeyEvent*>(aEvent);
      if (!key->isAutoRepeat()) Down.remove(key->key());
    } else if (aEvent->type() == QEvent::ApplicationDeactivate) {
      Down.clear();
    }
    return QObject::eventFilter(aWatched, aEvent);
  }
};

// Returns null until an application object exists. The tracker is parented to the application and
// deleted with it; the destroyed connection clears the static so a later application gets a new
// one.
TKeyStateTracker* KeyTracker() {
  static TKeyStateTracker* tracker = nullptr;
  if (!tracker && QCoreApplication::instance()) {
    tracker = new TKeyStateTracker;
    tracker->setParent(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(tracker);
    QObject::connect(QCoreApplication::instance(), &QObject::destroyed, [] { tracker = nullptr; });
  }
  return tracker;
}

// Installs the tracker as soon as the application object exists, so no press is missed.
struct TTrackerInstaller {
  TTrackerInstaller() {
    // qAddPreRoutine runs when the QCoreApplication is constructed, so tracking starts before any
    // key event rather than at the first IsKeyDown call.
    qAddPreRoutine([] { KeyTracker(); });
  }
} gTrackerInstaller;

}  // namespace

bool IsKeyDown(int aQtKey) {
  if (gKeyDownOverride) return gKeyDownOverride(aQtKey);
  TKeyStateTracker* tracker = KeyTracker();
  return tracker && tracker->Down.contains(aQtKey);
}

bool IsShiftHeld() {
  if (gShiftHeldOverride) return gShiftHeldOverride();
  // Asks the platform for the modifiers at this moment instead of the tracked set, so Shift held
  // before the application gained focus still counts.
  return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier);
}

QPoint MousePos() {
  if (gMousePosOverride) return gMousePosOverride();
  return QCursor::pos();
}

// The swap leaves the previous override in aOverride, which is returned so a test can put it back.
std::function<bool(int)> SetKeyDownOverride(std::function<bool(int)> aOverride) {
  std::swap(gKeyDownOverride, aOverride);
  return aOverride;
}

std::function<bool()> SetShiftHeldOverride(std::function<bool()> aOverride) {
  std::swap(gShiftHeldOverride, aOverride);
  return aOverride;
}

std::function<QPoint()> SetMousePosOverride(std::function<QPoint()> aOverride) {
  std::swap(gMousePosOverride, aOverride);
  return aOverride;
}

// Runs the events already pending and returns without waiting for new ones.
void ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }
