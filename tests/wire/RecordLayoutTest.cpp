// The wire contract itself: every record's type name, its fields in wire order
// with their names and kinds, every command number and name, and the object
// type ordinals. The console and the reference server share these headers, so
// a drift here would pass every end-to-end test and still break a real peer.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "Commands.h"
#include "RecordDescriptions.h"

namespace {

// Counts an aggregate's members: the largest number of initialisers it takes.
struct TAnyMember {
  // Declared but never defined. It appears only inside the requires-expression, an unevaluated
  // context, where converting to any member type is enough for aggregate initialisation to
  // type-check.
  template <class T>
  operator T() const;
};

// Tries T{A..., one more TAnyMember} and recurses while that compiles, so the result is the length
// of the longest initialiser list T accepts. For a record of two members, T{x} and T{x, x} compile
// but T{x, x, x} does not, giving 2.
template <class T, class... A>
constexpr std::size_t MemberCount() {
  // The requires-expression turns a failed initialisation into false instead of a compile error,
  // and that ends the recursion.
  if constexpr (requires { T{std::declval<A>()..., TAnyMember{}}; })
    return MemberCount<T, A..., TAnyMember>();
  else
    return sizeof...(A);
}

// Names a member's C++ type in the words the expected layouts use. Vectors and described records
// are named through their own descriptions. Anything unlisted reads '?', so an unmapped type shows
// up as a layout mismatch rather than a build failure.
template <class M>
std::string KindName() {
  // Each branch is an exact type match, so an int32 member must be exactly std::int32_t. Another
  // integer width, or an enum other than TObjectType, falls through to '?' unless it is a
  // described record.
  if constexpr (std::is_same_v<M, std::int32_t>)
    return "int32";
  else if constexpr (std::is_same_v<M, bool>)
    return "Boolean";
  else if constexpr (std::is_same_v<M, TObjectType>)
    return "TObjectType";
  else if constexpr (std::is_same_v<M, double>)
    return "double";
  else if constexpr (std::is_same_v<M, std::int64_t>)
    return "int64";
  else if constexpr (std::is_same_v<M, std::string>)
    return "string";
  else if constexpr (std::is_same_v<M, TBytes>)
    return "byte array";
  else if constexpr (TIsVector<M>::value)
    return std::string("array of ") + TRecordInfo<typename M::value_type>::Description.Name;
  else if constexpr (DescribedRecord<M>)
    return std::string("record ") + TRecordInfo<M>::Description.Name;
  else
    return "?";
}

// "TName: field kind, field kind, ..." as the description gives it.
template <class T>
std::string Layout() {
  // The description is the contract under test. Its Fields tuple gives each field's name, member
  // pointer and kind in the order they were described, which the expected strings take as wire
  // order.
  constexpr auto& d = TRecordInfo<T>::Description;
  // Starts with the name given in the description, which may differ from the C++ type name.
  std::string out = std::string(d.Name) + ":";
  // Counts fields as they are written, both to pick the separator and to compare with the
  // aggregate's member count.
  std::size_t described = 0;
  // std::apply unpacks the Fields tuple, and the comma fold calls the inner lambda once per field
  // from left to right, so the text keeps the description's order.
  std::apply(
      [&](const auto&... aField) {
        (
            [&](const auto& aF) {
              using M = typename std::remove_cvref_t<decltype(aF)>::Member;
              // The first field is preceded by a blank and each later one by a comma and a blank,
              // giving "TName: a int32, b string".
              out += (described++ ? ", " : " ") + std::string(aF.Name) + " " + KindName<M>();
              // KindOf<M>() is the kind a member of type M gets by default. A description that
              // passes its own kind differs from it and is flagged, and no expected layout carries
              // that marker.
              if (aF.Kind != KindOf<M>()) out += " (kind overridden)";
            }(aField),
            ...);
      },
      d.Fields);
  // A member the description omits is reported here. For example, five members with four described
  // appends " (1 members not described)".
  if (described != MemberCount<T>())
    out += " (" + std::to_string(MemberCount<T>() - described) + " members not described)";
  return out;
}

// Date-time fields are doubles in memory and on the wire.
std::string Expected(std::string aText) {
  // Replaces every "date-time", nine characters long, with "double". The search restarts from the
  // beginning each time, and it ends because "double" contains no "date-time".
  for (std::size_t at; (at = aText.find("date-time")) != std::string::npos;) aText.replace(at, 9, "double");
  return aText;
}

}  // namespace

// Each expected string keeps "date-time" to show which doubles hold times. Expected rewrites it so
// that both sides compare as plain doubles.
TEST(RecordLayout, EveryRecordCarriesItsFieldsInWireOrderWithTheirNamesAndKinds) {
  // Pairs each generated layout with the agreed text. A renamed, reordered, retyped, added or
  // undescribed field changes the generated side and fails the comparison.
  const std::pair<std::string, const char*> cases[] = {
      // Session and start-up
      {Layout<TConnectionSecurity>(), "TConnectionSecurity: sSecurityToken string"},
      {Layout<TAccount>(), "TAccount: sLogin string, bPassword byte array"},
      {Layout<TBaseResponse>(), "TBaseResponse: iResponse int32"},
      {Layout<TAdminLoginInfo>(), "TAdminLoginInfo: Login string, Name string, lType int32"},
      {Layout<TAdminLoginInfos>(), "TAdminLoginInfos: Items array of TAdminLoginInfo"},
      {Layout<TGameFileInfo>(), "TGameFileInfo: ID int32, FileType int32, FileName string, Checksum string"},
      {Layout<TGameFileInfos>(), "TGameFileInfos: Items array of TGameFileInfo"},
      {Layout<TGameBLOBData>(),
       "TGameBLOBData: iID int32, UpdateServer string, Filename string, Size int32, Checksum string"},
      {Layout<TBLOBRequest>(), "TBLOBRequest: csConnection record TConnectionSecurity, blobData record TGameBLOBData"},
      // Players, shops, managers, tree, cashiers, packages, RTP levels
      {Layout<TAdminPlayersInfo>(),
       "TAdminPlayersInfo: AccountID int32, PlayerID int32, ShopID int32, PlayerSessionID int32, "
       "LastPlayerSessionID int32, GameSessionID string, Enabled Boolean, ShopName string, AccountLogin string, "
       "PlayerMoney double, StartTime date-time, EndTime date-time, InitialBalance double, FinalBalance double, "
       "Won double, Lost double, Deposits double, Withdraws double, GameName string, GameStartTime date-time, "
       "GameUpdateTime date-time, GameWon double, GameLost double, GameSpins int32"},
      {Layout<TAdminPlayersInfos>(), "TAdminPlayersInfos: Items array of TAdminPlayersInfo"},
      {Layout<TBalanceInfo>(), "TBalanceInfo: ID int32, Balance double"},
      {Layout<TAdminShopsInfo>(),
       "TAdminShopsInfo: ShopID int32, Name string, Balance double, BalanceIn double, BalanceOut double, "
       "Enabled Boolean, Unlimit Boolean, CurrentShift record TAdminShopsShift"},
      {Layout<TAdminManagersInfo>(),
       "TAdminManagersInfo: ManagerID int32, Name string, Balance double, ShopsCount int32, Enabled Boolean, "
       "Unlimit Boolean"},
      {Layout<TAdminManagerTreeInfo>(),
       "TAdminManagerTreeInfo: OwnerID int32, OwnerName string, OwnerBalance double, ManagerID int32, "
       "ManagerName string, ManagerBalance double, ManagerOwner int32, ShopID int32, ShopName string, "
       "ShopOwner int32, ShopBalance double, ShopBalanceIn double, ShopBalanceOut double, ShopPackage int32, "
       "ShopRTPLevel int32, ShopEnabled Boolean, ShopUnlimit Boolean, PlayerID int32, PlayerShop int32, "
       "PlayerName string, PlayerBalance double"},
      {Layout<TAdminManagerTree>(), "TAdminManagerTree: Items array of TAdminManagerTreeInfo"},
      {Layout<TAdminCashierInfo>(), "TAdminCashierInfo: ID int32, ShopID int32, Name string"},
      {Layout<TAdminCashierInfos>(), "TAdminCashierInfos: Items array of TAdminCashierInfo"},
      {Layout<TAdminPackageInfo>(), "TAdminPackageInfo: ID int32, Name string, Description string"},
      {Layout<TAdminPackageInfos>(), "TAdminPackageInfos: Items array of TAdminPackageInfo"},
      {Layout<TAdminRTPLavelInfo>(), "TAdminRTPLavelInfo: ID int32, Name string, Description string"},
      {Layout<TAdminRTPLavelInfos>(), "TAdminRTPLavelInfos: Items array of TAdminRTPLavelInfo"},
      // Shifts
      {Layout<TTransaction>(),
       "TTransaction: Time date-time, Manager string, String1 string, String2 string, Deposit double, "
       "Withdraw double"},
      {Layout<TAdminShopsShift>(),
       "TAdminShopsShift: ShiftID int32, Current Boolean, StartTime date-time, EndtimeTime date-time, "
       "CashAmount double, TotalAmount double, Notes string, Transactions array of TTransaction"},
      {Layout<TAdminShopsShifts>(), "TAdminShopsShifts: Items array of TAdminShopsShift"},
      // Games
      {Layout<TGameSessionInfoData>(),
       "TGameSessionInfoData: ID string, PlayerName string, GameName string, StartTime date-time, "
       "EndTime date-time, Spins int32, Online Boolean"},
      {Layout<TGameSessionInfosData>(), "TGameSessionInfosData: Items array of TGameSessionInfoData"},
      {Layout<TGameSpinData>(),
       "TGameSpinData: ID int32, Time date-time, ActionType int32, Balance double, Bet double, Lost double, "
       "Won double, FeatureWon double, BetText string"},
      {Layout<TGameSpinsData>(), "TGameSpinsData: Items array of TGameSpinData"},
      // Requests
      {Layout<TApplyTransactionData>(),
       "TApplyTransactionData: csConnection record TConnectionSecurity, tdTransaction record TTransactionData"},
      {Layout<TTransactionData>(), "TTransactionData: ID int32, Amount double, Iteration int32"},
      {Layout<TGetGameSessions>(),
       "TGetGameSessions: fConnection record TConnectionSecurity, ShopID int32, StartTime date-time, "
       "EndTime date-time"},
      {Layout<TGetGameSpins>(), "TGetGameSpins: fConnection record TConnectionSecurity, GameSessionID string"},
      {Layout<TSettingsFile>(),
       "TSettingsFile: fConnection record TConnectionSecurity, ID int32, ObjectType TObjectType"},
      {Layout<TUpdateManager>(),
       "TUpdateManager: fConnection record TConnectionSecurity, ManagerID int32, ManagerOwnerID int32, "
       "ManagerName string, ManagerPassword string"},
      {Layout<TUpdateShop>(),
       "TUpdateShop: fConnection record TConnectionSecurity, ShopID int32, ManagerOwnerID int32, ShopName string, "
       "ShopPassword string, PackageID int32, RTPLevelID int32, Unlimit Boolean"},
      {Layout<TUpdatePlayer>(),
       "TUpdatePlayer: fConnection record TConnectionSecurity, PlayerID int32, ShopID int32, PlayerName string"},
      {Layout<TDeleteManager>(), "TDeleteManager: fConnection record TConnectionSecurity, ManagerID int32"},
      {Layout<TDeleteShop>(), "TDeleteShop: fConnection record TConnectionSecurity, ShopID int32"},
      {Layout<TDeletePlayer>(), "TDeletePlayer: fConnection record TConnectionSecurity, PlayerID int32"},
      {Layout<TBlockShop>(), "TBlockShop: fConnection record TConnectionSecurity, Block Boolean"},
      {Layout<TCurShiftReq>(), "TCurShiftReq: fConnection record TConnectionSecurity, ShopID int32"},
      {Layout<TShiftClose>(), "TShiftClose: fConnection record TConnectionSecurity, ShopID int32, Notes string"},
      // Settings file
      {Layout<TSettings>(),
       "TSettings: Configuration record TConfiguration, ConnectionSettings record TConnectionSettings, "
       "LoginSettings record TLoginSettings"},
      {Layout<TConfiguration>(), "TConfiguration: ResourceFolder string, TempFolder string"},
      {Layout<TConnectionSettings>(),
       "TConnectionSettings: fNeedProxy Boolean, fProxyHost string, fProxyPort int32, fHostName string, "
       "fPort int32, fConEncKey string"},
      {Layout<TLoginSettings>(), "TLoginSettings: UserName string, Password byte array"},
  };
  // Each pair is checked on its own, so a failure names exactly the record whose layout drifted.
  for (const auto& [actual, expected] : cases) EXPECT_EQ(actual, Expected(expected));
}

// Pins each enumerator to its ordinal, so reordering or inserting enumerators fails here.
TEST(RecordLayout, ObjectTypesTravelAsTheirOrdinals) {
  const std::pair<TObjectType, std::int32_t> cases[] = {{otPlayer, 0}, {otCashier, 1},       {otManager, 2},
                                                        {otShop, 3},   {otPlayerSession, 4}, {otShopPlayers, 5}};
  for (const auto& [type, ordinal] : cases) EXPECT_EQ(static_cast<std::int32_t>(type), ordinal);
}

TEST(CommandSet, EveryCommandHasItsNumberAndNameAndNoOtherNumberIsACommand) {
  // Looked up by number through CommandName, which must return exactly these names.
  const std::pair<std::int32_t, const char*> cases[] = {
      {10000, "cmdLogin"},
      {10001, "cmdLogout"},
      {10003, "cmdRestoreSession"},
      {10004, "cmdPing"},
      {40004, "cmdGetUpdateFiles"},
      {50001, "cmdGetBLOB"},
      {70000, "cmdGetPlayersInfo"},
      {70001, "cmdDeposit"},
      {70002, "cmdWithdraw"},
      {70004, "cmdGetGameSessions"},
      {70005, "cmdGetGameSpins"},
      {70013, "cmdGetManagerTree"},
      {70015, "cmdGetSettingsFile"},
      {70016, "cmdGetCashiers"},
      {70017, "cmdGetPackages"},
      {70018, "cmdGetRTPLevels"},
      {70019, "cmdGetLogins"},
      {70020, "cmdBlockShop"},
      {70023, "cmdCloseShift"},
      {70024, "cmdGetShifts"},
      {70025, "cmdGetCurrentShift"},
      {71001, "cmdUpdateManager"},
      {71002, "cmdUpdateShop"},
      {71003, "cmdUpdatePlayer"},
      {71004, "cmdDeleteManager"},
      {71005, "cmdDeleteShop"},
      {71006, "cmdDeletePlayer"},
      {80001, "cmdPushPlayerInfo"},
      {80002, "cmdPushPlayerBalance"},
      {80003, "cmdPushShopInfo"},
      {80004, "cmdPushShopBalance"},
      {80005, "cmdPushManagerInfo"},
  };
  // EXPECT_STREQ compares text, not pointers, so the names may live anywhere.
  for (const auto& [number, name] : cases) EXPECT_STREQ(CommandName(number), name) << number;

  // The constants behind the names.
  const std::pair<std::int32_t, std::int32_t> constants[] = {
      {cmdLogin, 10000},
      {cmdLogout, 10001},
      {cmdRestoreSession, 10003},
      {cmdPing, 10004},
      {cmdGetUpdateFiles, 40004},
      {cmdGetBLOB, 50001},
      {cmdGetPlayersInfo, 70000},
      {cmdDeposit, 70001},
      {cmdWithdraw, 70002},
      {cmdGetGameSessions, 70004},
      {cmdGetGameSpins, 70005},
      {cmdGetManagerTree, 70013},
      {cmdGetSettingsFile, 70015},
      {cmdGetCashiers, 70016},
      {cmdGetPackages, 70017},
      {cmdGetRTPLevels, 70018},
      {cmdGetLogins, 70019},
      {cmdBlockShop, 70020},
      {cmdCloseShift, 70023},
      {cmdGetShifts, 70024},
      {cmdGetCurrentShift, 70025},
      {cmdUpdateManager, 71001},
      {cmdUpdateShop, 71002},
      {cmdUpdatePlayer, 71003},
      {cmdDeleteManager, 71004},
      {cmdDeleteShop, 71005},
      {cmdDeletePlayer, 71006},
      {cmdPushPlayerInfo, 80001},
      {cmdPushPlayerBalance, 80002},
      {cmdPushShopInfo, 80003},
      {cmdPushShopBalance, 80004},
      {cmdPushManagerInfo, 80005},
  };
  // Checked in both directions: the table above proves number to name, and this one proves each
  // named constant holds its number.
  for (const auto& [constant, number] : constants) EXPECT_EQ(constant, number);

  // Inside and around the bands, every number not in the table is no command.
  std::size_t named = 0;
  // Scans band-5 to band+30 around each of the six bands, 36 numbers each, and the windows do not
  // overlap, so each command is counted once. A non-command gives an empty name, so a nonzero
  // first character means the number is named.
  for (std::int32_t band : {10000, 40000, 50000, 70000, 71000, 80000})
    for (std::int32_t n = band - 5; n <= band + 30; ++n)
      if (*CommandName(n)) ++named;
  // The windows hold 4, 1, 1, 15, 6 and 5 commands, 32 in all, the size of the table. Any extra
  // number that CommandName knows inside a window raises the count and fails.
  EXPECT_EQ(named, std::size(cases));
}
