/*
 * Checks the application's message-box layer: how error text is cleaned for display, and how
 * TMessageBoxRecorder captures boxes and supplies answers instead of showing them. It also checks
 * how RunGuarded turns escaping exceptions into error boxes, and how key, Shift and mouse state
 * are tracked and overridden for tests.
 */
#include "Platform.h"

#include <gtest/gtest.h>
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QWidget>

#include "Exception.h"

namespace {

TEST(ApplicationErrorBox, AddsAFullStopOnlyAfterCharactersAboveIt) {
  // As the cases show, a full stop follows a letter or a digit but not '.', '!', ')' or a trailing
  // blank, and empty text stays empty. A leading "<word> error: " is dropped only at the very
  // start, only when the word begins with E and a blank follows the colon.
  const struct {
    const char* Text;
    const char* Shown;
  } cases[] = {
      {"Cannot start executable", "Cannot start executable."},
      {"Done.", "Done."},
      {"App is already running!", "App is already running!"},
      {"Bad value (42)", "Bad value (42)"},
      {"Ends with a blank ", "Ends with a blank "},
      {"Count: 5", "Count: 5."},
      {"Ошибка", "Ошибка."},
      {"", ""},
      // The class of the error the wire puts in front is no reading for a person.
      {"ERefused error: The login \"player13\" is already taken.", "The login \"player13\" is already taken."},
      {"Exception error: Not signed in", "Not signed in."},
      {"EncEnc_cipher error: bad block", "bad block."},
      // Only in front, and only the wire's form.
      {"Cannot read x: ERefused error: y", "Cannot read x: ERefused error: y."},
      {"Refused error: taken", "Refused error: taken."},
      {"ERefused error:taken", "ERefused error:taken."},
  };
  for (const auto& c : cases) EXPECT_EQ(ApplicationErrorText(QString::fromUtf8(c.Text)), QString::fromUtf8(c.Shown));
}

TEST(MessageBoxRecorder, RecordsEachKindOfBoxAndAnswersIt) {
  TMessageBoxRecorder recorder;
  ShowMessage("Plain");
  // A queued answer serves the next box only. The following Yes/No box has nothing queued and
  // returns idYes.
  recorder.QueueAnswer(idNo);
  EXPECT_EQ(MessageBox("Delete?", "Confirm", miQuestion, mbYesNo), idNo);
  EXPECT_EQ(MessageBox("Again?", "Confirm", miQuestion, mbYesNo), idYes);
  ShowApplicationError("Broken");
  // The four boxes are the plain message, both questions and the application error, which gains
  // its full stop when it is recorded.
  ASSERT_EQ(recorder.Count(), 4u);
  EXPECT_EQ(recorder.Boxes()[0].Kind, bkPlain);
  EXPECT_EQ(recorder.Boxes()[0].Caption, ApplicationTitle());
  EXPECT_EQ(recorder.Boxes()[0].Icon, miNone);
  EXPECT_EQ(recorder.Boxes()[1].Caption, "Confirm");
  EXPECT_EQ(recorder.Boxes()[1].Icon, miQuestion);
  EXPECT_EQ(recorder.Last().Kind, bkApplicationError);
  EXPECT_EQ(recorder.Last().Text, "Broken.");
  EXPECT_EQ(recorder.Last().Icon, miError);
}

TEST(MessageBoxRecorder, InnermostRecorderTakesTheBoxes) {
  TMessageBoxRecorder outer;
  {
    TMessageBoxRecorder inner;
    // OnBox answers in place of the queue. Recorders nest, and the outer one takes boxes again
    // once the inner one is destroyed.
    inner.OnBox = [](const TRecordedBox&) { return int(idCancel); };
    EXPECT_EQ(MessageBox("x", "y", miWarning, mbOKCancel), idCancel);
    EXPECT_EQ(inner.Count(), 1u);
  }
  ShowMessage("z");
  EXPECT_EQ(outer.Count(), 1u);
  EXPECT_EQ(outer.Last().Text, "z");
}

TEST(RunGuarded, ShowsErrorsDiscardsTheSilentAbortAndLetsNothingEscape) {
  TMessageBoxRecorder recorder;
  bool ran = false;
  RunGuarded([&] { ran = true; });
  EXPECT_TRUE(ran);
  EXPECT_EQ(recorder.Count(), 0u);
  // EAbort is swallowed without a box. An Exception, a std::runtime_error and even a thrown int
  // each produce one, three in all.
  EXPECT_NO_THROW(RunGuarded([] { throw EAbort(); }));
  EXPECT_EQ(recorder.Count(), 0u);
  EXPECT_NO_THROW(RunGuarded([] { throw Exception("Command Execution Timeout"); }));
  EXPECT_NO_THROW(RunGuarded([] { throw std::runtime_error("plain error!"); }));
  EXPECT_NO_THROW(RunGuarded([] { throw 42; }));
  ASSERT_EQ(recorder.Count(), 3u);
  EXPECT_EQ(recorder.Boxes()[0].Text, "Command Execution Timeout.");
  EXPECT_EQ(recorder.Boxes()[0].Kind, bkApplicationError);
  EXPECT_EQ(recorder.Boxes()[1].Text, "plain error!");
}

TEST(KeyState, FollowsKeyEventsAndHonoursTestOverrides) {
  QWidget target;
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  // Sending a key event straight to any widget is enough for IsKeyDown to see it.
  QCoreApplication::sendEvent(&target, &press);
  EXPECT_TRUE(IsKeyDown(Qt::Key_Escape));
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(&target, &release);
  EXPECT_FALSE(IsKeyDown(Qt::Key_Escape));

  // Esc taken by a window's Cancel shortcut never arrives as a key press, yet it is down.
  QWidget window;
  QAction cancel(&window);
  cancel.setShortcut(QKeySequence(Qt::Key_Escape));
  window.addAction(&cancel);
  int cancelled = 0;
  QObject::connect(&cancel, &QAction::triggered, [&] { ++cancelled; });
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  QTest::keyPress(&window, Qt::Key_Escape);
  EXPECT_EQ(cancelled, 1);
  EXPECT_TRUE(IsKeyDown(Qt::Key_Escape));
  QTest::keyRelease(&window, Qt::Key_Escape);
  EXPECT_FALSE(IsKeyDown(Qt::Key_Escape));

  // The overrides replace the tracked state outright, and an empty function restores it. After
  // clearing, Esc reads as up again.
  SetKeyDownOverride([](int aKey) { return aKey == Qt::Key_Escape; });
  SetShiftHeldOverride([] { return true; });
  SetMousePosOverride([] { return QPoint(12, 34); });
  EXPECT_TRUE(IsKeyDown(Qt::Key_Escape));
  EXPECT_FALSE(IsKeyDown(Qt::Key_Enter));
  EXPECT_TRUE(IsShiftHeld());
  EXPECT_EQ(MousePos(), QPoint(12, 34));
  SetKeyDownOverride({});
  SetShiftHeldOverride({});
  SetMousePosOverride({});
  EXPECT_FALSE(IsKeyDown(Qt::Key_Escape));
  EXPECT_FALSE(IsShiftHeld());
}

}  // namespace
