#pragma once
#include <QStyledItemDelegate>
#include <functional>

// The "Download" column of the settings-file list: a button with that text in every row, nothing
// else in the cell. A click reports its row inside the click's own event: the handler takes what
// the row names at once and must leave dialogs and list rebuilds until that event has finished.
class TDownloadButtonDelegate : public QStyledItemDelegate {
 public:
  explicit TDownloadButtonDelegate(QObject* aParent = nullptr) : QStyledItemDelegate(aParent) {}

  std::function<void(int aRow)> OnButtonClick;

  void paint(QPainter* aPainter, const QStyleOptionViewItem& aOption, const QModelIndex& aIndex) const override;
  QSize sizeHint(const QStyleOptionViewItem& aOption, const QModelIndex& aIndex) const override;
  bool editorEvent(QEvent* aEvent, QAbstractItemModel* aModel, const QStyleOptionViewItem& aOption,
                   const QModelIndex& aIndex) override;
};
