#pragma once
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "CommandExec.h"
#include "PeriodReport.h"

class QAction;
class QDateTimeEdit;
class QLabel;
class QPrinter;
class QTextBrowser;
class QTextDocument;
class QToolButton;
class TAccountTreeNode;
class TncClientSource;

// The manager window's "Report" page, for a shop or a manager with every shop below: "From:" and
// "To:" with calendar pop-ups, "Build report", the report as it will be printed, and print
// preview, print, save as PDF and export as CSV. The window gives it the link and token
// (SetContext) and the current tree node (CurrentNode).
class TPeriodReportTab : public QWidget {
  Q_OBJECT

 public:
  explicit TPeriodReportTab(QWidget* aParent = nullptr);
  ~TPeriodReportTab() override;

  void SetContext(TncClientSource* aClient, const std::string& aSecurityToken);
  void SetCommandExec(TCommandExec aExec) { FExec = std::move(aExec); }
  // The tree node the report is for, asked when the report is built (nullptr: none).
  std::function<const TAccountTreeNode*()> CurrentNode;
  // Asks for a file name to save to (default: the save dialog in the user's documents);
  // aFilter is the dialog's name filter, aProposed the proposed name. Empty: cancelled.
  std::function<QString(const QString& aFilter, const QString& aProposed)> SaveDialog;

  // Forgets the report shown (another node became current, or the link was lost).
  void Clear();

  void AL_BuildReportExecute();
  void AL_PrintPreviewExecute();
  void AL_PrintExecute();
  void AL_SavePdfExecute();
  void AL_ExportCsvExecute();

  // Writes the report shown as a PDF file / as CSV; Exception on failure.
  void SavePdf(const QString& aFileName) const;
  void SaveCsv(const QString& aFileName) const;
  // The file name proposed for the report shown, with aSuffix ("pdf", "csv").
  QString ProposedFileName(const QString& aSuffix) const;

  bool HasReport() const { return FHasReport; }
  const TPeriodReport& Report() const { return FModel->Report(); }
  const TPeriodReportModel& Model() const { return *FModel; }

  QDateTimeEdit* deFrom;
  QDateTimeEdit* deTo;
  QToolButton* btnBuildReport;
  QLabel* lblProgress;
  QTextBrowser* tbReport;
  QAction* AL_BuildReport;
  QAction* AL_PrintPreview;
  QAction* AL_Print;
  QAction* AL_SavePdf;
  QAction* AL_ExportCsv;

 private:
  void UpdateActions();
  void PaintOn(QPrinter* aPrinter) const;
  QString RunSaveDialog(const QString& aFilter, const QString& aProposed);

  TCommandExec FExec;
  std::string FSecurityToken;
  TPeriodReportModel* FModel;
  bool FHasReport = false;
};
