/*
 * Declares the 32-bit command numbers of the link and the lookup that maps one back to its name.
 * The numbers leave gaps inside each band, so they cannot index a table; CommandName switches on
 * them instead.
 */
#pragma once
#include <cstdint>

// Command numbers of the link. Bands: 10000-10004 session, 40004 and 50001 client
// update, 70000-70025 queries and cashier operations, 71001-71006 account
// maintenance, 80001-80005 server pushes.

constexpr std::int32_t cmdLogin = 10000;
constexpr std::int32_t cmdLogout = 10001;
// 10002 has no constant, so CommandName gives an empty text for it.
constexpr std::int32_t cmdRestoreSession = 10003;
constexpr std::int32_t cmdPing = 10004;

constexpr std::int32_t cmdGetUpdateFiles = 40004;
constexpr std::int32_t cmdGetBLOB = 50001;

constexpr std::int32_t cmdGetPlayersInfo = 70000;
constexpr std::int32_t cmdDeposit = 70001;
constexpr std::int32_t cmdWithdraw = 70002;
// 70003 is skipped, as are 70006-70012, 70014, 70021 and 70022; none of these has a name.
constexpr std::int32_t cmdGetGameSessions = 70004;
constexpr std::int32_t cmdGetGameSpins = 70005;
constexpr std::int32_t cmdGetManagerTree = 70013;
constexpr std::int32_t cmdGetSettingsFile = 70015;
constexpr std::int32_t cmdGetCashiers = 70016;
constexpr std::int32_t cmdGetPackages = 70017;
constexpr std::int32_t cmdGetRTPLevels = 70018;
constexpr std::int32_t cmdGetLogins = 70019;
constexpr std::int32_t cmdBlockShop = 70020;
constexpr std::int32_t cmdCloseShift = 70023;
constexpr std::int32_t cmdGetShifts = 70024;
constexpr std::int32_t cmdGetCurrentShift = 70025;

// Both the update and the delete numbers list manager, shop and player in the same order, so each
// delete number is its update number plus 3.
constexpr std::int32_t cmdUpdateManager = 71001;
constexpr std::int32_t cmdUpdateShop = 71002;
constexpr std::int32_t cmdUpdatePlayer = 71003;
constexpr std::int32_t cmdDeleteManager = 71004;
constexpr std::int32_t cmdDeleteShop = 71005;
constexpr std::int32_t cmdDeletePlayer = 71006;

constexpr std::int32_t cmdPushPlayerInfo = 80001;
constexpr std::int32_t cmdPushPlayerBalance = 80002;
constexpr std::int32_t cmdPushShopInfo = 80003;
constexpr std::int32_t cmdPushShopBalance = 80004;
constexpr std::int32_t cmdPushManagerInfo = 80005;

// The command's name ("cmdLogin"); an empty text for a number that is not a command.
const char* CommandName(std::int32_t aCmd);
