#pragma once
// Scripted server answers (and the shared debugger line capture) for the manager console tests.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Bytes.h"
#include "CommandExec.h"
#include "Commands.h"
#include "DebugCapture.h"
#include "Exception.h"
#include "Records.h"
#include "Serializer.h"

// Answers each command number with a scripted function of the request; records what went out.
// A command without a script fails like an error answer of the server.
class TScriptedServer {
 public:
  using TAnswer = std::function<TBytes(const TBytes& aRequest)>;
  std::map<int32_t, TAnswer> Answers;
  std::vector<int32_t> Sent;
  std::vector<TBytes> Requests;

  template <class T>
  void Answer(int32_t aCmd, const T& aRecord) {
    const TBytes bytes = TSerializer::ToBytes(aRecord);
    Answers[aCmd] = [bytes](const TBytes&) { return bytes; };
  }
  void AnswerEmpty(int32_t aCmd) {
    Answers[aCmd] = [](const TBytes&) { return TBytes(); };
  }
  TCommandExec Exec() {
    return [this](int32_t aCmd, const TBytes& aData) -> TBytes {
      Sent.push_back(aCmd);
      Requests.push_back(aData);
      auto it = Answers.find(aCmd);
      if (it == Answers.end()) throw std::runtime_error("No answer for " + std::to_string(aCmd));
      return it->second(aData);
    };
  }
  int Count(int32_t aCmd) const {
    int n = 0;
    for (int32_t c : Sent) n += c == aCmd;
    return n;
  }
};

// A tree row: a manager under its owner, optionally with one shop.
inline TAdminManagerTreeInfo TreeRow(int32_t aOwner, int32_t aManager, const std::string& aManagerName,
                                     int32_t aShop = 0, const std::string& aShopName = "", bool aShopEnabled = true) {
  TAdminManagerTreeInfo row;
  row.OwnerID = aOwner;
  row.ManagerID = aManager;
  row.ManagerName = aManagerName;
  row.ManagerOwner = aOwner;
  row.ManagerBalance = 10 * aManager;
  row.ShopID = aShop;
  row.ShopName = aShopName;
  row.ShopOwner = aManager;
  row.ShopEnabled = aShopEnabled;
  row.ShopBalance = 100.0 * aShop;
  row.ShopBalanceIn = 1000.0 * aShop;
  row.ShopBalanceOut = 900.0 * aShop;
  row.ShopUnlimit = true;
  return row;
}

inline TAdminManagerTree Tree(std::vector<TAdminManagerTreeInfo> aRows) {
  TAdminManagerTree tree;
  tree.Items = std::move(aRows);
  return tree;
}

inline TAdminPlayersInfo Player(int32_t aID, int32_t aShop, const std::string& aLogin) {
  TAdminPlayersInfo p;
  p.PlayerID = aID;
  p.ShopID = aShop;
  p.AccountLogin = aLogin;
  return p;
}
