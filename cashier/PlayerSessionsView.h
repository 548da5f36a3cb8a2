#pragma once
#include <QListView>
#include <QStyledItemDelegate>
#include <cstdint>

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

  // Typed text within this many milliseconds of the previous key extends the search for a player
  // by name; later text starts a new search.
  static constexpr std::uint32_t FindIntervalMs = 1000;
  // Selects the first card whose player name starts with the text typed so far (case ignored);
  // no such card: the selection stays.
  void keyboardSearch(const QString& aSearch) override;

 signals:
  // The "Deposit" button of a card was clicked; the card is selected by then.
  void DepositButtonClicked(int aRow);
  // Enter on the selected card.
  void DepositKeyPressed();
  // The context-menu key (or Shift+F10) on the selected card: its menu belongs at aGlobalPos.
  void CardMenuKeyPressed(const QPoint& aGlobalPos);

 protected:
  void paintEvent(QPaintEvent* aEvent) override;
  void mousePressEvent(QMouseEvent* aEvent) override;
  void mouseReleaseEvent(QMouseEvent* aEvent) override;
  void changeEvent(QEvent* aEvent) override;
  void keyPressEvent(QKeyEvent* aEvent) override;
  void contextMenuEvent(QContextMenuEvent* aEvent) override;

 private:
  void UpdateGrid();
  int ButtonRowAt(const QPoint& aPos) const;
  void RequestCardMenu();

  TPlayerSessionsModel* FModel = nullptr;
  bool FDepositEnabled = true;
  int FPressedRow = -1;
  QString FTyped;                // the search typed so far
  std::uint32_t FLastTyped = 0;  // tick of the last typed text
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
