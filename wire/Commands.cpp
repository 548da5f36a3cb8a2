/*
 * Maps a command number back to the spelling of its constant, for logs and error texts. One macro
 * turns each listed constant into a case label and the string it returns, so the two always match.
 */
#include "Commands.h"

const char* CommandName(std::int32_t aCmd) {
  switch (aCmd) {
// The # operator turns each constant's name into its returned text. The macro is undefined after
// the list so the name stays free elsewhere.
#define WIRE_COMMAND(name) \
  case name:               \
    return #name;
    WIRE_COMMAND(cmdLogin)
    WIRE_COMMAND(cmdLogout)
    WIRE_COMMAND(cmdRestoreSession)
    WIRE_COMMAND(cmdPing)
    WIRE_COMMAND(cmdGetUpdateFiles)
    WIRE_COMMAND(cmdGetBLOB)
    WIRE_COMMAND(cmdGetPlayersInfo)
    WIRE_COMMAND(cmdDeposit)
    WIRE_COMMAND(cmdWithdraw)
    WIRE_COMMAND(cmdGetGameSessions)
    WIRE_COMMAND(cmdGetGameSpins)
    WIRE_COMMAND(cmdGetManagerTree)
    WIRE_COMMAND(cmdGetSettingsFile)
    WIRE_COMMAND(cmdGetCashiers)
    WIRE_COMMAND(cmdGetPackages)
    WIRE_COMMAND(cmdGetRTPLevels)
    WIRE_COMMAND(cmdGetLogins)
    WIRE_COMMAND(cmdBlockShop)
    WIRE_COMMAND(cmdCloseShift)
    WIRE_COMMAND(cmdGetShifts)
    WIRE_COMMAND(cmdGetCurrentShift)
    WIRE_COMMAND(cmdUpdateManager)
    WIRE_COMMAND(cmdUpdateShop)
    WIRE_COMMAND(cmdUpdatePlayer)
    WIRE_COMMAND(cmdDeleteManager)
    WIRE_COMMAND(cmdDeleteShop)
    WIRE_COMMAND(cmdDeletePlayer)
    WIRE_COMMAND(cmdPushPlayerInfo)
    WIRE_COMMAND(cmdPushPlayerBalance)
    WIRE_COMMAND(cmdPushShopInfo)
    WIRE_COMMAND(cmdPushShopBalance)
    WIRE_COMMAND(cmdPushManagerInfo)
#undef WIRE_COMMAND
    default:
      // Any unlisted number, including zero and negatives, yields an empty literal, so the result
      // is never null.
      return "";
  }
}
