// The launcher's window: the message as given, and on a first start the settings file the user
// chooses, or nothing when the user goes back.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QTemporaryDir>

#include "LauncherMessage.h"
#include "ModalDialogs.h"
#include "Screenshots.h"

namespace {
enum class TAnswer { Close, Choose, ChooseThenCancel };

// What the launcher says: on a first start, as it does; else any error.
QString Message(bool aOffer) {
  return aOffer ? QStringLiteral(
                      "The first start needs the settings file of your installation (a .bin file your administrator "
                      "gives you).")
                : QStringLiteral("cannot read the settings file /tmp/x.bin");
}

// Shows the window, answers it as aAnswer says (choosing aFile in the file dialog); what the window
// said and which buttons it had go to aText and aButtons.
QString Answer(bool aOffer, TAnswer aAnswer, const QString& aFile, QString* aText, QStringList* aButtons) {
  OnModalDialog([=](QDialog* aDialog) {
    auto* box = qobject_cast<QMessageBox*>(aDialog);
    ASSERT_NE(box, nullptr);
    *aText = box->text();
    if (aOffer) SaveScreenshot(box, "launcher-first-start.png");
    QAbstractButton *choose = nullptr, *other = nullptr;
    for (auto* b : box->buttons()) {
      aButtons->append(b->text());
      if (b->text().startsWith("Choose"))
        choose = b;
      else
        other = b;
    }
    if (aAnswer == TAnswer::Close || !choose) {
      other->click();
      return;
    }
    choose->click();
    OnModalDialog([=](QDialog* aNext) {
      auto* files = qobject_cast<QFileDialog*>(aNext);
      ASSERT_NE(files, nullptr);
      if (aAnswer == TAnswer::ChooseThenCancel) {
        files->reject();
        return;
      }
      files->selectFile(aFile);
      QMetaObject::invokeMethod(files, "accept");
    });
  });
  return ShowLauncherMessage(Message(aOffer), aOffer);
}
}  // namespace

TEST(LauncherMessage, SaysItsTextAndOnAFirstStartGivesTheSettingsFileChosen) {
  QTemporaryDir dir;
  const QString file = dir.path() + "/Settings.bin";
  {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("settings");
  }
  struct {
    bool Offer;
    TAnswer Answer;
    QString Chosen;
    int Buttons;
  } cases[] = {
      {false, TAnswer::Close, "", 1},
      {true, TAnswer::Close, "", 2},
      {true, TAnswer::ChooseThenCancel, "", 2},
      {true, TAnswer::Choose, file, 2},
  };
  for (const auto& c : cases) {
    QString text;
    QStringList buttons;
    EXPECT_EQ(Answer(c.Offer, c.Answer, file, &text, &buttons), c.Chosen) << static_cast<int>(c.Answer);
    EXPECT_EQ(text, Message(c.Offer));
    EXPECT_EQ(buttons.size(), c.Buttons) << buttons.join(", ").toStdString();
  }
}
