#pragma once
#include <QAbstractListModel>
#include <vector>

#include "cashier/PlayerCards.h"

struct TAdminPlayersInfo;

// The cards of the cashier's view as a list model over the console state's cards. It observes
// them, so every change (a load, a push, a disconnect) reaches the views, and only what changed
// is repainted.
class TPlayerSessionsModel : public QAbstractListModel, private ICardsObserver {
 public:
  explicit TPlayerSessionsModel(TPlayerCards& aCards, QObject* aParent = nullptr);
  ~TPlayerSessionsModel() override;

  int rowCount(const QModelIndex& aParent = QModelIndex()) const override;
  QVariant data(const QModelIndex& aIndex, int aRole) const override;

  const TPlayerCard& Card(int aRow) const { return FCards.At(aRow); }
  const TPlayerCards& Cards() const { return FCards; }

  // A player list load into the (emptied) view, as one bulk update that ends also on error.
  void Load(const std::vector<TAdminPlayersInfo>& aItems);
  void Clear();
  // A pushed player; the change it made.
  TCardChange PushPlayerInfo(const TAdminPlayersInfo& aInfo);
  // A pushed player balance; the card changed, -1 for none.
  int PushPlayerBalance(std::int32_t aPlayerID, double aBalance);

 private:
  void CardsChanging(const TCardChange& aChange) override;
  void CardsChanged(const TCardChange& aChange) override;

  TPlayerCards& FCards;
};
