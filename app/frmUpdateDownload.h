#pragma once
#include <QDialog>
#include <atomic>
#include <cstdint>
#include <functional>

#include "UpdateDownload.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

// The progress window of the update download: what is downloaded from where, how much has
// arrived, and "Cancel". The download itself runs on a thread of its own, so the window (and
// every other one) keeps painting and answering while it runs.
class TfrmUpdateDownload : public QDialog {
 public:
  TfrmUpdateDownload(const QString& aAddress, QWidget* aParent = nullptr);
  ~TfrmUpdateDownload() override;

  // Shows the window modally and runs aWork on its own thread with a progress function that
  // feeds the window and answers false once the user cancelled; returns when aWork has ended,
  // raising what aWork raised.
  void Run(const std::function<void(const THttpProgress&)>& aWork);
  // What "Cancel" does (closing the window and Escape do the same): the download stops at its
  // next progress report, within about a second.
  void Cancel();
  bool Cancelled() const { return FCancel; }

  QLabel* lblAddress;
  QProgressBar* pbDownload;
  QLabel* lblProgress;
  QPushButton* btnCancel;

  // "12.3 MB of 40.0 MB", "512 KB", ...: what the window shows for aReceived of aTotal (0: unknown).
  static QString ProgressText(std::uint64_t aReceived, std::uint64_t aTotal);

 protected:
  void reject() override;

 private:
  void ShowProgress();

  std::atomic<std::uint64_t> FReceived{0};
  std::atomic<std::uint64_t> FTotal{0};
  std::atomic<bool> FCancel{false};
  bool FRunning = false;
  QTimer* FTimer;
};
