/*
 * Drives program start-up and sign-in. The constructor builds the fixed-size login window and sets
 * up the one command link (ncClient) so its reader runs on the main thread through FInvoker.
 * FormCreate then reads the single settings file, configures and opens the link, compares the
 * server's announced console build with this executable's checksum, and fills the login list.
 * Start-up failures show a box through StartUpBox, which moves the status window aside meanwhile,
 * and most end the program through Terminate; that sets FTerminated, so the constructor does not
 * show the window. Signing in (AL_OkExecute) makes a console through the factory, hands it the
 * link and its security token, saves the chosen login and hides this window. Consoles come back
 * through ShowAgain, Deauthorize and CloseAuthorization.
 */
#include "frmAuthorize.h"

#include <QMenu>

#include "LanguageMenu.h"

#include <QCoreApplication>

#include <unistd.h>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "AppUtils.h"
#include "CodePage.h"
#include "Codec.h"
#include "Commands.h"
#include "ConsoleSession.h"
#include "DebugOutput.h"
#include "EncHash.h"
#include "Exception.h"
#include "FileBytes.h"
#include "ImageList.h"
#include "NumberFormat.h"
#include "Platform.h"
#include "QtMainThreadInvoker.h"
#include "Serializer.h"
#include "frmConnectionStatus.h"
#include "frmUpdateDownload.h"
#include "ncSources.h"

namespace {

// The token of the update-location request: one fixed word for every installation, sent before
// anybody signs in; it identifies the kind of request, not a user.
const char* const cUpdateLocationToken = "Steward";

// The login list keeps each entry's login and image index here.
constexpr int cLoginRole = Qt::UserRole;
// The image index doubles as the account kind: AL_OkExecute opens the manager console only when
// this value equals iiManager.
constexpr int cImageRole = Qt::UserRole + 1;

// Leading and trailing blanks and control characters go.
std::string TrimText(const std::string& aText) {
  // Every byte at or below the space code counts as blank, so tabs, CR and LF go too; an all-blank
  // text gives an empty string because begin meets end.
  size_t begin = 0, end = aText.size();
  while (begin < end && static_cast<unsigned char>(aText[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(aText[end - 1]) <= ' ') --end;
  return aText.substr(begin, end - begin);
}

}  // namespace

// Runs once at construction and again from the language menu's callback after each change. The
// buttons copy their actions' texts because they took them only when they were created; the menu's
// first action gets the system-language text.
void TfrmAuthorize::ShowTexts() {
  setWindowTitle(QCoreApplication::translate("TfrmAuthorize", "Authorization"));
  AL_Ok->setText(QCoreApplication::translate("TfrmAuthorize", "OK"));
  AL_Cancel->setText(QCoreApplication::translate("TfrmAuthorize", "Cancel"));
  btnOk->setText(AL_Ok->text());
  btnCancel->setText(AL_Cancel->text());
  lblLogin->setText(QCoreApplication::translate("TfrmAuthorize", "Login"));
  lblPassword->setText(QCoreApplication::translate("TfrmAuthorize", "Password"));
  pmLanguage->setTitle(QCoreApplication::translate("TLanguageMenu", "Language"));
  pmLanguage->actions().value(0)->setText(QCoreApplication::translate("TLanguageMenu", "System language"));
}

TfrmAuthorize::TfrmAuthorize(TConsoleFactory aConsoleFactory, TTerminate aTerminate, QWidget* aParent)
    : QWidget(aParent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint),
      FConsoleFactory(std::move(aConsoleFactory)),
      FTerminate(std::move(aTerminate)),
      FInvoker(std::make_unique<TQtMainThreadInvoker>()) {
  setObjectName("frmAuthorize");
  QFont font(QStringLiteral("Tahoma"));
  font.setPixelSize(13);
  setFont(font);
  // The size is fixed before centring below, which reads width() and height().
  setFixedSize(337, 116);

  cbLogins = new QComboBox(this);
  cbLogins->setObjectName("cbLogins");
  ePassword = new QLineEdit(this);
  ePassword->setObjectName("ePassword");
  ePassword->setEchoMode(QLineEdit::Password);
  AL_Ok = new QAction(ImageListIcon(iiOk), QString(), this);
  // The actions are added to the window itself, so these keys work wherever the focus is inside
  // it.
  AL_Ok->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
  AL_Cancel = new QAction(ImageListIcon(iiCancel), QString(), this);
  AL_Cancel->setShortcut(QKeySequence(Qt::Key_Escape));
  addAction(AL_Ok);
  addAction(AL_Cancel);
  // Both actions run through RunGuarded, the same wrapper FormCreate and closeEvent use;
  // AL_OkExecute rethrows a failed settings save into it.
  connect(AL_Ok, &QAction::triggered, this, [this] { RunGuarded([this] { AL_OkExecute(); }); });
  connect(AL_Cancel, &QAction::triggered, this, [this] { RunGuarded([this] { AL_CancelExecute(); }); });

  btnOk = new QPushButton(AL_Ok->icon(), AL_Ok->text(), this);
  btnOk->setObjectName("btnOk");
  btnCancel = new QPushButton(AL_Cancel->icon(), AL_Cancel->text(), this);
  btnCancel->setObjectName("btnCancel");
  // Clicks only trigger the actions, so buttons and keys share one path, and the buttons mirror
  // the actions' enabled state.
  for (QPushButton* button : {btnOk, btnCancel}) button->setAutoDefault(false);
  connect(btnOk, &QPushButton::clicked, AL_Ok, &QAction::trigger);
  connect(btnCancel, &QPushButton::clicked, AL_Cancel, &QAction::trigger);
  // The buttons follow their actions' enabled state.
  connect(AL_Ok, &QAction::changed, btnOk, [this] { btnOk->setEnabled(AL_Ok->isEnabled()); });
  connect(AL_Cancel, &QAction::changed, btnCancel, [this] { btnCancel->setEnabled(AL_Cancel->isEnabled()); });

  auto* form = new QFormLayout;
  lblLogin = new QLabel(this);
  lblPassword = new QLabel(this);
  form->addRow(lblLogin, cbLogins);
  form->addRow(lblPassword, ePassword);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnOk);
  buttons->addWidget(btnCancel);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(10, 10, 10, 10);
  layout->addLayout(form);
  layout->addLayout(buttons);
  // The window is centred on the primary screen; without one it keeps its default position.
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->geometry().center() - QPoint(width() / 2, height() / 2));
  // The language of the consoles: chosen from the window's context menu.
  pmLanguage = NewLanguageMenu(this, [this] { ShowTexts(); });
  // Right-clicking anywhere in the window pops up the language menu at the cursor.
  setContextMenuPolicy(Qt::CustomContextMenu);
  connect(this, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& aPos) { pmLanguage->popup(mapToGlobal(aPos)); });
  ShowTexts();

  // The link's reader runs its work on the main thread through FInvoker, and commands are
  // processed only in the reader's context. The long console time-out is the default; FormCreate
  // shortens it for start-up only.
  ncClient = std::make_unique<TncClientSource>();
  ncClient->SetMainThreadInvoker(FInvoker.get());
  ncClient->SetReaderUseMainThread(true);
  ncClient->SetCommandProcessorType(cpReaderContextOnly);
  ncClient->SetCommandExecTimeout(cConsoleCommandTimeout);
  // This callback only updates the status text; no console exists yet at start-up.
  ncClient->OnConnected = [this](void* aSender, TncSourceLine* aLine) { ncClientConnected(aSender, aLine); };

  // FormCreate may end the program, which sets FTerminated; the window is then never shown.
  FormCreate();
  if (!FTerminated) show();
}

TfrmAuthorize::~TfrmAuthorize() {
  // No console may hear the link go down while this window is half destroyed.
  for (TConsoleWindow* console : findChildren<TConsoleWindow*>(Qt::FindDirectChildrenOnly))
    console->SetncClient(nullptr);
  if (ncClient) ncClient->OnConnected = nullptr;
  // A reader waiting to hand a job to this thread is released before the link stops it.
  FInvoker->Cancel();
  // The link goes before the invoker is retired, because its reader was given that invoker in the
  // constructor.
  ncClient.reset();
  TQtMainThreadInvoker::Retire(std::move(FInvoker));
}

// FTerminated is set first, so StartUpBox no longer brings the status window back and the
// constructor does not show this window, whatever the callback does.
void TfrmAuthorize::Terminate() {
  FTerminated = true;
  if (FTerminate)
    FTerminate();
  else
    QCoreApplication::exit(0);
}

void TfrmAuthorize::FormCreate() {
  RunGuarded([this] {
    // The status window is created once; a later call reuses it while the QPointer still holds it.
    if (!frmConnectionStatus) frmConnectionStatus = new TfrmConnectionStatus(this);
    frmConnectionStatus->show();
    frmConnectionStatus->SetStatus(QCoreApplication::translate("TfrmAuthorize", "Connecting..."));
    // On false, ReadSettings has already shown its box and ended the program.
    if (!ReadSettings()) return;
    ConfigureLink();
    try {
      // Any exception while opening the link ends the program after naming the server and proxy.
      ncClient->SetActive(true);
    } catch (...) {
      StartUpBox([this] {
        ShowMessage(QCoreApplication::translate("TfrmAuthorize", "Error while connecting to server!\n") + ServerText());
      });
      Terminate();
      return;
    }
    // A server that does not answer (or cannot read us: another key) must not hold start-up for
    // the consoles' long time-out.
    ncClient->SetCommandExecTimeout(ncClient->GetNeedProxy() ? cStartUpAnswerTimeoutViaProxy : cStartUpAnswerTimeout);
    // Puts the consoles' time-out back when this lambda leaves by any path, return or exception,
    // so only the start-up requests use the short limit.
    struct TConsoleTimeout {
      TncClientSource* Client;
      ~TConsoleTimeout() { Client->SetCommandExecTimeout(cConsoleCommandTimeout); }
    } consoleTimeout{ncClient.get()};
    // A failed step leaves this window with an empty login list and the status window.
    auto failed = [this](const std::exception& aError, const QString& aConcerned) {
      // A link that gave up means the server never answered; that path shows its own box and ends
      // the program.
      if (TConsoleSession::LinkGaveUp(aError)) return ServerDidNotAnswer();
      QString text = QString::fromUtf8(aError.what());
      if (!aConcerned.isEmpty()) text += QStringLiteral("\n") + aConcerned;
      // Other errors only show the message and do not terminate, so the constructor still shows
      // this window.
      StartUpBox([&] { ShowApplicationError(text); });
    };
    try {
      // CheckUpdate returns false when an update was started, when the list was empty or had
      // several items, or when the request failed; the program ends in each case.
      if (!CheckUpdate()) {
        Terminate();
        return;
      }
    } catch (const std::exception& e) {
      return failed(e, QString());
    }
    try {
      LoadLogins();
    } catch (const std::exception& e) {
      return failed(e, ServerText());
    }
    // Deleting through the QPointer clears it, so later StartUpBox calls see no status window and
    // FormClose's delete does nothing.
    delete frmConnectionStatus.data();
  });
}

// The status window is borderless and stays on top, so it could cover the box. It is shown again
// only if it was visible before, still exists, and the program is not ending.
void TfrmAuthorize::StartUpBox(const std::function<void()>& aShowBox) {
  const bool statusShown = frmConnectionStatus && frmConnectionStatus->isVisible();
  if (statusShown) frmConnectionStatus->hide();
  aShowBox();
  if (statusShown && frmConnectionStatus && !FTerminated) frmConnectionStatus->show();
}

// Example: host srv on port 3000 without a proxy gives "srv:3000"; with a proxy the proxy's host
// and port are appended in parentheses.
QString TfrmAuthorize::ServerText() const {
  QString text = QStringLiteral("%1:%2").arg(QString::fromStdString(ncClient->GetHost())).arg(ncClient->GetPort());
  if (ncClient->GetNeedProxy())
    text += QCoreApplication::translate("TfrmAuthorize", " (through the proxy at %1:%2)")
                .arg(QString::fromStdString(ncClient->GetProxyHost()))
                .arg(ncClient->GetProxyPort());
  return text;
}

void TfrmAuthorize::ServerDidNotAnswer() {
  QString text = QCoreApplication::translate("TfrmAuthorize", "The server at %1 did not answer.").arg(ServerText());
  if (ncClient->UndecodableTotal() > 0)  // the link reconnects while start-up waits: over every line
    text += QCoreApplication::translate(
        "TfrmAuthorize", "\nWhat came from it could not be deciphered: the connection key may be wrong.");
  StartUpBox([&] { MessageBox(text, QCoreApplication::translate("TfrmAuthorize", "Error"), miError, mbOK, this); });
  Terminate();
}

// Exactly one *.bin file must sit in the application directory. Two or more end the program with
// that message; none is handled like an unreadable file, and so is any failure to load or
// deserialise it. SettingsFile is kept for the save after sign-in.
bool TfrmAuthorize::ReadSettings() {
  const QStringList names = FindFiles(AppPath(QStringLiteral("*.bin")));
  if (names.size() > 1) {
    StartUpBox([] {
      ShowMessage(QCoreApplication::translate("TfrmAuthorize",
                                              "Must be only one settings file in the app directory (*.bin)!\n") +
                  QDir::toNativeSeparators(AppPath()));
    });
    Terminate();
    return false;
  }
  try {
    if (names.isEmpty()) throw Exception("No settings file");
    SettingsFile = AppPath(names.front());
    const TBytes data = LoadFileBytes(SettingsFile);
    Settings = TSerializer::FromBytes<TSettings>(data);
  } catch (...) {
    // With no file the message names the directory, otherwise the file.
    const QString concerned = QDir::toNativeSeparators(names.isEmpty() ? AppPath() : SettingsFile);
    StartUpBox([&] {
      MessageBox(
          QCoreApplication::translate("TfrmAuthorize", "Reading settings error! Contact with your administrator.\n") +
              concerned,
          QCoreApplication::translate("TfrmAuthorize", "Error"), miError, mbOK, this);
    });
    Terminate();
    return false;
  }
  return true;
}

// Copies the connection part of the settings onto the link; the encryption is always Twofish, with
// the key converted by Utf8ToAnsi.
void TfrmAuthorize::ConfigureLink() {
  const TConnectionSettings& c = Settings.ConnectionSettings;
  ncClient->SetNeedProxy(c.fNeedProxy);
  ncClient->SetProxyHost(c.fProxyHost);
  ncClient->SetProxyPort(c.fProxyPort);
  ncClient->SetHost(c.fHostName);
  ncClient->SetPort(c.fPort);
  ncClient->SetEncryption(etTwoFish);
  ncClient->SetEncryptionKey(Utf8ToAnsi(c.fConEncKey));
  if (ncClient->GetNeedProxy()) {
    RunTor();
    // Tor opens its port a moment after it starts: connecting at once would fail on a fresh start.
    WaitForPort(QString::fromStdString(c.fProxyHost), c.fProxyPort, 30000);
  }
}

void TfrmAuthorize::ncClientConnected(void*, TncSourceLine*) {
  if (frmConnectionStatus)
    frmConnectionStatus->SetStatus(QCoreApplication::translate("TfrmAuthorize", "Checking updates..."));
}

// Empty input gives an empty string without hashing, the same result FileHash gives for a missing
// or empty file.
std::string TfrmAuthorize::BytesHash(const TBytes& aBytes) {
  if (aBytes.empty()) return {};
  const TBytes hash = GetHash(aBytes, haSHA256, true);
  return std::string(hash.begin(), hash.end());
}

// A missing file and a zero-byte file both give an empty string; a file that cannot be opened or
// read throws. HashSize is in bits, so the buffer holds HashSize/8 bytes (256/8 = 32 for SHA-256),
// which are returned as Base64 text.
std::string TfrmAuthorize::FileHash(const QString& aFileName) {
  if (!QFileInfo::exists(aFileName)) return {};
  // Read a piece at a time: the executable is hashed at every start, whatever its size.
  QFile file(aFileName);
  if (!file.open(QIODevice::ReadOnly))
    throw Exception("Cannot read " + QDir::toNativeSeparators(aFileName).toStdString() + ": " +
                    file.errorString().toStdString());
  std::unique_ptr<TncEnc_hash> hash = CreateHash(haSHA256);
  hash->Start();
  QByteArray block(65536, Qt::Uninitialized);
  qint64 total = 0;
  for (;;) {
    const qint64 n = file.read(block.data(), block.size());
    if (n < 0)
      throw Exception("Cannot read " + QDir::toNativeSeparators(aFileName).toStdString() + ": " +
                      file.errorString().toStdString());
    if (n == 0) break;
    hash->Feed(block.constData(), std::size_t(n));
    total += n;
  }
  // A file that read no bytes counts as absent.
  if (total == 0) return {};
  TBytes digest(std::size_t(hash->HashSize() / 8));
  hash->Finish(digest.data());
  const TBytes text = Base64EncodeBytes(digest);
  return std::string(text.begin(), text.end());
}

// The record sits next to the executable and is named after it with ".update-failed" appended.
// Blanks and the line end are trimmed, so it can compare equal to the server's checksum.
std::string TfrmAuthorize::FailedUpdateChecksum(const QString& aExeName) {
  const QString record = aExeName + QStringLiteral(".update-failed");
  const QFileInfo info(record);
  // A digest and a line end; anything longer is not a record the updater wrote.
  if (!info.exists() || info.size() > 256) return {};
  try {
    const TBytes data = LoadFileBytes(record);
    return TrimText(std::string(data.begin(), data.end()));
  } catch (const std::exception&) {
    return {};  // unreadable: the update check goes on as without one
  }
}

// Returns true to go on to the logins and false to end the program. It requests the file list; a
// link that gave up rethrows, and other errors return false. It then refuses an empty or
// multi-item list and skips the check under a debugger. It accepts a matching executable checksum
// or a build the updater already rolled back, and otherwise downloads the update and starts the
// updater.
bool TfrmAuthorize::CheckUpdate() {
  TGameFileInfos files;
  try {
    // The request sends an empty TConnectionSecurity, because nobody is signed in yet.
    const TBytes answer = ncClient->ExecCommand(cmdGetUpdateFiles, TSerializer::ToBytes(TConnectionSecurity{}));
    files = TSerializer::FromBytes<TGameFileInfos>(answer);
  } catch (const std::exception& e) {
    if (TConsoleSession::LinkGaveUp(e)) throw;  // no answer at all: start-up says so
    return false;
  } catch (...) {
    return false;
  }
  if (files.Items.empty()) {
    // Ending without a word would hide why: the server publishes no console for this installation.
    StartUpBox([this] {
      MessageBox(QCoreApplication::translate("TfrmAuthorize",
                                             "The server announces no console version. Contact your administrator."),
                 QCoreApplication::translate("TfrmAuthorize", "Error"), miError, mbOK, this);
    });
    return false;
  }
  // More than one item ends the program without a message.
  if (files.Items.size() != 1) return false;
  if (DebuggerAttached()) return true;
  const TGameFileInfo& item = files.Items.front();
  if (FileHash(AppExeName()) == item.Checksum) return true;

  const QString exeName = QFileInfo(AppExeName()).fileName();
  // The updater put this console back after the announced build failed to run here: no second try
  // until another build is announced.
  const std::string failed = FailedUpdateChecksum(AppExeName());
  if (!failed.empty() && failed == item.Checksum) {
    ShowMessage(
        QCoreApplication::translate("TfrmAuthorize", "The update failed and was undone. Contact your administrator."));
    // The program goes on with the current build, and the user sees this message at each start
    // while the server still announces the failed checksum.
    return true;
  }
  // The update is saved beside the program under "Update" plus the executable's file name. The
  // updater starts only after a successful download, and false is returned either way, so the
  // program ends.
  if (DownloadUpdate(item.ID, AppPath("Update" + exeName), item.Checksum)) {
    // Separate arguments: a file name with blanks arrives whole. The updater installs only the
    // file with the checksum verified here.
    RunProcess(AppPath(QStringLiteral("ClientUpdater")),
               {QString::number(getpid()), exeName, QString::fromStdString(item.Checksum)}, AppPath(), swShowNormal);
  }
  return false;
}

// Asks the server where file aFileID lives, joins the trimmed update-server and file-name texts
// into one address, and runs the download in TfrmUpdateDownload. Returns true only when the
// download completes. A cancel is logged and returns false, and a save error propagates to
// FormCreate's error box. Any other download error shows the address and reason and returns false.
bool TfrmAuthorize::DownloadUpdate(std::int32_t aFileID, const QString& aTargetPath, const std::string& aChecksum) {
  TBLOBRequest request;
  request.csConnection.sSecurityToken = cUpdateLocationToken;
  request.blobData.iID = aFileID;
  const TGameBLOBData blob =
      TSerializer::FromBytes<TGameBLOBData>(ncClient->ExecCommand(cmdGetBLOB, TSerializer::ToBytes(request)));
  const std::string address = TrimText(blob.UpdateServer) + TrimText(blob.Filename);

  auto downloadError = [&](const std::string& aReason) {
    StartUpBox([&] {
      MessageBox(QCoreApplication::translate("TfrmAuthorize", "Cant download update.%1%2%3%4")
                     .arg(QStringLiteral("\r\n"), QString::fromStdString(address), QStringLiteral("\r\n"),
                          QString::fromStdString(aReason)),
                 QCoreApplication::translate("TfrmAuthorize", "Error!"), miError, mbOK, this);
    });
    return false;
  };
  // The download runs on a thread of its own behind its progress window; the status window steps
  // aside meanwhile.
  TfrmUpdateDownload window(QString::fromStdString(address), this);
  const THttpDownloadLimits limits = UpdateDownloadLimits();
  // encodeName gives the path in the file system's 8-bit encoding for the std::string API.
  const std::string target = QFile::encodeName(aTargetPath).toStdString();
  // The exception is carried out of the StartUpBox callback, so the status window is back before
  // the error is handled.
  std::exception_ptr failure;
  StartUpBox([&] {
    try {
      window.Run(
          [&](const THttpProgress& aProgress) { DownloadUpdateFile(address, target, aChecksum, limits, aProgress); });
    } catch (...) {
      failure = std::current_exception();
    }
  });
  try {
    if (failure) std::rethrow_exception(failure);
  } catch (const EDownloadCancelled&) {
    DebugOutput("The update download from " + address + " was cancelled");
    return false;
  } catch (const EDownloadSaveError&) {
    throw;  // the file cannot be saved: start-up stops with the error box
  } catch (const std::exception& e) {
    return downloadError(e.what());
  }
  return true;
}

// A function-local static: one set of limits for the process, created on first use and changed
// through the returned reference.
THttpDownloadLimits& TfrmAuthorize::UpdateDownloadLimits() {
  static THttpDownloadLimits limits;
  return limits;
}

// The list is cleared first, so a failed request leaves it empty. Each login becomes an entry
// whose icon is iiManager for lType 2 and iiShopEnabled otherwise. The entry matching
// Settings.Configuration.ResourceFolder, the login saved at the last sign-in, is selected (the
// last one if several match); with no match the index is -1 and nothing is chosen.
void TfrmAuthorize::LoadLogins() {
  Logins = TAdminLoginInfos{};
  cbLogins->clear();
  TConnectionSecurity token;
  token.sSecurityToken = Settings.LoginSettings.UserName;
  Logins = TSerializer::FromBytes<TAdminLoginInfos>(ncClient->ExecCommand(cmdGetLogins, TSerializer::ToBytes(token)));
  int selected = -1;
  for (const TAdminLoginInfo& login : Logins.Items) {
    const int image = login.lType == 2 ? iiManager : iiShopEnabled;
    cbLogins->addItem(ImageListIcon(image), QString::fromStdString(login.Name));
    const int index = cbLogins->count() - 1;
    cbLogins->setItemData(index, QString::fromStdString(login.Login), cLoginRole);
    cbLogins->setItemData(index, image, cImageRole);
    if (login.Login == Settings.Configuration.ResourceFolder) selected = index;
  }
  cbLogins->setCurrentIndex(selected);
}

// Does nothing without a chosen login and a non-empty password.
void TfrmAuthorize::AL_OkExecute() {
  if (cbLogins->currentIndex() < 0 || ePassword->text().isEmpty()) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  AL_Ok->setEnabled(false);
  AL_Cancel->setEnabled(false);
  // Re-enables both actions and restores the cursor on every exit, including the return after
  // Terminate and the rethrow.
  struct TRestore {
    TfrmAuthorize* Self;
    ~TRestore() {
      Self->AL_Ok->setEnabled(true);
      Self->AL_Cancel->setEnabled(true);
      QApplication::restoreOverrideCursor();
    }
  } restore{this};

  const bool manager = cbLogins->currentData(cImageRole).toInt() == iiManager;
  // The console is created and handed the link before the login request; each failure path below
  // detaches it again.
  TConsoleWindow* console = FConsoleFactory(manager, this, this);
  if (manager)
    frmAdministrator = console;
  else
    frmCashier = console;
  console->SetncClient(ncClient.get());

  TAccount account;
  account.sLogin = cbLogins->currentData(cLoginRole).toString().toStdString();
  const QByteArray password = ePassword->text().toUtf8();
  // The server receives the SHA-256 of the UTF-8 password, not the text itself.
  account.bPassword = GetHash(TBytes(password.begin(), password.end()), haSHA256, false);
  // The login is remembered here but written to disk only after a successful login.
  Settings.Configuration.ResourceFolder = account.sLogin;

  std::string token;
  try {
    token = TSerializer::FromBytes<TConnectionSecurity>(ncClient->ExecCommand(cmdLogin, TSerializer::ToBytes(account)))
                .sSecurityToken;
  } catch (const std::exception& e) {
    DebugOutput(std::string("Login Error: ") + e.what());
  }
  // An exception and an empty token count as the same failure: the program ends after the box.
  if (token.empty()) {
    console->SetncClient(nullptr);
    MessageBox(QCoreApplication::translate("TfrmAuthorize", "Authorization error! Contact with your administrator."),
               QCoreApplication::translate("TfrmAuthorize", "Ошибка"), miError, mbOK, this);
    Terminate();
    return;
  }
  try {
    SaveFileBytes(TSerializer::ToBytes(Settings), SettingsFile, Now());
  } catch (...) {
    // The console is not shown: it lets the link go and its session is signed out at once.
    console->SetncClient(nullptr);
    Deauthorize(token);
    throw;
  }
  // The token is set before the console is shown, so the console has its session when it first
  // appears.
  console->SetSecurityToken(token);
  console->show();
  hide();
}

void TfrmAuthorize::AL_CancelExecute() { close(); }

// Sends the logout for the given token; without a link it does nothing.
void TfrmAuthorize::Deauthorize(const std::string& fConnection) {
  try {
    if (!ncClient) return;
    TConnectionSecurity token;
    token.sSecurityToken = fConnection;
    ncClient->ExecCommand(cmdLogout, TSerializer::ToBytes(token));
  } catch (...) {
    // Signing out is best effort: a lost line or an error answer changes nothing here.
  }
}

// The first login is selected only on request; show() then raises a non-spontaneous show event,
// which clears the password.
void TfrmAuthorize::ShowAgain(bool aSelectFirstLogin) {
  if (aSelectFirstLogin && cbLogins->count() > 0) cbLogins->setCurrentIndex(0);
  show();
}

void TfrmAuthorize::CloseAuthorization() { close(); }

void TfrmAuthorize::showEvent(QShowEvent* aEvent) {
  QWidget::showEvent(aEvent);
  // Restoring the minimised window is no new showing: a half-typed password stays.
  if (!aEvent->spontaneous()) FormShow();
}

void TfrmAuthorize::FormShow() {
  ePassword->clear();
  ePassword->setFocus();
}

// The close is always accepted; FormClose then ends the program.
void TfrmAuthorize::closeEvent(QCloseEvent* aEvent) {
  aEvent->accept();
  RunGuarded([this] { FormClose(); });
}

void TfrmAuthorize::FormClose() {
  delete frmConnectionStatus.data();
  // A console may be closing itself right now (it asked for this close): it goes once control
  // is back in the event loop.
  if (frmAdministrator) frmAdministrator->deleteLater();
  if (frmCashier) frmCashier->deleteLater();
  Terminate();
}
