/*
 * Runs a download job on a worker thread while a modal progress dialog keeps the UI thread in its
 * own event loop. The job reports bytes received and total through a callback that stores them in
 * fields shared with the dialog; the callback returns false once a cancel was asked. A 100 ms
 * timer copies those fields onto the bar and label. When the job ends, the worker queues the
 * dialog's closing to the UI thread, and Run then joins the worker and rethrows any error the job
 * threw.
 */
#include "frmUpdateDownload.h"

#include <QCoreApplication>

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <thread>

TfrmUpdateDownload::TfrmUpdateDownload(const QString& aAddress, QWidget* aParent)
    : QDialog(aParent, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint) {
  setObjectName("frmUpdateDownload");
  setWindowTitle(QCoreApplication::translate("TfrmUpdateDownload", "Update"));
  setModal(true);
  setMinimumWidth(420);
  auto* caption = new QLabel(QCoreApplication::translate("TfrmUpdateDownload", "Downloading the update..."), this);
  lblAddress = new QLabel(aAddress, this);
  lblAddress->setObjectName("lblAddress");
  lblAddress->setTextInteractionFlags(Qt::TextSelectableByMouse);
  lblAddress->setWordWrap(true);
  pbDownload = new QProgressBar(this);
  pbDownload->setObjectName("pbDownload");
  pbDownload->setRange(0, 0);  // busy until the size is known
  lblProgress = new QLabel(ProgressText(0, 0), this);
  lblProgress->setObjectName("lblProgress");
  btnCancel = new QPushButton(QCoreApplication::translate("TfrmUpdateDownload", "Cancel"), this);
  btnCancel->setObjectName("btnCancel");
  btnCancel->setAutoDefault(false);
  connect(btnCancel, &QPushButton::clicked, this, [this] { Cancel(); });
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(lblProgress, 1);
  buttons->addWidget(btnCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(caption);
  layout->addWidget(lblAddress);
  layout->addWidget(pbDownload);
  layout->addLayout(buttons);
  FTimer = new QTimer(this);
  FTimer->setInterval(100);
  connect(FTimer, &QTimer::timeout, this, [this] { ShowProgress(); });
}

TfrmUpdateDownload::~TfrmUpdateDownload() = default;

QString TfrmUpdateDownload::ProgressText(std::uint64_t aReceived, std::uint64_t aTotal) {
  auto size = [](std::uint64_t aBytes) {
    // Below 1 MiB the size shows as whole KB by integer division, so 1536 bytes gives "1 KB"; from
    // 1 MiB up it shows MB with one decimal, so 1572864 gives "1.5 MB". A total of zero means
    // unknown, and only the received size is shown.
    if (aBytes < 1024u * 1024u) return QCoreApplication::translate("TfrmUpdateDownload", "%1 KB").arg(aBytes / 1024u);
    return QCoreApplication::translate("TfrmUpdateDownload", "%1 MB")
        .arg(double(aBytes) / (1024.0 * 1024.0), 0, 'f', 1);
  };
  if (aTotal == 0) return size(aReceived);
  return QCoreApplication::translate("TfrmUpdateDownload", "%1 of %2").arg(size(aReceived), size(aTotal));
}

void TfrmUpdateDownload::ShowProgress() {
  const std::uint64_t received = FReceived, total = FTotal;
  if (total > 0) {
    // Per mille: the bar's range is an int, the file may not fit one.
    pbDownload->setRange(0, 1000);
    // Example: 300 of 1200 bytes gives 300*1000/1200 = 250. Received is capped at total, so the
    // value never exceeds 1000.
    pbDownload->setValue(int(std::min<std::uint64_t>(received, total) * 1000 / total));
  }
  // Once cancelling, the label keeps its "Cancelling..." text.
  if (!FCancel) lblProgress->setText(ProgressText(received, total));
}

void TfrmUpdateDownload::Cancel() {
  // exchange lets only the first cancel change the UI, whether it comes from the button, Escape or
  // Run's end.
  if (FCancel.exchange(true)) return;
  lblProgress->setText(QCoreApplication::translate("TfrmUpdateDownload", "Cancelling..."));
  btnCancel->setEnabled(false);
}

void TfrmUpdateDownload::reject() {
  // Escape and the close button cancel; the window goes when the download has stopped.
  if (FRunning)
    Cancel();
  else
    QDialog::reject();
}

void TfrmUpdateDownload::Run(const std::function<void(const THttpProgress&)>& aWork) {
  std::exception_ptr error;
  const THttpProgress progress = [this](std::uint64_t aReceived, std::uint64_t aTotal) {
    FReceived = aReceived;
    FTotal = aTotal;
    // The callback runs on the worker thread; returning false asks the job to stop.
    return !FCancel;
  };
  FRunning = true;
  std::thread worker([&] {
    try {
      aWork(progress);
    } catch (...) {
      error = std::current_exception();
    }
    // Dropped by Qt when this window is gone by then.
    QMetaObject::invokeMethod(
        this,
        [this] {
          FRunning = false;
          ShowProgress();
          QDialog::done(QDialog::Accepted);
        },
        Qt::QueuedConnection);
  });
  FTimer->start();
  // Blocks in the dialog's own event loop until the queued done() arrives or the loop is told to
  // leave.
  exec();
  // The program may be ending (its event loops told to leave) while the download runs.
  if (FRunning) Cancel();
  // The worker is joined before returning because its lambda refers to this function's locals:
  // error, progress and aWork.
  worker.join();
  FRunning = false;
  FTimer->stop();
  hide();
  if (error) std::rethrow_exception(error);
}
