#pragma once

class TServerStore;

// Seeds the demo network into an empty store: installation "demo" offering the
// logins "manager" (password "manager1") and "cashier" (the first shop's cashier,
// password "cashier1"); three managers in two levels; five shops (one without a
// limit, one blocked) with their cashiers; 30 players; packages and RTP levels;
// three days of shifts, transactions, game sessions and spins; players in
// session and games running today. Deterministic apart from the current time.
void SeedDemoNetwork(TServerStore& aStore);
