#pragma once
#include <QListView>
#include <QStyledItemDelegate>

class TPlayerSessionsModel;

// The painted card view of the players in session (cxPlayerSessions): one 340-pixel card per
// player, grey 1-pixel border, 7 pixels apart, bold row captions "Player", "Shop", "Game",
// "Balance" and a "Deposit" button in every card. One enabled flag serves all the buttons.
// Read-only; "<Nobody is online>" when there is no card.
class TPlayerSessionsView : public QListView {
  Q_OBJECT
 public:
  static constexpr int CardWidth = 340;
  static constexpr int CardGap = 7;
  static constexpr int ButtonWidth = 90;

  explicit TPlayerSessionsView(QWidget* aParent = nullptr);
  void SetCardsModel(TPlayerSessionsModel* aModel);
  TPlayerSessionsModel* CardsModel() const { return FModel; }

  bool DepositEnabled() const { return FDepositEnabled; }
  void SetDepositEnabled(bool aEnabled);

  // The selected cards' rows.
  QList<int> SelectedRows() const;

  // Geometry of the card in a grid cell, and of its button.
  QRect CardRect(const QRect& aCell) const;
  QRect ButtonRect(const QRect& aCell) const;
  int RowHeight() const;
  int PressedRow() const { return FPressedRow; }

 signals:
  // The "Deposit" button of a card was clicked; the card is selected by then.
  void DepositButtonClicked(int aRow);

 protected:
  void paintEvent(QPaintEvent* aEvent) override;
  void mousePressEvent(QMouseEvent* aEvent) override;
  void mouseReleaseEvent(QMouseEvent* aEvent) override;
  void changeEvent(QEvent* aEvent) override;

 private:
  void UpdateGrid();
  int ButtonRowAt(const QPoint& aPos) const;

  TPlayerSessionsModel* FModel = nullptr;
  bool FDepositEnabled = true;
  int FPressedRow = -1;
};

// Paints one card from the model's card data.
class TPlayerCardDelegate : public QStyledItemDelegate {
 public:
  explicit TPlayerCardDelegate(TPlayerSessionsView* aView);
  void paint(QPainter* aPainter, const QStyleOptionViewItem& aOption, const QModelIndex& aIndex) const override;
  QSize sizeHint(const QStyleOptionViewItem& aOption, const QModelIndex& aIndex) const override;

 private:
  TPlayerSessionsView* FView;
};
