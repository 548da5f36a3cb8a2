#pragma once
#include <utility>

// The bulk update of the manager console's code-filled models (the account tree, the players
// list, the unbound grids): the code fills them between BeginUpdate and EndUpdate, and while an
// update is open the views see no rows, so a repaint or a push handled inside a request's wait
// never reads rows that are being rebuilt. Updates nest; the views are told once at each end.
// TBase is the Qt model class (QAbstractItemModel or QAbstractTableModel).
template <class TBase>
class TBulkUpdateModel : public TBase {
 public:
  using TBase::TBase;

  void BeginUpdate() {
    if (FUpdateCount++ == 0) {
      this->beginResetModel();
      FHidden = true;
      this->endResetModel();
    }
  }

  void EndUpdate() {
    if (FUpdateCount == 0) return;
    if (--FUpdateCount == 0) {
      this->beginResetModel();
      FHidden = false;
      this->endResetModel();
    }
  }

  bool IsUpdating() const { return FUpdateCount > 0; }

 protected:
  // True while the views must see no rows.
  bool IsHidden() const { return FHidden; }

  // Runs aChange, a change of the rows; outside an update it is one model reset, inside one the
  // views learn of it at EndUpdate.
  template <class TChange>
  void ResetRows(TChange&& aChange) {
    const bool signal = FUpdateCount == 0;
    if (signal) this->beginResetModel();
    std::forward<TChange>(aChange)();
    if (signal) this->endResetModel();
  }

 private:
  int FUpdateCount = 0;
  bool FHidden = false;
};
