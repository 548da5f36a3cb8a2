/*
 * Attaches copying and CSV export to one table view. The constructor adds an "Export CSV…" action
 * to the given menu, or to a menu of its own, and filters the view's key presses so that the Copy
 * shortcut reaches Copy; both paths go through RunGuarded. Copy and ExportCsv both take their
 * columns from Columns(): the captioned visible columns in visual order, then the hidden ones
 * named by AlsoExport. They hand the rows to TabSeparatedText or CsvBytes. ExportCsv asks
 * SaveDialog for a file name when it is set, or the file dialog otherwise, and an empty name ends
 * the export.
 */
#include "ListCopyExport.h"

#include <QCoreApplication>

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTableView>
#include <algorithm>

#include "Exception.h"
#include "ListExport.h"
#include "Platform.h"

TListCopyExport::TListCopyExport(QTableView* aView, QMenu* aMenu, const QString& aFileName)
    : QObject(aView), FView(aView), FFileName(aFileName) {
  // With no menu given, one parented to the view pops up on right-click; the position is mapped
  // from the viewport because a scroll area reports customContextMenuRequested in viewport
  // coordinates.
  if (!aMenu) {
    aMenu = new QMenu(aView);
    aView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(aView, &QWidget::customContextMenuRequested, this,
            [this, aMenu](const QPoint& aPos) { aMenu->popup(FView->viewport()->mapToGlobal(aPos)); });
  } else {
    // A given menu already holds the list's own entries; the separator sets the export entry apart
    // from them.
    aMenu->addSeparator();
  }
  AL_ExportCsv = new QAction(QCoreApplication::translate("TListCopyExport", "Export CSV…"), this);
  connect(AL_ExportCsv, &QAction::triggered, this, [this] { RunGuarded([this] { ExportCsv(); }); });
  aMenu->addAction(AL_ExportCsv);
  aView->installEventFilter(this);
}

bool TListCopyExport::eventFilter(QObject* aWatched, QEvent* aEvent) {
  // Only key presses on the view that match the platform's Copy sequence are taken, and returning
  // true keeps the view's own copy handling from running; every other event passes through.
  if (aWatched == FView && aEvent->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(aEvent)->matches(QKeySequence::Copy)) {
    RunGuarded([this] { Copy(); });
    return true;
  }
  return false;
}

QList<int> TListCopyExport::Columns() const {
  // The columns shown, in the order shown; a column without a caption (a button) holds no data.
  QList<int> columns;
  const QHeaderView* header = FView->horizontalHeader();
  QAbstractItemModel* model = FView->model();
  for (int visual = 0; visual < header->count(); ++visual) {
    const int column = header->logicalIndex(visual);
    if (FView->isColumnHidden(column)) continue;
    if (model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString().isEmpty()) continue;
    columns << column;
  }
  // A column named by AlsoExport that is visible is already in the list from the first loop, so
  // only the hidden ones are added here, in the order they were named.
  for (int column : FAlsoExported)
    if (FView->isColumnHidden(column)) columns << column;
  return columns;
}

QString TListCopyExport::SelectedRowsText() const {
  QList<int> rows;
  if (QItemSelectionModel* selection = FView->selectionModel()) {
    for (const QModelIndex& index : selection->selectedRows()) rows << index.row();
    // With single selection and nothing selected, the focused row is copied alone.
    if (rows.isEmpty() && selection->currentIndex().isValid()) rows << selection->currentIndex().row();
  }
  if (rows.isEmpty()) return QString();
  // selectedRows comes in selection order; sorting puts the copied lines in model order.
  std::sort(rows.begin(), rows.end());
  return TabSeparatedText(*FView->model(), Columns(), rows);
}

void TListCopyExport::Copy() {
  const QString text = SelectedRowsText();
  // An empty selection leaves the clipboard as it was.
  if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
}

QString TListCopyExport::RunSaveDialog() {
  QFileDialog dialog(FView->window());
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilter(QCoreApplication::translate("TListCopyExport", "CSV (*.csv)"));
  dialog.setDefaultSuffix(QStringLiteral("csv"));
  dialog.setDirectory(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
  dialog.selectFile(ProposedFileName());
  // Cancel or no chosen file gives an empty name, which ExportCsv takes as a cancel.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first();
}

void TListCopyExport::ExportCsv() {
  const QString fileName = SaveDialog ? SaveDialog() : RunSaveDialog();
  if (fileName.isEmpty()) return;
  QList<int> rows;
  // Every row of the view's model, from 0 to rowCount() - 1.
  for (int row = 0; row < FView->model()->rowCount(); ++row) rows << row;
  const QByteArray bytes = CsvBytes(*FView->model(), Columns(), rows);
  // Written whole or not at all: a failed export never leaves half a file in place of an older one.
  QSaveFile file(fileName);
  // A short write counts as a failure too; the error names the file with the platform's
  // separators.
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
    throw Exception("Cannot write " + QDir::toNativeSeparators(fileName).toStdString() + ": " +
                    file.errorString().toStdString());
}
