#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct TAdminPlayersInfo;

// What one card of the cashier's card view holds. Deposit, Withdraw, PlayerID and Spin are
// card data that the view does not draw.
struct TPlayerCard {
  std::int32_t PlayerID = 0;
  std::string Player;
  std::string Shop;
  std::string Game;
  double Deposit = 0;
  double Withdraw = 0;
  double Balance = 0;
  std::int32_t Spin = 0;  // GameSpins, sent back as the Iteration of a withdrawal
  std::int32_t PlayerSessionID = 0;
};

// Fills a card from a player whose PlayerSessionID is greater than 0.
void FillPlayerCard(TPlayerCard& aCard, const TAdminPlayersInfo& aInfo);

// A change to the cards; a pushed player's is planned before it is applied, so that a view model
// can announce the change to its views first.
struct TCardChange {
  enum TKind {
    ckNone,
    ckAdd,
    ckRefill,  // the card's data changed in place
    ckRemove,
    ckReset  // the whole list: a load or an emptying
  };
  TKind Kind = ckNone;
  int Index = -1;  // the card touched; for ckAdd the index the new card gets; -1 for ckReset
};

// Told of every change to the cards right before and right after it is made (also when making it
// failed): a list model announces the change to its views.
class ICardsObserver {
 public:
  virtual ~ICardsObserver() = default;
  virtual void CardsChanging(const TCardChange& aChange) = 0;
  virtual void CardsChanged(const TCardChange& aChange) = 0;
};

// The cards in the order they were added, keyed by PlayerID (a linear scan, the first match wins).
class TPlayerCards {
 public:
  int Count() const { return static_cast<int>(FCards.size()); }
  const TPlayerCard& At(int aIndex) const { return FCards[static_cast<size_t>(aIndex)]; }
  // Index of the first card of aPlayerID, -1 when there is none.
  int IndexOf(std::int32_t aPlayerID) const;

  // The one observer of the changes below (nullptr: none).
  void SetObserver(ICardsObserver* aObserver) { FObserver = aObserver; }

  void Clear();
  // A player list load: one card per item whose PlayerSessionID is greater than 0, in order.
  // A player who already has a card gets no second one: pushes handled while the load waited
  // for its answer may have added the card, with data at least as new as the answer's.
  void AppendOnline(const std::vector<TAdminPlayersInfo>& aItems);
  void Append(const TAdminPlayersInfo& aInfo);

  // A pushed player (PlayerID not -1): refill or remove the player's card, or add one for a
  // player who has just come online.
  TCardChange PlanPlayerInfo(const TAdminPlayersInfo& aInfo) const;
  void Apply(const TCardChange& aChange, const TAdminPlayersInfo& aInfo);
  // Plans and applies a pushed player; the change it made.
  TCardChange Push(const TAdminPlayersInfo& aInfo);
  // A pushed player balance: the index of the card changed, -1 when the player has no card.
  int SetBalance(std::int32_t aPlayerID, double aBalance);

 private:
  // Runs aChange between the observer's two calls.
  template <class F>
  void Change(const TCardChange& aChange, F&& aMake);
  void AddCard(const TAdminPlayersInfo& aInfo);

  std::vector<TPlayerCard> FCards;
  ICardsObserver* FObserver = nullptr;
};
