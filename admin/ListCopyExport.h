#pragma once
#include <QObject>
#include <QString>
#include <functional>

class QAction;
class QMenu;
class QTableView;

// Copy and export for one list of the manager console. Ctrl+C in the list copies its selected
// rows (the focused one when none is selected) as tab-separated text with the header; the
// context-menu entry "Export CSV…" writes the whole list, in the order shown, as RFC 4180 CSV in
// UTF-8. Both take the columns shown, in their order, with the values as data (ListExport.h).
class TListCopyExport : public QObject {
  Q_OBJECT

 public:
  // aMenu: the list's context menu, which gets the entry after a separator; nullptr gives the
  // list a menu of its own. aFileName: the file name the save dialog proposes (FileName can
  // name it at the time of the export instead).
  TListCopyExport(QTableView* aView, QMenu* aMenu, const QString& aFileName);

  void Copy();
  void ExportCsv();
  // The text Copy puts on the clipboard.
  QString SelectedRowsText() const;

  // A hidden column that copy and export still take, after the columns shown (e.g. a list's
  // notes, too long for a cell).
  void AlsoExport(int aColumn) { FAlsoExported << aColumn; }

  QAction* AL_ExportCsv;
  // Asks for the file name of an export (default: the save dialog, starting in the user's
  // documents); an empty answer cancels.
  std::function<QString()> SaveDialog;
  // The file name proposed at the time of the export (the list, its shop and period); unset: the
  // name given at construction.
  std::function<QString()> FileName;
  QString ProposedFileName() const { return FileName ? FileName() : FFileName; }

  bool eventFilter(QObject* aWatched, QEvent* aEvent) override;

 private:
  QList<int> Columns() const;
  QString RunSaveDialog();

  QTableView* FView;
  QString FFileName;
  QList<int> FAlsoExported;
};
