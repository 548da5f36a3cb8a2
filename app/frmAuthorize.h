#pragma once
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "ConsoleWindow.h"
#include "Records.h"
#include "UpdateDownload.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class TfrmConnectionStatus;
class TQtMainThreadInvoker;
class TncSourceLine;

// How long a request of start-up (update list, update location, logins) waits for the server
// without any traffic, directly and through the proxy; the consoles wait longer afterwards.
constexpr std::uint32_t cStartUpAnswerTimeout = 15000;
constexpr std::uint32_t cStartUpAnswerTimeoutViaProxy = 60000;
constexpr std::uint32_t cConsoleCommandTimeout = 600000;

// The program's main window and the owner of the session: reads the settings, connects the one
// command link, checks for an update, offers the logins this installation may use, signs in and
// opens the console for the account; consoles come back here when they close.
class TfrmAuthorize : public QWidget, public IAuthorizeHost {
 public:
  // Ends the program. The default leaves the event loop (or keeps it from starting); tests
  // pass their own to observe where the program ends.
  using TTerminate = std::function<void()>;

  // Runs the creation sequence (status window, settings, link, update check, logins) and shows
  // the window unless the program ended meanwhile.
  TfrmAuthorize(TConsoleFactory aConsoleFactory, TTerminate aTerminate = {}, QWidget* aParent = nullptr);
  ~TfrmAuthorize() override;

  // True once the program was told to end.
  bool Terminated() const { return FTerminated; }

  // IAuthorizeHost
  void Deauthorize(const std::string& fConnection) override;
  void ShowAgain(bool aSelectFirstLogin) override;
  void CloseAuthorization() override;

  // The "OK" (sign-in) and "Cancel" actions.
  void AL_OkExecute();
  void AL_CancelExecute();

  // Checksums of the update check: Base64 of the SHA-256 digest, empty for no file / no bytes.
  static std::string FileHash(const QString& aFileName);
  static std::string BytesHash(const TBytes& aBytes);
  // The checksum in "<executable>.update-failed", which the updater writes after it had to put
  // the previous console back; empty without one.
  static std::string FailedUpdateChecksum(const QString& aExeName);
  // The limits of the update download (largest file, overall deadline, minimum rate); tests
  // shorten them.
  static THttpDownloadLimits& UpdateDownloadLimits();

  QPointer<TfrmConnectionStatus> frmConnectionStatus;
  QPointer<TConsoleWindow> frmAdministrator;
  QPointer<TConsoleWindow> frmCashier;
  QString SettingsFile;
  TSettings Settings;
  TAdminLoginInfos Logins;
  std::unique_ptr<TncClientSource> ncClient;

  QComboBox* cbLogins;
  QLineEdit* ePassword;
  QAction* AL_Ok;
  QAction* AL_Cancel;
  QPushButton* btnOk;
  QPushButton* btnCancel;
  QLabel* lblLogin;
  QLabel* lblPassword;
  // The context menu's language choice.
  QMenu* pmLanguage;

 protected:
  void showEvent(QShowEvent* aEvent) override;
  void closeEvent(QCloseEvent* aEvent) override;

 private:
  void FormCreate();
  // The window's texts in the language installed.
  void ShowTexts();
  void FormShow();
  void FormClose();
  bool ReadSettings();
  void ConfigureLink();
  bool CheckUpdate();
  bool DownloadUpdate(std::int32_t aFileID, const QString& aTargetPath, const std::string& aChecksum);
  void LoadLogins();
  void ncClientConnected(void* Sender, TncSourceLine* aLine);
  void Terminate();
  // Shows a box of start-up with the status window out of its way; the status window comes back
  // afterwards unless the program is ending.
  void StartUpBox(const std::function<void()>& aShowBox);
  // The server gave no answer within the start-up limit: says so (and that the connection key may
  // be wrong when messages arrived that could not be deciphered) and ends the program.
  void ServerDidNotAnswer();
  // "host:port" of the server, and of the proxy when the link goes through one.
  QString ServerText() const;

  TConsoleFactory FConsoleFactory;
  TTerminate FTerminate;
  bool FTerminated = false;
  std::unique_ptr<TQtMainThreadInvoker> FInvoker;
};
