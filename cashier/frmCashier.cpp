#include "cashier/frmCashier.h"

#include <QCoreApplication>

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <optional>

#include "cashier/AmountField.h"
#include "cashier/BalanceLabel.h"
#include "cashier/FormSetup.h"
#include "cashier/PlayerSessionsModel.h"
#include "cashier/PlayerSessionsView.h"
#include "cashier/frmCashierDeposit.h"
#include "cashier/frmCashierWithdraw.h"
#include "link/Tick.h"
#include "link/ncSources.h"
#include "widgets/LinkHealthLabel.h"
#include "widgets/LockedView.h"
#include "widgets/Platform.h"
#include "widgets/WindowMemory.h"

namespace {
const QColor clGreen(0, 128, 0);
const QColor clRed(255, 0, 0);
const QColor clBlack(0, 0, 0);

void SetFontColor(QLabel* aLabel, const QColor& aColor) {
  QPalette palette = aLabel->palette();
  palette.setColor(QPalette::WindowText, aColor);
  aLabel->setPalette(palette);
}

}  // namespace

// Not a child of the authorization window: the console is a top-level window with its own taskbar
// entry and no owner; it goes when the authorization window goes. That window owns the link and
// has already released it when its destroyed() arrives: forget the link instead of detaching from it.
TfrmCashier::TfrmCashier(IAuthorizeHost* aAuthorize, QWidget* aParent) : TConsoleWindow(aAuthorize, nullptr) {
  if (aParent)
    connect(aParent, &QObject::destroyed, this, [this] {
      FncClient = nullptr;
      FState.Session.SetClient(nullptr);
      delete this;
    });
  setObjectName(QStringLiteral("frmCashier"));
  setWindowTitle(QCoreApplication::translate("TfrmCashier", "Cashier console"));
  setFont(TahomaFont(13));
  setMinimumSize(1000, 400);
  resize(984, 400);
  // Where and how large the cashier left it last time (per desktop user).
  (new TWindowMemory(this, QStringLiteral("cashier")))->Restore();

  auto* central = new QWidget(this);
  setCentralWidget(central);
  QFont labelFont = TahomaFont(19);
  labelFont.setBold(true);
  lblMainInfo = new QLabel(central);
  lblMainInfo->setObjectName(QStringLiteral("lblMainInfo"));
  lblShopBalance = new QLabel(central);
  lblShopBalance->setObjectName(QStringLiteral("lblShopBalance"));
  lblBlocked = new QLabel(QCoreApplication::translate("TfrmCashier", "Blocked"), central);
  lblBlocked->setObjectName(QStringLiteral("lblBlocked"));
  lblBlocked->setToolTip(
      QCoreApplication::translate("TfrmCashier", "The shop is blocked: no deposits; players can still be paid out."));
  SetFontColor(lblBlocked, clRed);
  lblBlocked->hide();
  for (QLabel* label : {lblMainInfo, lblShopBalance, lblBlocked}) label->setFont(labelFont);
  lblMainInfo->setMinimumWidth(160);
  // The link's health, small, under the state it details; the balance keeps its room first.
  lblLinkHealth = new TLinkHealthLabel(false, central);
  lblLinkHealth->setFont(TahomaFont(10));
  lblLinkHealth->setWordWrap(true);
  lblLinkHealth->setFixedWidth(160);  // as wide as the state: the balance needs the room
  SetFontColor(lblLinkHealth, QColor(96, 96, 96));

  AL_Resume = AddNamedAction(this, QStringLiteral("AL_Resume"), QCoreApplication::translate("TfrmCashier", "Unblock"));
  AL_Abort = AddNamedAction(this, QStringLiteral("AL_Abort"), QCoreApplication::translate("TfrmCashier", "Block"));
  AL_Admin =
      AddNamedAction(this, QStringLiteral("AL_Admin"), QCoreApplication::translate("TfrmCashier", "Administrator"));
  AL_Cancel = AddNamedAction(this, QStringLiteral("AL_Cancel"), QString());
  // Block and unblock from the keyboard; the double Escape stays the panic key that also closes.
  AL_Abort->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_B));
  AL_Resume->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_U));
  // A single Esc press has no effect in the window: the shortcut takes it and does nothing.
  AL_Cancel->setShortcut(QKeySequence(Qt::Key_Escape));
  AL_Cancel->setShortcutContext(Qt::WindowShortcut);
  connect(AL_Resume, &QAction::triggered, this, [this] { RunGuarded([this] { AL_ResumeExecute(); }); });
  connect(AL_Abort, &QAction::triggered, this, [this] { RunGuarded([this] { AL_AbortExecute(); }); });
  connect(AL_Admin, &QAction::triggered, this, [this] {
    RunGuarded([this] {
      FShowAuth = true;
      close();
    });
  });

  auto makeButton = [central](QAction* aAction, const QString& aName) {
    auto* button = new QPushButton(aAction->text(), central);
    button->setObjectName(aName);
    button->setFixedWidth(120);
    button->setFocusPolicy(Qt::NoFocus);
    QObject::connect(button, &QPushButton::clicked, aAction, &QAction::trigger);
    QObject::connect(aAction, &QAction::changed, button,
                     [button, aAction] { button->setEnabled(aAction->isEnabled()); });
    return button;
  };
  btnResume = makeButton(AL_Resume, QStringLiteral("btnResume"));
  btnAbort = makeButton(AL_Abort, QStringLiteral("btnAbort"));
  btnAdmin = makeButton(AL_Admin, QStringLiteral("btnAdmin"));
  btnAbort->setToolTip(
      QCoreApplication::translate("TfrmCashier", "Block the shop (Ctrl+B): no deposits until it is unblocked"));
  btnResume->setToolTip(QCoreApplication::translate("TfrmCashier", "Unblock the shop (Ctrl+U)"));

  FModel = new TPlayerSessionsModel(FState.Cards, this);
  cxPlayerSessions = new TPlayerSessionsView(central);
  cxPlayerSessions->setAccessibleName(QCoreApplication::translate("TfrmCashier", "Players in session"));
  cxPlayerSessions->setAccessibleDescription(QCoreApplication::translate(
      "TfrmCashier", "A card per player in session: balance, game and spin; Enter deposits, the menu pays out"));
  cxPlayerSessions->SetCardsModel(FModel);
  connect(cxPlayerSessions, &TPlayerSessionsView::DepositButtonClicked, this,
          [this] { RunGuarded([this] { cxPlayerSessionsBtnPropertiesButtonClick(); }); });

  DepositPopupMenu = new QMenu(this);
  DepositPopupMenu->setObjectName(QStringLiteral("DepositPopupMenu"));
  Deposit1 = DepositPopupMenu->addAction(QCoreApplication::translate("TfrmCashier", "Deposit"));
  Deposit1->setObjectName(QStringLiteral("Deposit1"));
  Withdraw1 = DepositPopupMenu->addAction(QCoreApplication::translate("TfrmCashier", "Withdraw"));
  Withdraw1->setObjectName(QStringLiteral("Withdraw1"));
  // The keys work on the selected card without the menu: F2 deposits, F3 pays out.
  Deposit1->setShortcut(QKeySequence(Qt::Key_F2));
  Withdraw1->setShortcut(QKeySequence(Qt::Key_F3));
  for (QAction* action : {Deposit1, Withdraw1}) {
    action->setShortcutContext(Qt::WindowShortcut);
    addAction(action);
  }
  connect(cxPlayerSessions, &TPlayerSessionsView::DepositKeyPressed, Deposit1, &QAction::trigger);
  connect(cxPlayerSessions, &TPlayerSessionsView::CardMenuKeyPressed, this,
          [this](const QPoint& aGlobalPos) { DepositPopupMenu->popup(aGlobalPos); });
  connect(Deposit1, &QAction::triggered, this, [this] { RunGuarded([this] { DepositSelected(); }); });
  connect(Withdraw1, &QAction::triggered, this, [this] { RunGuarded([this] { WithdrawSelected(); }); });

  auto* top = new QHBoxLayout;
  auto* state = new QVBoxLayout;
  state->setSpacing(0);
  state->addWidget(lblMainInfo);
  state->addWidget(lblLinkHealth);
  top->addLayout(state);
  // "Blocked" under the balance, so that the balance keeps the whole width beside the buttons.
  auto* shop = new QVBoxLayout;
  shop->setSpacing(0);
  shop->addWidget(lblShopBalance);
  shop->addWidget(lblBlocked);
  top->addLayout(shop, 1);
  top->addWidget(btnResume);
  top->addWidget(btnAbort);
  top->addWidget(btnAdmin);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addLayout(top);
  layout->addWidget(cxPlayerSessions, 1);

  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame(QPoint(), size().expandedTo(minimumSize()));
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }

  // FormCreate
  ShowConnection();
  ShowButtons();
  ShowBalance();
  TimerPing = new QTimer(this);
  TimerPing->setObjectName(QStringLiteral("TimerPing"));
  TimerPing->setInterval(60000);
  connect(TimerPing, &QTimer::timeout, this, [this] { RunGuarded([this] { PingIfIdle(); }); });
  TimerPing->start();
  TimerServer = new QTimer(this);
  TimerServer->setObjectName(QStringLiteral("TimerServer"));
  TimerServer->setInterval(1000);
  connect(TimerServer, &QTimer::timeout, this, [this] { RunGuarded([this] { CheckServer(); }); });
  TimerServer->start();
  FState.Session.OnBeforePing = [] { RunQueuedHandOvers(); };
  FState.OnShopStateChanged = [this] { ShowButtons(); };
  FState.OnShopBalanceChanged = [this] { ShowBalance(); };
  if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(QThread::currentThread()))
    connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &TfrmCashier::ApplicationEvents1Idle);
  QCoreApplication::instance()->installEventFilter(this);
}

TfrmCashier::~TfrmCashier() {
  if (!FClosed) SetncClient(nullptr);
}

void TfrmCashier::SetncClient(TncClientSource* aClient) {
  if (aClient) {
    FncClient = aClient;
    FState.Session.SetClient(aClient);
    lblLinkHealth->SetClient(aClient);
    aClient->OnDisconnected = [this](void* Sender, TncSourceLine* aLine) { ncClientDisconnected(Sender, aLine); };
    aClient->OnReconnected = [this](void* Sender, TncSourceLine* aLine) { ncClientReconnected(Sender, aLine); };
    aClient->OnHandleCommand = [this](void* Sender, TncSourceLine* aLine, std::int32_t aCmd, const TBytes& aData,
                                      bool aRequiresResult, const std::string& aSenderComponent,
                                      const std::string& aReceiverComponent) {
      return ncClientHandleCommand(Sender, aLine, aCmd, aData, aRequiresResult, aSenderComponent, aReceiverComponent);
    };
  } else if (FncClient) {
    FncClient->OnDisconnected = nullptr;
    FncClient->OnReconnected = nullptr;
    FncClient->OnHandleCommand = nullptr;
  }
}

void TfrmCashier::SetSecurityToken(const std::string& sSecurityToken) { FState.Session.SignIn(sSecurityToken); }

void TfrmCashier::showEvent(QShowEvent* aEvent) {
  TConsoleWindow::showEvent(aEvent);
  if (!aEvent->spontaneous() && !FClosed) RunGuarded([this] { LoadPlayers(); });
}

void TfrmCashier::closeEvent(QCloseEvent* aEvent) {
  TConsoleWindow::closeEvent(aEvent);
  if (!FClosed) RunGuarded([this] { FormClose(); });
}

void TfrmCashier::FormClose() {
  FClosed = true;
  // A hidden, signed-out window must not keep pinging with its old token, nor watch Escape.
  TimerPing->stop();
  TimerServer->stop();
  if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(QThread::currentThread()))
    disconnect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &TfrmCashier::ApplicationEvents1Idle);
  QCoreApplication::instance()->removeEventFilter(this);
  // A dialog still open (the window closed from under it) ends as cancelled: no request follows.
  if (FOpenDialog) FOpenDialog->reject();
  SetncClient(nullptr);
  // Signed out: the token goes to the server's logout and is forgotten here.
  const std::string token = FState.Session.Token();
  FState.Session.SignOut();
  if (!FAuthorize) return;
  if (!token.empty()) FAuthorize->Deauthorize(token);
  if (FSessionEnded)
    FAuthorize->ShowAgain(false);  // the login that was signed in stays selected
  else if (FShowAuth)
    FAuthorize->ShowAgain(true);
  else
    FAuthorize->CloseAuthorization();
}

void TfrmCashier::ShowConnection() {
  if (!FState.Online) {
    lblMainInfo->setText(QCoreApplication::translate("TfrmCashier", "Not connected!"));
    lblMainInfo->setToolTip(QString());
  } else if (FState.Server.NotAnswering()) {
    // The line is up but the server has not answered: requests may not go through.
    lblMainInfo->setText(QCoreApplication::translate("TfrmCashier", "Not answering!"));
    lblMainInfo->setToolTip(
        QCoreApplication::translate("TfrmCashier", "The line is up, but the server has not answered for a while."));
  } else {
    lblMainInfo->setText(QCoreApplication::translate("TfrmCashier", "OnLine"));
    lblMainInfo->setToolTip(QString());
  }
  SetFontColor(lblMainInfo, FState.Online && !FState.Server.NotAnswering() ? clGreen : clRed);
}

void TfrmCashier::ShowButtons() {
  AL_Resume->setEnabled(FState.ResumeEnabled);
  AL_Abort->setEnabled(FState.AbortEnabled);
  // A blocked shop takes no deposits but still pays its players out: the cards' button stays
  // usable for its "Withdraw" item.
  Deposit1->setEnabled(FState.DepositEnabled);
  lblBlocked->setVisible(FState.Blocked);
}

void TfrmCashier::ShowBalance() {
  const TBalanceLabelText label = ShopBalanceLabel(FState.BalanceKind, FState.ShopBalance);
  lblShopBalance->setText(label.Text);
  SetFontColor(lblShopBalance, label.Red ? clRed : clBlack);
  // The cards' balances follow the decimal separator now in force.
  cxPlayerSessions->viewport()->update();
}

void TfrmCashier::LoadPlayers() {
  if (!FState.LoadPlayers())
    MessageBox(QCoreApplication::translate("TfrmCashier", "Getting players info error!"),
               QCoreApplication::translate("TfrmCashier", "Error"), miError, mbOK, this);
}

void TfrmCashier::BlockShop(bool aBlockAction) {
  FState.BlockShop(aBlockAction);
  ShowButtons();
}

void TfrmCashier::AL_AbortExecute() { BlockShop(true); }

void TfrmCashier::AL_ResumeExecute() { BlockShop(false); }

void TfrmCashier::cxPlayerSessionsBtnPropertiesButtonClick() { DepositPopupMenu->popup(MousePos()); }

void TfrmCashier::DepositSelected() {
  const QList<int> rows = cxPlayerSessions->SelectedRows();
  if (rows.size() != 1 || !FState.DepositEnabled) return;
  // Pushes run while the dialog is open and may move or remove cards: keep the player, not the row.
  const TPlayerCard& card = FModel->Card(rows.front());
  const std::int32_t playerID = card.PlayerID;
  const QString player = QString::fromStdString(card.Player);
  double deposit = 0;
  {
    TfrmCashierDeposit dialog(this);
    dialog.setWindowTitle(QCoreApplication::translate("TfrmCashier", "Deposit: %1").arg(player));
    FOpenDialog = &dialog;
    dialog.exec();
    deposit = dialog.Deposit;
  }
  if (deposit <= 0 || FClosed) return;
  const TMoneyTexts texts{QCoreApplication::translate("TfrmCashier", "the deposit of %1 to %2")
                              .arg(AmountText(static_cast<std::int64_t>(deposit)), player),
                          QCoreApplication::translate("TfrmCashier", "Not enough credits!")};
  SendMoneyRequest(texts,
                   [&](const TCashierState::TMoneyWait& aWait) { return FState.Deposit(playerID, deposit, aWait); });
}

void TfrmCashier::WithdrawSelected() {
  const QList<int> rows = cxPlayerSessions->SelectedRows();
  if (rows.size() != 1) return;
  const TPlayerCard& card = FModel->Card(rows.front());
  const std::int32_t playerID = card.PlayerID;
  const std::int32_t spin = card.Spin;
  const QString player = QString::fromStdString(card.Player);
  // What the card shows now; what is paid out is what the server books.
  const QString amount = CardNumberText(card.Balance);
  bool confirmed = false;
  {
    TfrmCashierWithdraw dialog(this);
    dialog.setWindowTitle(QCoreApplication::translate("TfrmCashier", "Withdraw: %1").arg(player));
    dialog.lblWithdraw->setText(QCoreApplication::translate("TfrmCashier", "Withdraw amount: %1").arg(amount));
    FOpenDialog = &dialog;
    confirmed = dialog.exec() == QDialog::Accepted;
  }
  if (!confirmed || FClosed) return;
  // A payout names no sum: the server pays what the player holds when it books it.
  const TMoneyTexts texts{QCoreApplication::translate("TfrmCashier", "the payout to %1").arg(player),
                          QCoreApplication::translate("TfrmCashier", "Player must stop the spin!")};
  const int response = SendMoneyRequest(
      texts, [&](const TCashierState::TMoneyWait& aWait) { return FState.Withdraw(playerID, spin, aWait); });
  if (response == 0) WaitForPayoutAmount();
  FState.Payout.GiveUp();
  if (response != 0 || FClosed) return;
  const std::optional<double> paid = FState.Payout.Amount();
  const QString text = paid
                           ? QCoreApplication::translate(
                                 "TfrmCashier", "Paid out to %1: %2 credits. Hand this amount over to the player.")
                                 .arg(player, CardNumberText(*paid))
                           : QCoreApplication::translate(
                                 "TfrmCashier",
                                 "Paid out to %1. The server has not told the amount: check the player's payout before "
                                 "handing money over.")
                                 .arg(player);
  MessageBox(text, QCoreApplication::translate("TfrmCashier", "Withdraw"), miInformation, mbOK, this);
}

void TfrmCashier::WaitForPayoutAmount() {
  if (FState.Payout.Settled()) return;
  TLockedView lock(cxPlayerSessions, QCoreApplication::translate("TfrmCashier", "Sending request..."));
  // The pushes come through the event loop; the cashier's input waits meanwhile.
  const std::uint32_t start = GetTickCount();
  const QDeadlineTimer deadline(TPayoutWatch::cPushWaitMs);
  while (!FState.Payout.Settled() && !FClosed && TickDiff(GetTickCount(), start) < TPayoutWatch::cPushWaitMs &&
         !deadline.hasExpired()) {
    QEventLoop loop;
    QTimer::singleShot(10, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
  }
}

int TfrmCashier::SendMoneyRequest(const TMoneyTexts& aTexts, const TMoneySend& aSend) {
  const QString operation = aTexts.Operation.left(1).toUpper() + aTexts.Operation.mid(1);
  auto attention = [this](const QString& aText) {
    if (!FClosed) MessageBox(aText, QCoreApplication::translate("TfrmCashier", "Attention"), miWarning, mbOK, this);
  };
  std::optional<TLockedView> lock;
  TCashierState::TMoneyWait wait;
  wait.MaxWaitMs = cMoneyAnswerMs;
  wait.OnSending = [&] {
    lock.emplace(cxPlayerSessions, QCoreApplication::translate("TfrmCashier", "Sending request..."));
  };
  wait.OnEnded = [&] { lock.reset(); };
  wait.OnAnsweringChanged = [this] {
    ShowConnection();
    lblMainInfo->repaint();  // the UI thread waits: paint it now
  };
  const TCashierState::TMoneyOutcome outcome = aSend(wait);
  if (outcome.Failure == TCashierState::mfNotConnected) {
    attention(QCoreApplication::translate(
                  "TfrmCashier", "%1 was not sent: the console is not connected to the server. Nothing was booked.")
                  .arg(operation));
    return -1;
  }
  if (!FClosed) ShowConnection();
  const QString refusal = ErrorMessageText(QString::fromStdString(outcome.Error));
  switch (outcome.Failure) {
    case TCashierState::mfNone:
    case TCashierState::mfNotConnected:
      break;
    case TCashierState::mfNotSent:
      attention(QCoreApplication::translate("TfrmCashier",
                                            "%1 was not sent: the connection to the server failed. Nothing was booked.")
                    .arg(operation));
      break;
    case TCashierState::mfLost:
      attention(QCoreApplication::translate(
                    "TfrmCashier",
                    "The connection was lost before the server confirmed %1. Check the player's balance "
                    "when the console is back online.")
                    .arg(aTexts.Operation));
      break;
    case TCashierState::mfUnconfirmed:
      attention(QCoreApplication::translate(
                    "TfrmCashier",
                    "The server has not confirmed %1 within %2 seconds. Check the player's balance when "
                    "the console is back online.")
                    .arg(aTexts.Operation)
                    .arg(cMoneyAnswerMs / 1000));
      break;
    case TCashierState::mfRefused:
      attention(QCoreApplication::translate("TfrmCashier", "The server refused %1: %2. Nothing was booked.")
                    .arg(aTexts.Operation, refusal));
      break;
  }
  if (outcome.Response == 2) attention(aTexts.RefusedText);
  return outcome.Response;
}

void TfrmCashier::CheckServer() {
  // Reads already handed to this thread count as received.
  RunQueuedHandOvers();
  if (FClosed || !FncClient) return;
  if (FState.CheckServer(GetTickCount())) ShowConnection();
}

void TfrmCashier::PingIfIdle() { FState.Session.PingIfIdle(); }

bool TfrmCashier::eventFilter(QObject* aWatched, QEvent* aEvent) {
  // A press taken by an Esc shortcut (this window's, or a dialog's Cancel) arrives only as the
  // shortcut override; a quick tap may be over before the application next goes idle.
  if (aEvent->type() == QEvent::KeyPress || aEvent->type() == QEvent::ShortcutOverride) {
    auto* key = static_cast<QKeyEvent*>(aEvent);
    if (key->key() == Qt::Key_Escape && !key->isAutoRepeat()) FEscapePressed = true;
  }
  return TConsoleWindow::eventFilter(aWatched, aEvent);
}

void TfrmCashier::ApplicationEvents1Idle() {
  if (FClosed || FEscapeCloseQueued) return;
  const bool pressed = FEscapePressed;
  FEscapePressed = false;
  // Only a console that is shown and signed in watches: one left behind unshown (its sign-in
  // failed) or signed out must never block the shop or end the program for another session.
  if (!isVisible() || !FState.Session.SignedIn()) return;
  if (!FState.EscapeIdle(IsKeyDown(Qt::Key_Escape), GetTickCount(), pressed)) return;
  // Not from inside the idle notification: block and close right after it.
  FEscapeCloseQueued = true;
  QTimer::singleShot(0, this, [this] {
    FEscapeCloseQueued = false;
    if (FClosed) return;
    RunGuarded([this] {
      AL_AbortExecute();
      close();
    });
  });
}

TBytes TfrmCashier::ncClientHandleCommand(void*, TncSourceLine*, std::int32_t aCmd, const TBytes& aData, bool,
                                          const std::string&, const std::string&) {
  return FState.HandleCommand(aCmd, aData);
}

void TfrmCashier::ncClientDisconnected(void*, TncSourceLine*) {
  RunGuarded([this] {
    FState.Disconnected();
    ShowConnection();
    ShowBalance();
  });
}

void TfrmCashier::ncClientReconnected(void*, TncSourceLine*) {
  const TConsoleSession::TRestoreOutcome outcome = FState.Session.RestoreSession();
  if (outcome == TConsoleSession::roRefused) {
    // Nothing more goes out with a token the server has dropped; the sign-in window comes back.
    FState.Session.SignOut();
    EndRefusedSession([this] {
      if (FClosed) return;
      FSessionEnded = true;
      close();
    });
    return;
  }
  // A lost line or a time-out is no refusal: the next reconnect tries again.
  if (outcome != TConsoleSession::roRestored) return;
  RunGuarded([this] {
    FState.Reconnected();
    ShowConnection();
    LoadPlayers();
  });
}
