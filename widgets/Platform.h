#pragma once
#include <QMessageBox>
#include <QPoint>
#include <QString>
#include <functional>
#include <vector>

class QWidget;

// What the consoles take from the desktop: message boxes, the error box of the application,
// the wrapper every slot runs in, key state, mouse position and processing pending events.
// Tests observe and answer the boxes through TMessageBoxRecorder and override key state and
// mouse position, so no test ever blocks on a box.

enum TMsgIcon { miNone, miInformation, miWarning, miError, miQuestion };
enum TMsgButtons { mbOK, mbOKCancel, mbYesNo, mbYesNoCancel, mbRetryCancel };
// Answers of MessageBox (the desktop's usual button numbers).
enum TMsgResult { idOk = 1, idCancel = 2, idAbort = 3, idRetry = 4, idIgnore = 5, idYes = 6, idNo = 7 };

// The desktop's icon for a box's icon (the boxes shown and the pictures the tests take of them).
QMessageBox::Icon QtMessageBoxIcon(TMsgIcon aIcon);

// The executable's file name without its extension: the caption of plain and error boxes.
QString ApplicationTitle();

// Plain box: application title as caption, no icon, OK.
void ShowMessage(const QString& aText);
// Box with a fixed text, caption and icon, owned by aOwner (centred on it) when given. Enter
// answers with aDefault (a TMsgResult of one of the buttons; 0: the first button).
int MessageBox(const QString& aText, const QString& aCaption, TMsgIcon aIcon, TMsgButtons aButtons = mbOK,
               QWidget* aOwner = nullptr, int aDefault = 0);
// The application's error box: application title, the text with a full stop added unless its last
// character is '.' or of lower code ('!', ')', ...), error icon, OK.
void ShowApplicationError(const QString& aText);
// An error text as a person reads it: without the class of the error the wire puts in front
// ("ERefused error: The login ... is taken." shows "The login ... is taken."; the wire keeps its
// form), and a fixed text of the console's own in the language installed.
QString ErrorMessageText(const QString& aText);
// The text ShowApplicationError shows for aText (ErrorMessageText, then the full stop).
QString ApplicationErrorText(const QString& aText);

enum TBoxKind { bkPlain, bkMessage, bkApplicationError };
struct TRecordedBox {
  TBoxKind Kind;
  QString Text;
  QString Caption;
  TMsgIcon Icon;
  TMsgButtons Buttons;
  int Default = 0;  // the button Enter answers with (0: the first)
};

// While one exists, every box is recorded instead of shown and answered at once: by OnBox when
// set, else by the next queued answer, else with the first button (OK, Yes or Retry).
// Recorders nest; the innermost one records.
class TMessageBoxRecorder {
 public:
  TMessageBoxRecorder();
  ~TMessageBoxRecorder();
  TMessageBoxRecorder(const TMessageBoxRecorder&) = delete;
  TMessageBoxRecorder& operator=(const TMessageBoxRecorder&) = delete;

  const std::vector<TRecordedBox>& Boxes() const { return FBoxes; }
  size_t Count() const { return FBoxes.size(); }
  const TRecordedBox& Last() const { return FBoxes.back(); }
  void Clear() { FBoxes.clear(); }
  // Answers for the next boxes, in order.
  void QueueAnswer(int aResult) { FAnswers.push_back(aResult); }
  // Called for each box (after it is recorded); its result is the box's answer.
  std::function<int(const TRecordedBox&)> OnBox;

  // Used by the box functions.
  int Record(const TRecordedBox& aBox);
  static TMessageBoxRecorder* Current();

 private:
  std::vector<TRecordedBox> FBoxes;
  std::vector<int> FAnswers;
  TMessageBoxRecorder* FPrevious;
};

// Runs a slot, timer or action: an error shows the application's error box, the silent abort
// (EAbort) is discarded; nothing escapes into Qt's event dispatch.
void RunGuarded(const std::function<void()>& aJob);

// Key state as the desktop reports it now (tracked from the key events the application receives).
bool IsKeyDown(int aQtKey);
bool IsShiftHeld();
QPoint MousePos();
// Test overrides; an empty function restores the real state. Each returns the previous one.
std::function<bool(int)> SetKeyDownOverride(std::function<bool(int)> aOverride);
std::function<bool()> SetShiftHeldOverride(std::function<bool()> aOverride);
std::function<QPoint()> SetMousePosOverride(std::function<QPoint()> aOverride);

// Lets every pending window event run once (painting a new status text while the caller blocks).
void ProcessMessages();
