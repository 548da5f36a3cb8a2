/*
 * Plain records for a shop's shifts: each TAdminShopsShift holds its times, amounts, notes and the
 * TTransaction entries booked in it, and TAdminShopsShifts lists the shifts.
 */
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Bytes.h"

// A shop's shifts and the transactions booked in them.

struct TTransaction {
  TDateTime Time = 0;
  std::string Manager;
  std::string String1;
  std::string String2;  // the player
  double Deposit = 0;
  double Withdraw = 0;
};

struct TAdminShopsShift {
  std::int32_t ShiftID = 0;
  bool Current = false;
  TDateTime StartTime = 0;
  TDateTime EndtimeTime = 0;
  double CashAmount = 0;
  double TotalAmount = 0;
  std::string Notes;
  // The vector holds its transactions by value, so copying a shift copies every transaction in it.
  std::vector<TTransaction> Transactions;
};

struct TAdminShopsShifts {
  std::vector<TAdminShopsShift> Items;
};
