#pragma once
#include <string>
#include <vector>

class TSqlDatabase;

// Checks the books of a store: every player's balance is its opening balance
// plus its deposits, minus its withdrawals, plus its spins' wins minus losses;
// every shop's totals are the sums of its transactions, and a limited shop's
// balance its opening balance minus what went in plus what went out. Returns
// one line per disagreement.
std::vector<std::string> LedgerDisagreements(TSqlDatabase& aDb);
