/*
 * The Report page widget: the period editors and Build report ask TPeriodReportBuilder for the
 * current node's report, then fill the model and the text browser's document from it. FHasReport
 * is set only after a build succeeds and is reset by Clear; it enables the four output actions,
 * and each of those rechecks it because they are public. Printing, the preview and the PDF each
 * lay out a fresh document from Report(), the copy held by the model, and the CSV is read from the
 * model's rows. Every saved file goes through WriteWhole, so it is replaced whole or left as it
 * was.
 */
#include "PeriodReportTab.h"

#include <QAction>
#include <QDateTimeEdit>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

#include "AccountTreeModel.h"
#include "Exception.h"
#include "ImageList.h"
#include "ListDisplay.h"
#include "ListExport.h"
#include "LockedView.h"
#include "NumberFormat.h"
#include "PeriodReportDocument.h"
#include "Platform.h"

namespace {

QToolButton* NewButton(QWidget* aParent, QAction* aAction) {
  auto* button = new QToolButton(aParent);
  button->setDefaultAction(aAction);
  button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  button->setFocusPolicy(Qt::StrongFocus);
  // The accessible name drops the & mnemonic marker and the ellipsis, so Print preview… is read as
  // Print preview; the tooltip becomes the description.
  button->setAccessibleName(aAction->text().remove(QLatin1Char('&')).remove(QStringLiteral("…")));
  button->setAccessibleDescription(aAction->toolTip());
  return button;
}

}  // namespace

// Until SetContext supplies a client, FExec is made from a null client.
TPeriodReportTab::TPeriodReportTab(QWidget* aParent) : QWidget(aParent), FExec(LinkCommandExec(nullptr)) {
  setAccessibleName(tr("Report"));
  setAccessibleDescription(tr("The period report of the selected shop, or of the selected manager's shops"));
  FModel = new TPeriodReportModel(this);

  deFrom = NewPeriodEdit(this);
  deTo = NewPeriodEdit(this);
  SetTodayPeriod(deFrom, deTo);
  deFrom->setObjectName(QStringLiteral("deReportFrom"));
  deTo->setObjectName(QStringLiteral("deReportTo"));

  // A negative aImage means no icon. Each trigger runs the member function through RunGuarded
  // instead of calling it directly.
  auto action = [this](const QString& aText, const QString& aTip, int aImage, void (TPeriodReportTab::*aRun)()) {
    auto* result = new QAction(aText, this);
    if (aImage >= 0) result->setIcon(ImageListIcon(aImage));
    result->setToolTip(aTip);
    connect(result, &QAction::triggered, this, [this, aRun] { RunGuarded([this, aRun] { (this->*aRun)(); }); });
    return result;
  };
  AL_BuildReport = action(tr("Build report"), tr("Ask the server for the shifts of the period and total them"),
                          iiGetInfo, &TPeriodReportTab::AL_BuildReportExecute);
  AL_PrintPreview = action(tr("Print preview…"), tr("Show the pages as they will be printed"), -1,
                           &TPeriodReportTab::AL_PrintPreviewExecute);
  AL_Print = action(tr("Print…"), tr("Print the report"), -1, &TPeriodReportTab::AL_PrintExecute);
  AL_SavePdf =
      action(tr("Save as PDF…"), tr("Save the report as a PDF file"), -1, &TPeriodReportTab::AL_SavePdfExecute);
  AL_ExportCsv = action(tr("Export CSV…"), tr("Save the report's rows as a CSV file for a spreadsheet"), -1,
                        &TPeriodReportTab::AL_ExportCsvExecute);

  lblProgress = new QLabel(this);
  lblProgress->setAccessibleName(tr("Report progress"));
  tbReport = new QTextBrowser(this);
  tbReport->setObjectName(QStringLiteral("tbReport"));
  tbReport->setAccessibleName(tr("Report"));
  tbReport->setAccessibleDescription(tr("The report as it will be printed"));
  // Links in the report are not followed by the browser.
  tbReport->setOpenLinks(false);

  auto* period = new QHBoxLayout;
  auto* fromLabel = new QLabel(tr("From:"), this);
  fromLabel->setBuddy(deFrom);
  auto* toLabel = new QLabel(tr("To:"), this);
  toLabel->setBuddy(deTo);
  period->addWidget(fromLabel);
  period->addWidget(deFrom);
  period->addWidget(toLabel);
  period->addWidget(deTo);
  btnBuildReport = NewButton(this, AL_BuildReport);
  period->addWidget(btnBuildReport);
  period->addWidget(lblProgress, 1);
  auto* output = new QHBoxLayout;
  for (QAction* a : {AL_PrintPreview, AL_Print, AL_SavePdf, AL_ExportCsv}) output->addWidget(NewButton(this, a));
  output->addStretch();

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(period);
  layout->addWidget(tbReport, 1);
  layout->addLayout(output);
  // There is no report yet, so this leaves every output action disabled.
  UpdateActions();
}

TPeriodReportTab::~TPeriodReportTab() = default;

// A new link or token does not drop the report already shown; only Clear does that.
void TPeriodReportTab::SetContext(TncClientSource* aClient, const std::string& aSecurityToken) {
  FExec = LinkCommandExec(aClient);
  FSecurityToken = aSecurityToken;
}

void TPeriodReportTab::Clear() {
  FHasReport = false;
  // An empty report, so Report() and the CSV rows no longer hold the old one.
  FModel->Fill({});
  tbReport->clear();
  lblProgress->clear();
  UpdateActions();
}

void TPeriodReportTab::UpdateActions() {
  for (QAction* a : {AL_PrintPreview, AL_Print, AL_SavePdf, AL_ExportCsv}) a->setEnabled(FHasReport);
}

void TPeriodReportTab::AL_BuildReportExecute() {
  const TAccountTreeNode* node = CurrentNode ? CurrentNode() : nullptr;
  if (!node || !node->Description) {
    MessageBox(tr("Please, choose a shop or a manager in the treeview."), tr("Attention"), miWarning, mbOK, window());
    return;
  }
  const TDateTime from = PeriodValue(deFrom);
  const TDateTime to = PeriodValue(deTo);
  // Checked before Clear, so a refused period keeps the report already shown, and the focus goes
  // back to From for the correction.
  if (!TPeriodReportBuilder::IsValidPeriod(from, to)) {
    MessageBox(TPeriodReportBuilder::PeriodOrderHint(), tr("Attention"), miWarning, mbOK, window());
    deFrom->setFocus();
    return;
  }
  // Cleared before building: if Build throws, the tab is left with no report and its output
  // actions disabled, never showing the old report under a new period.
  Clear();
  TLockedView lock(tbReport, tr("Loading the shifts…"));
  // The callback rewrites the label for each shop, e.g. Shops read: 2 of 5.
  const TPeriodReport report = TPeriodReportBuilder::Build(
      *node, from, to, FSecurityToken, FExec,
      [this](int aDone, int aAll) { lblProgress->setText(tr("Shops read: %1 of %2").arg(aDone).arg(aAll)); });
  FModel->Fill(report);
  // The view owns the document: the next one replaces and deletes it.
  QTextDocument* document = TPeriodReportDocument::New(report).release();
  document->setParent(tbReport);
  tbReport->setDocument(document);
  FHasReport = true;
  // Once the report is built, the progress text gives way to the shift count over all shops.
  lblProgress->setText(tr("%n shift(s)", nullptr, report.Totals.Shifts));
  UpdateActions();
}

// Each call builds a new document from the stored report, so every paint request starts from the
// same data.
void TPeriodReportTab::PaintOn(QPrinter* aPrinter) const { TPeriodReportDocument::Print(Report(), aPrinter); }

void TPeriodReportTab::AL_PrintPreviewExecute() {
  if (!FHasReport) return;
  QPrinter printer(QPrinter::HighResolution);
  // An empty suffix gives the proposed name without an extension, used here as the document name.
  printer.setDocName(ProposedFileName(QString()));
  QPrintPreviewDialog dialog(&printer, window());
  dialog.setAccessibleName(tr("Print preview"));
  dialog.setAccessibleDescription(tr("The report's pages as they will be printed"));
  connect(&dialog, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* aPrinter) { PaintOn(aPrinter); });
  dialog.exec();
}

void TPeriodReportTab::AL_PrintExecute() {
  if (!FHasReport) return;
  QPrinter printer(QPrinter::HighResolution);
  printer.setDocName(ProposedFileName(QString()));
  QPrintDialog dialog(&printer, window());
  dialog.setAccessibleName(tr("Print"));
  if (dialog.exec() != QDialog::Accepted) return;
  PaintOn(&printer);
}

QString TPeriodReportTab::ProposedFileName(const QString& aSuffix) const {
  const TPeriodReport& report = Report();
  // E.g. a node named A/B gives Report A_B followed by the From and To dates as yyyy-MM-dd, then
  // .pdf for the suffix pdf; the time of day is dropped from both ends.
  QString name = tr("Report %1 %2 - %3")
                     .arg(report.NodeName, DateTimeToQDateTime(report.From).toString(QStringLiteral("yyyy-MM-dd")),
                          DateTimeToQDateTime(report.To).toString(QStringLiteral("yyyy-MM-dd")));
  // A name the file system takes everywhere: no folder separators or control characters.
  static const QRegularExpression cUnsafe(QStringLiteral("[/\\\\:*?\"<>|\\x00-\\x1f]"));
  name.replace(cUnsafe, QStringLiteral("_"));
  return aSuffix.isEmpty() ? name : name + QLatin1Char('.') + aSuffix;
}

QString TPeriodReportTab::RunSaveDialog(const QString& aFilter, const QString& aProposed) {
  QFileDialog dialog(window());
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilter(aFilter);
  // The default suffix comes from the proposed name, so a name typed without an extension still
  // gets .pdf or .csv.
  dialog.setDefaultSuffix(QFileInfo(aProposed).suffix());
  dialog.setDirectory(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
  dialog.selectFile(aProposed);
  // An empty string tells the caller that the dialog was cancelled.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first();
}

void TPeriodReportTab::AL_SavePdfExecute() {
  if (!FHasReport) return;
  const QString filter = tr("PDF (*.pdf)");
  const QString proposed = ProposedFileName(QStringLiteral("pdf"));
  // The SaveDialog hook, when set, replaces the dialog; an empty name means nothing is written.
  const QString fileName = SaveDialog ? SaveDialog(filter, proposed) : RunSaveDialog(filter, proposed);
  if (!fileName.isEmpty()) SavePdf(fileName);
}

void TPeriodReportTab::AL_ExportCsvExecute() {
  if (!FHasReport) return;
  const QString filter = tr("CSV (*.csv)");
  const QString proposed = ProposedFileName(QStringLiteral("csv"));
  const QString fileName = SaveDialog ? SaveDialog(filter, proposed) : RunSaveDialog(filter, proposed);
  if (!fileName.isEmpty()) SaveCsv(fileName);
}

namespace {

// Written whole or not at all: a failed save never leaves half a file in place of an older one.
void WriteWhole(const QString& aFileName, const QByteArray& aBytes) {
  QSaveFile file(aFileName);
  // A short write counts as a failure too; without a commit, QSaveFile leaves the target file as
  // it was.
  if (!file.open(QIODevice::WriteOnly) || file.write(aBytes) != aBytes.size() || !file.commit())
    throw Exception(QCoreApplication::translate("TPeriodReportTab", "Cannot write %1: %2")
                        .arg(QDir::toNativeSeparators(aFileName), file.errorString())
                        .toStdString());
}

}  // namespace

void TPeriodReportTab::SavePdf(const QString& aFileName) const {
  // The printer's own PDF output lays the document out as printing and the preview do; it is
  // written to a temporary file first, so that a failure never leaves half a file in place.
  QTemporaryDir folder;
  if (!folder.isValid())
    throw Exception(tr("Cannot make a temporary folder: %1").arg(folder.errorString()).toStdString());
  // The temporary file goes away with the folder when SavePdf returns, whether it returns normally
  // or throws.
  const QString temporary = folder.filePath(QStringLiteral("report.pdf"));
  {
    // The printer lives only in this block, so it is gone before its file is read back below.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(temporary);
    printer.setDocName(ProposedFileName(QString()));
    printer.setCreator(QCoreApplication::applicationName());
    // A fixed A4 page size, whatever the printer's default would be.
    printer.setPageSize(QPageSize(QPageSize::A4));
    TPeriodReportDocument::Print(Report(), &printer);
  }
  QFile file(temporary);
  if (!file.open(QIODevice::ReadOnly))
    throw Exception(
        tr("Cannot write %1: %2").arg(QDir::toNativeSeparators(aFileName), file.errorString()).toStdString());
  // The finished PDF reaches aFileName only through WriteWhole.
  WriteWhole(aFileName, file.readAll());
}

void TPeriodReportTab::SaveCsv(const QString& aFileName) const {
  // Every column and every row of the model in order, so the CSV holds the shift rows, each shop's
  // total row and the final total row.
  QList<int> columns, rows;
  for (int column = 0; column < FModel->columnCount(); ++column) columns << column;
  for (int row = 0; row < FModel->rowCount(); ++row) rows << row;
  WriteWhole(aFileName, CsvBytes(*FModel, columns, rows));
}
