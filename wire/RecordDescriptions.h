/*
 * Registers every wire record with the serializer by specialising TRecordInfo once per type. Each
 * Description's field order is the byte order of that record on the wire, because the image
 * carries no names or tags. Reordering, inserting or removing a field therefore changes the format
 * for every peer. A nested record must be described before its holder: otherwise KindOf finds no
 * description for the member, returns tkUnknown, and Field's static_assert stops the build.
 */
#pragma once
// The field list of every wire record, in wire order. Nested records are
// described before the records that hold them.
#include "RecordDescription.h"
#include "Records.h"

// Builds a Field whose text is the member's own name and whose kind is deduced from its type. It
// relies on the alias R that WIRE_RECORD declares, so it works only inside a WIRE_RECORD argument
// list. A field that needs an explicit kind has to use the three-argument Field instead.
#define WIRE_F(member) Field(#member, &R::member)
// Opens an explicit specialisation, so it must appear at namespace scope, once per type; a second
// entry for the same type does not compile. Describe checks that every field belongs to Type,
// which catches a member named from another record. Example: TDeleteShop gets two fields.
// fConnection is written as a 4-byte byte count followed by the nested TConnectionSecurity image,
// and ShopID as four little-endian bytes.
#define WIRE_RECORD(Type, ...)                                              \
  template <>                                                               \
  struct TRecordInfo<Type> {                                                \
    using R = Type;                                                         \
    static constexpr auto Description = Describe<Type>(#Type, __VA_ARGS__); \
  };

// Session and start-up
WIRE_RECORD(TConnectionSecurity, WIRE_F(sSecurityToken))
WIRE_RECORD(TAccount, WIRE_F(sLogin), WIRE_F(bPassword))
WIRE_RECORD(TBaseResponse, WIRE_F(iResponse))
WIRE_RECORD(TAdminLoginInfo, WIRE_F(Login), WIRE_F(Name), WIRE_F(lType))
WIRE_RECORD(TAdminLoginInfos, WIRE_F(Items))
WIRE_RECORD(TGameFileInfo, WIRE_F(ID), WIRE_F(FileType), WIRE_F(FileName), WIRE_F(Checksum))
WIRE_RECORD(TGameFileInfos, WIRE_F(Items))
WIRE_RECORD(TGameBLOBData, WIRE_F(iID), WIRE_F(UpdateServer), WIRE_F(Filename), WIRE_F(Size), WIRE_F(Checksum))
WIRE_RECORD(TBLOBRequest, WIRE_F(csConnection), WIRE_F(blobData))

// Shifts
WIRE_RECORD(TTransaction, WIRE_F(Time), WIRE_F(Manager), WIRE_F(String1), WIRE_F(String2), WIRE_F(Deposit),
            WIRE_F(Withdraw))
WIRE_RECORD(TAdminShopsShift, WIRE_F(ShiftID), WIRE_F(Current), WIRE_F(StartTime), WIRE_F(EndtimeTime),
            WIRE_F(CashAmount), WIRE_F(TotalAmount), WIRE_F(Notes), WIRE_F(Transactions))
WIRE_RECORD(TAdminShopsShifts, WIRE_F(Items))

// Players, shops, managers, tree, cashiers, packages, RTP levels
WIRE_RECORD(TAdminPlayersInfo, WIRE_F(AccountID), WIRE_F(PlayerID), WIRE_F(ShopID), WIRE_F(PlayerSessionID),
            WIRE_F(LastPlayerSessionID), WIRE_F(GameSessionID), WIRE_F(Enabled), WIRE_F(ShopName), WIRE_F(AccountLogin),
            WIRE_F(PlayerMoney), WIRE_F(StartTime), WIRE_F(EndTime), WIRE_F(InitialBalance), WIRE_F(FinalBalance),
            WIRE_F(Won), WIRE_F(Lost), WIRE_F(Deposits), WIRE_F(Withdraws), WIRE_F(GameName), WIRE_F(GameStartTime),
            WIRE_F(GameUpdateTime), WIRE_F(GameWon), WIRE_F(GameLost), WIRE_F(GameSpins))
WIRE_RECORD(TAdminPlayersInfos, WIRE_F(Items))
WIRE_RECORD(TBalanceInfo, WIRE_F(ID), WIRE_F(Balance))
WIRE_RECORD(TAdminShopsInfo, WIRE_F(ShopID), WIRE_F(Name), WIRE_F(Balance), WIRE_F(BalanceIn), WIRE_F(BalanceOut),
            WIRE_F(Enabled), WIRE_F(Unlimit), WIRE_F(CurrentShift))
WIRE_RECORD(TAdminManagersInfo, WIRE_F(ManagerID), WIRE_F(Name), WIRE_F(Balance), WIRE_F(ShopsCount), WIRE_F(Enabled),
            WIRE_F(Unlimit))
WIRE_RECORD(TAdminManagerTreeInfo, WIRE_F(OwnerID), WIRE_F(OwnerName), WIRE_F(OwnerBalance), WIRE_F(ManagerID),
            WIRE_F(ManagerName), WIRE_F(ManagerBalance), WIRE_F(ManagerOwner), WIRE_F(ShopID), WIRE_F(ShopName),
            WIRE_F(ShopOwner), WIRE_F(ShopBalance), WIRE_F(ShopBalanceIn), WIRE_F(ShopBalanceOut), WIRE_F(ShopPackage),
            WIRE_F(ShopRTPLevel), WIRE_F(ShopEnabled), WIRE_F(ShopUnlimit), WIRE_F(PlayerID), WIRE_F(PlayerShop),
            WIRE_F(PlayerName), WIRE_F(PlayerBalance))
WIRE_RECORD(TAdminManagerTree, WIRE_F(Items))
WIRE_RECORD(TAdminCashierInfo, WIRE_F(ID), WIRE_F(ShopID), WIRE_F(Name))
WIRE_RECORD(TAdminCashierInfos, WIRE_F(Items))
WIRE_RECORD(TAdminPackageInfo, WIRE_F(ID), WIRE_F(Name), WIRE_F(Description))
WIRE_RECORD(TAdminPackageInfos, WIRE_F(Items))
WIRE_RECORD(TAdminRTPLavelInfo, WIRE_F(ID), WIRE_F(Name), WIRE_F(Description))
WIRE_RECORD(TAdminRTPLavelInfos, WIRE_F(Items))

// Games
WIRE_RECORD(TGameSessionInfoData, WIRE_F(ID), WIRE_F(PlayerName), WIRE_F(GameName), WIRE_F(StartTime), WIRE_F(EndTime),
            WIRE_F(Spins), WIRE_F(Online))
WIRE_RECORD(TGameSessionInfosData, WIRE_F(Items))
WIRE_RECORD(TGameSpinData, WIRE_F(ID), WIRE_F(Time), WIRE_F(ActionType), WIRE_F(Balance), WIRE_F(Bet), WIRE_F(Lost),
            WIRE_F(Won), WIRE_F(FeatureWon), WIRE_F(BetText))
WIRE_RECORD(TGameSpinsData, WIRE_F(Items))

// Requests
WIRE_RECORD(TTransactionData, WIRE_F(ID), WIRE_F(Amount), WIRE_F(Iteration))
WIRE_RECORD(TApplyTransactionData, WIRE_F(csConnection), WIRE_F(tdTransaction))
WIRE_RECORD(TGetGameSessions, WIRE_F(fConnection), WIRE_F(ShopID), WIRE_F(StartTime), WIRE_F(EndTime))
WIRE_RECORD(TGetGameSpins, WIRE_F(fConnection), WIRE_F(GameSessionID))
WIRE_RECORD(TSettingsFile, WIRE_F(fConnection), WIRE_F(ID), WIRE_F(ObjectType))
WIRE_RECORD(TUpdateManager, WIRE_F(fConnection), WIRE_F(ManagerID), WIRE_F(ManagerOwnerID), WIRE_F(ManagerName),
            WIRE_F(ManagerPassword))
WIRE_RECORD(TUpdateShop, WIRE_F(fConnection), WIRE_F(ShopID), WIRE_F(ManagerOwnerID), WIRE_F(ShopName),
            WIRE_F(ShopPassword), WIRE_F(PackageID), WIRE_F(RTPLevelID), WIRE_F(Unlimit))
WIRE_RECORD(TUpdatePlayer, WIRE_F(fConnection), WIRE_F(PlayerID), WIRE_F(ShopID), WIRE_F(PlayerName))
WIRE_RECORD(TDeleteManager, WIRE_F(fConnection), WIRE_F(ManagerID))
WIRE_RECORD(TDeleteShop, WIRE_F(fConnection), WIRE_F(ShopID))
WIRE_RECORD(TDeletePlayer, WIRE_F(fConnection), WIRE_F(PlayerID))
WIRE_RECORD(TBlockShop, WIRE_F(fConnection), WIRE_F(Block))
WIRE_RECORD(TCurShiftReq, WIRE_F(fConnection), WIRE_F(ShopID))
WIRE_RECORD(TShiftClose, WIRE_F(fConnection), WIRE_F(ShopID), WIRE_F(Notes))

// Settings
WIRE_RECORD(TConfiguration, WIRE_F(ResourceFolder), WIRE_F(TempFolder))
WIRE_RECORD(TConnectionSettings, WIRE_F(fNeedProxy), WIRE_F(fProxyHost), WIRE_F(fProxyPort), WIRE_F(fHostName),
            WIRE_F(fPort), WIRE_F(fConEncKey))
WIRE_RECORD(TLoginSettings, WIRE_F(UserName), WIRE_F(Password))
WIRE_RECORD(TSettings, WIRE_F(Configuration), WIRE_F(ConnectionSettings), WIRE_F(LoginSettings))

#undef WIRE_RECORD
#undef WIRE_F
