// The consoles in one language: with the Russian or the English catalogue installed, every text a
// window or dialog shows (titles, labels, buttons, actions, menus, tabs, column captions, cells,
// tooltips) is in that language. The real windows (offscreen) against the real shop-server and its
// demo network; what the server names (shops, players, games) is shown as it comes.
// With SHOP_SCREENSHOT_DIR set (Xvfb, QT_QPA_PLATFORM=xcb) the windows are pictured for docs/.
#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QSet>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QTreeView>
#include <algorithm>

#include "CodePage.h"
#include "Commands.h"
#include "ConsoleLanguage.h"
#include "ConsoleLink.h"
#include "GameSessionsModel.h"
#include "GamesHistoryTab.h"
#include "JourneyStep.h"
#include "NoAuthorize.h"
#include "Platform.h"
#include "PlayerSessionsModel.h"
#include "QtMainThreadInvoker.h"
#include "Screenshots.h"
#include "Serializer.h"
#include "ServerProcess.h"
#include "ShiftsTab.h"
#include "frmAdministrator.h"
#include "frmCashier.h"
#include "frmCashierDeposit.h"
#include "frmCashierWithdraw.h"
#include "frmCloseShift.h"
#include "frmConnectionStatus.h"
#include "frmEditManager.h"
#include "frmEditPlayer.h"
#include "frmEditShop.h"
#include "frmUpdateDownload.h"
#include "ncSources.h"
#include "server/store/ServerStore.h"

namespace {

// Latin words a Russian window may show: abbreviations and key names that Russian texts write in
// Latin letters too.
const QSet<QString> cLatinInRussian = {"ID", "CSV", "PDF", "RTP", "SHA", "Base64", "Ctrl", "Shift", "B", "U"};

// Where joins the widget's class name, object name and the kind of text; Text is the text as
// shown.
struct TShown {
  QString Where;
  QString Text;
};

// Every text aRoot and the widgets in it show.
std::vector<TShown> ShownTexts(QWidget* aRoot) {
  std::vector<TShown> shown;
  // Blank and whitespace-only texts are skipped, so empty labels and tooltips are never reported.
  const auto add = [&](QObject* aObject, const char* aWhat, const QString& aText) {
    if (!aText.trimmed().isEmpty())
      shown.push_back({QString::fromLatin1(aObject->metaObject()->className()) + " " + aObject->objectName() + " " +
                           QString::fromLatin1(aWhat),
                       aText});
  };
  // findChildren is recursive, so widgets nested at any depth are included, hidden ones and those
  // on inactive tabs too. The root is prepended so its own title and tooltip are checked.
  QList<QWidget*> widgets = aRoot->findChildren<QWidget*>();
  widgets.prepend(aRoot);
  for (QWidget* w : widgets) {
    // Titles are read only from widgets that are windows; a child widget's window title is not
    // shown.
    if (w->isWindow()) add(w, "title", w->windowTitle());
    add(w, "tooltip", w->toolTip());
    if (auto* label = qobject_cast<QLabel*>(w)) add(w, "text", label->text());
    if (auto* button = qobject_cast<QAbstractButton*>(w)) add(w, "text", button->text());
    if (auto* edit = qobject_cast<QLineEdit*>(w)) add(w, "placeholder", edit->placeholderText());
    if (auto* group = qobject_cast<QGroupBox*>(w)) add(w, "title", group->title());
    if (auto* menu = qobject_cast<QMenu*>(w)) add(w, "title", menu->title());
    if (auto* tabs = qobject_cast<QTabWidget*>(w))
      for (int i = 0; i < tabs->count(); ++i) add(w, "tab", tabs->tabText(i));
    if (auto* combo = qobject_cast<QComboBox*>(w))
      for (int i = 0; i < combo->count(); ++i) add(w, "item", combo->itemText(i));
    // Header views are item views themselves and share the view's model, so they are skipped to
    // avoid reading the same model twice; column captions come from the model's horizontal header
    // data instead.
    if (auto* view = qobject_cast<QAbstractItemView*>(w); view && view->model() && !qobject_cast<QHeaderView*>(w)) {
      QAbstractItemModel* model = view->model();
      for (int c = 0; c < model->columnCount(); ++c) add(w, "column", model->headerData(c, Qt::Horizontal).toString());
      // The cells, the tree's levels included.
      std::vector<QModelIndex> parents{QModelIndex()};
      while (!parents.empty()) {
        const QModelIndex parent = parents.back();
        parents.pop_back();
        for (int r = 0; r < model->rowCount(parent); ++r)
          for (int c = 0; c < model->columnCount(parent); ++c) {
            const QModelIndex index = model->index(r, c, parent);
            // Only the display role is read, since that is the text the cell shows.
            add(w, "cell", index.data().toString());
            if (c == 0 && model->hasChildren(index)) parents.push_back(index);
          }
      }
    }
  }
  // Actions are not widgets, so they are gathered separately, with both their text and their
  // tooltip.
  for (QAction* action : aRoot->findChildren<QAction*>()) {
    add(action, "action", action->text());
    add(action, "action tooltip", action->toolTip());
  }
  return shown;
}

// What aShown says in another language than aLanguage once the server's names (aData) are taken out.
QStringList OtherLanguage(const std::vector<TShown>& aShown, const QString& aLanguage, QStringList aData) {
  // Longest names are taken out first, so a name containing a shorter one is removed whole: with
  // "Lucky Star" and "Star" both listed, removing "Star" first would leave "Lucky" to be reported.
  // Each name becomes a space so the words on either side don't join into one.
  std::sort(aData.begin(), aData.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
  static const QRegularExpression cLatin(QStringLiteral("[A-Za-z][A-Za-z0-9]*"));
  static const QRegularExpression cCyrillic(QStringLiteral("[\\x{0400}-\\x{04FF}]+"));
  QStringList found;
  for (const TShown& s : aShown) {
    QString text = s.Text;
    // Empty names are skipped.
    for (const QString& data : aData)
      if (!data.isEmpty()) text.replace(data, QStringLiteral(" "));
    // For Russian, every Latin word not on the allowed list is reported along with the word
    // itself. The match is case-sensitive, so "CSV" passes but "Csv" does not. For any other
    // language, a single Cyrillic letter is enough to report the text.
    if (aLanguage == "ru") {
      for (auto it = cLatin.globalMatch(text); it.hasNext();) {
        const QString word = it.next().captured();
        if (!cLatinInRussian.contains(word)) found << s.Where + ": \"" + s.Text + "\" (" + word + ")";
      }
    } else if (cCyrillic.match(text).hasMatch()) {
      found << s.Where + ": \"" + s.Text + "\"";
    }
  }
  return found;
}

// The language installed for one test, removed after it.
class TLanguage {
 public:
  // EXPECT rather than ASSERT lets the test go on if the catalogue fails to install. The
  // destructor installs the empty code.
  explicit TLanguage(const QString& aCode) { EXPECT_TRUE(InstallConsoleLanguage(aCode)); }
  ~TLanguage() { InstallConsoleLanguage(QString()); }
};

TAccount Account(const char* aLogin, const char* aPassword) {
  TAccount account;
  account.sLogin = aLogin;
  account.bPassword = PasswordDigest(aPassword);
  return account;
}

// The token is empty when the server refuses the sign-in; callers assert that it is not.
std::string SignIn(TncClientSource& aClient, const TAccount& aAccount) {
  return TSerializer::FromBytes<TConnectionSecurity>(aClient.ExecCommand(cmdLogin, TSerializer::ToBytes(aAccount)))
      .sSecurityToken;
}

// Runs once per language code. SetUp starts a fresh demo server with simulation for each test, and
// Boxes records the message boxes shown during the test.
class LanguageJourney : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override { Server.Start({"--demo", "--simulate"}); }
  // At least one text is required, so a window that shows nothing cannot pass.
  void Expect(QWidget* aWindow, const QStringList& aData) {
    const std::vector<TShown> shown = ShownTexts(aWindow);
    EXPECT_GT(shown.size(), 0u);
    const QStringList other = OtherLanguage(shown, Language(), aData);
    EXPECT_TRUE(other.isEmpty()) << other.join("\n").toStdString();
  }
  QString Language() const { return QString::fromLatin1(GetParam()); }
  // For example, "manager-main" in Russian gives language-manager-main-ru.png.
  QString Picture(const char* aName) const { return QStringLiteral("language-%1-%2.png").arg(aName, Language()); }

  TServerProcess Server;
  TMessageBoxRecorder Boxes;
};

TEST_P(LanguageJourney, TheManagerConsoleAndItsDialogsSpeakOneLanguage) {
  TLanguage language(Language());
  TQtMainThreadInvoker invoker;
  TncClientSource client;
  TNoAuthorize authorize;
  ConnectLikeTheConsole(client, Server.Port(), Utf8ToAnsi(TServerProcess::Key()), invoker, 20000);
  auto window = std::make_unique<TfrmAdministrator>(&authorize);
  QStringList data;
  {
    JOURNEY_STEP("the manager signs in and chooses the shop Lucky Star");
    const std::string token = SignIn(client, Account("manager", "manager1"));
    ASSERT_FALSE(token.empty());
    window->SetncClient(&client);
    window->SetSecurityToken(token);
    window->resize(1100, 640);
    window->show();
    TAccountTreeNode* shop = nullptr;
    // The callback returns true for every node, so all nodes are walked; every named node adds its
    // name to the server's names, and the shop Lucky Star is also kept.
    window->State().Tree.ForEachNode([&](TAccountTreeNode* aNode) {
      if (!aNode->Description) return true;
      data << QString::fromStdString(aNode->Description->Name);
      if (aNode->Description->NodeType == otShop && aNode->Description->Name == "Lucky Star") shop = aNode;
      return true;
    });
    ASSERT_NE(shop, nullptr);
    window->tvManagerAccounts->expandAll();
    window->tvManagerAccounts->setCurrentIndex(window->State().Tree.IndexOf(shop));
    // Player logins, game names and cashier names come from the server, so they are excluded from
    // the language check.
    for (const auto& [shopID, players] : window->State().PlayersStatus)
      for (const auto& p : players.Items)
        data << QString::fromStdString(p.AccountLogin) << QString::fromStdString(p.GameName);
    for (const auto& [shopID, cashiers] : window->State().ShopCashiers)
      for (const auto& c : cashiers.Items) data << QString::fromStdString(c.Name);
    ASSERT_GT(window->State().Players.RowCount(), 0);
  }
  {
    JOURNEY_STEP("every tab of the window");
    // Each tab is made current, and events are processed before moving on to the next.
    for (QWidget* tab :
         {window->tsMain, window->tsShifts, window->tsPlayers, window->tsGamesHistory, window->tsSettings}) {
      window->pcTabs->setCurrentWidget(tab);
      ProcessMessages();
    }
    // The shifts and games history are fetched, and the ID, player and game of each game session
    // are added to the server's names.
    window->ShiftsTab->btnGetInfo->click();
    window->GamesHistoryTab->btnGetInfo->click();
    const TGameSessionsModel* sessions = window->GamesHistoryTab->GameSessions();
    ASSERT_GT(sessions->rowCount(), 0);
    for (int row = 0; row < sessions->rowCount(); ++row)
      for (int column : {TGameSessionsModel::colID, TGameSessionsModel::colPlayer, TGameSessionsModel::colGame})
        data << sessions->index(row, column).data().toString();
    // One check covers every tab, since hidden widgets are collected too.
    Expect(window.get(), data);
    window->pcTabs->setCurrentWidget(window->tsMain);
    SaveScreenshot(window.get(), Picture("manager-main"));
    window->pcTabs->setCurrentWidget(window->tsPlayers);
    SaveScreenshot(window.get(), Picture("manager-players"));
  }
  {
    JOURNEY_STEP("the dialogs of adding a manager, a shop and a player, and of closing a shift");
    int walked = 0;
    // The runner is called in place of showing each dialog. It adds the combo items to the
    // server's names, checks the dialog, and returns false so nothing is added. The count of three
    // proves that each trigger reached a dialog.
    window->AccountActions().SetDialogRunner([&](QDialog& aDialog) {
      ++walked;
      for (QComboBox* combo : aDialog.findChildren<QComboBox*>())  // owners, packages, levels: the server's names
        for (int i = 0; i < combo->count(); ++i) data << combo->itemText(i);
      Expect(&aDialog, data);
      return false;
    });
    window->AL_AddPlayer->trigger();
    window->AL_AddShop->trigger();
    window->AL_AddManager->trigger();
    EXPECT_EQ(walked, 3);
    // The close-shift dialog is built directly and checked without being run.
    TfrmCloseShift closeShift(window.get());
    Expect(&closeShift, data);
  }
  {
    JOURNEY_STEP("the boxes the window showed");
    window->pcTabs->setCurrentWidget(window->tsPlayers);
    window->cxPlayers->setCurrentIndex(window->State().Players.index(0, 0));
    // The queued No refuses the deletion, so no player is removed; each box's caption and text are
    // then checked together.
    Boxes.QueueAnswer(idNo);
    window->AL_DeletePlayer->trigger();
    ASSERT_GT(Boxes.Count(), 0u);
    std::vector<TShown> boxes;
    for (const TRecordedBox& box : Boxes.Boxes()) boxes.push_back({"box", box.Caption + "\n" + box.Text});
    const QStringList other = OtherLanguage(boxes, Language(), data);
    EXPECT_TRUE(other.isEmpty()) << other.join("\n").toStdString();
  }
  window->SetncClient(nullptr);
  window->hide();
  invoker.Cancel();
  client.SetActive(false);
}

TEST_P(LanguageJourney, TheCashierConsoleItsDialogsAndTheStartUpWindowsSpeakOneLanguage) {
  TLanguage language(Language());
  TQtMainThreadInvoker invoker;
  TncClientSource client;
  TNoAuthorize authorize;
  ConnectLikeTheConsole(client, Server.Port(), Utf8ToAnsi(TServerProcess::Key()), invoker, 20000);
  auto window = std::make_unique<TfrmCashier>(&authorize);
  QStringList data;
  {
    JOURNEY_STEP("the cashier signs in and sees the players' cards");
    const std::string token = SignIn(client, Account("cashier", "cashier1"));
    ASSERT_FALSE(token.empty());
    window->SetncClient(&client);
    window->SetSecurityToken(token);
    window->show();
    ProcessMessages();
    ASSERT_GT(window->Model()->rowCount(), 0);
    for (int row = 0; row < window->Model()->rowCount(); ++row) {
      const TPlayerCard& card = window->Model()->Card(row);
      data << QString::fromStdString(card.Player) << QString::fromStdString(card.Shop)
           << QString::fromStdString(card.Game);
    }
    Expect(window.get(), data);
    SaveScreenshot(window.get(), Picture("cashier-console"));
  }
  {
    JOURNEY_STEP("the deposit and payout dialogs, the connection and update windows");
    TfrmCashierDeposit deposit(window.get());
    Expect(&deposit, data);
    TfrmCashierWithdraw withdraw(window.get());
    Expect(&withdraw, data);
    TfrmConnectionStatus status;
    Expect(&status, data);
    TfrmUpdateDownload update(QStringLiteral("https://updates.example/console"));
    // The update window's address is the only text treated as data here.
    Expect(&update, {QStringLiteral("https://updates.example/console")});
  }
  window->SetncClient(nullptr);
  window->hide();
  invoker.Cancel();
  client.SetActive(false);
}

// Instances are named Russian for "ru" and English for any other value.
INSTANTIATE_TEST_SUITE_P(Languages, LanguageJourney, ::testing::Values("ru", "en"),
                         [](const ::testing::TestParamInfo<const char*>& aInfo) {
                           return std::string(aInfo.param) == "ru" ? "Russian" : "English";
                         });

}  // namespace
