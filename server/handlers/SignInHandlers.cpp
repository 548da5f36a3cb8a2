#include <chrono>

#include "server/common/ServerLog.h"
#include "server/handlers/HandlerRecords.h"
#include "server/handlers/ServerHandlers.h"
#include "server/store/AuditJournal.h"
#include "wire/Records.h"

using namespace handlers;

// Signing in and out of a line, and what a console may ask before anybody signed in.
TBytes TServerHandlers::Login(const TServerConnection& aConnection, const TBytes& aData) {
  auto r = Decode<TAccount>(aData);
  TConnectionSecurity answer;
  auto acc = FStore.CheckLogin(r.sLogin, r.bPassword);
  if (!acc) {
    // An empty token is the refusal the console understands.
    const std::string line = "refused cmdLogin: wrong login or password for \"" + LogText(r.sLogin) + "\"";
    if (FFailedSignInLog)
      FFailedSignInLog(aConnection, line);
    else
      ServerLog(aConnection.Peer, line);
    JournalRefused(FStore.Journal(), r.sLogin, aConnection.Peer, "cmdLogin: wrong login or password",
                   std::chrono::steady_clock::now());
    return Encode(answer);
  }
  FStore.Journal().SetActor(TJournalActor{acc->Login, acc->AccountID, aConnection.Peer});
  // A line holds one session: a new sign-in replaces the one it held.
  answer.sSecurityToken = FStore.OpenSession(acc->AccountID, aConnection.ID, NowDateTime(), aConnection.Peer);
  FPushes.SetLine(aConnection.ID, *acc);
  ServerLog("login of \"" + LogText(acc->Login) + "\" from " + aConnection.Peer);
  // The cashier console never asks for its shop's state: it arrives as pushes.
  if (acc->Kind == akCashier || acc->Kind == akShop) FPushes.ShopStateTo(aConnection.ID, acc->ShopID);
  return Encode(answer);
}

TBytes TServerHandlers::RestoreSession(const TServerConnection& aConnection, const TBytes& aData) {
  std::string token = TokenOf(aData);
  auto before = FStore.AttachSession(token, aConnection.ID, NowDateTime(), aConnection.Peer);
  if (!before) throw ERefused("Unknown session");
  // The line of this instance that held it (if another) loses it; this line's own session is replaced.
  if (before->ConnectionID != 0 && before->Instance == FStore.Instance() && before->ConnectionID != aConnection.ID)
    FPushes.DropLine(before->ConnectionID);
  auto acc = FStore.AccountByID(before->AccountID);
  if (!acc) {
    FStore.CloseSession(token);
    FPushes.DropLine(aConnection.ID);
    throw ERefused("The account no longer exists");
  }
  FPushes.SetLine(aConnection.ID, *acc);
  ServerLog("session of \"" + LogText(acc->Login) + "\" restored from " + aConnection.Peer);
  if (acc->Kind == akCashier || acc->Kind == akShop) FPushes.ShopStateTo(aConnection.ID, acc->ShopID);
  return {};
}

TBytes TServerHandlers::GetUpdateFiles() {
  TGameFileInfos files;
  if (!FConfig.PublishedFileName.empty()) {
    TGameFileInfo f;
    f.ID = 1;
    f.FileType = 0;
    f.FileName = FConfig.PublishedFileName;
    f.Checksum = FConfig.PublishedChecksum;
    files.Items.push_back(f);
  }
  return Encode(files);
}

TBytes TServerHandlers::GetBLOB(const TBytes& aData) {
  auto r = Decode<TBLOBRequest>(aData);
  if (r.csConnection.sSecurityToken != "Steward") throw ERefused("Unknown update request");
  if (FConfig.PublishedFileName.empty() || r.blobData.iID != 1) throw ERefused("Unknown file");
  TGameBLOBData d;
  d.iID = r.blobData.iID;
  d.UpdateServer = FConfig.UpdateURL;
  d.Filename = FConfig.PublishedFileName;
  d.Checksum = FConfig.PublishedChecksum;
  return Encode(d);
}
