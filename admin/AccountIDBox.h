#pragma once
#include <QString>
#include <cstdint>
#include <vector>

class QComboBox;

// One choice of an owner, package or RTP-level box: the ID behind the entry and the text shown.
struct TIDBoxEntry {
  int32_t ID = -1;
  QString Name;
};

// Fills aBox with the entries in order and aIDs with their IDs, same positions. The entry whose ID
// equals aWantedID is selected; with no such entry (or aWantedID -1 on purpose) nothing is.
void FillIDBox(QComboBox* aBox, std::vector<int32_t>& aIDs, const std::vector<TIDBoxEntry>& aEntries,
               int32_t aWantedID);

// Empties the box and its ID list.
void ClearIDBox(QComboBox* aBox, std::vector<int32_t>& aIDs);

// The ID at the selected entry's position; -1 when no entry is selected.
int32_t SelectedBoxID(const QComboBox* aBox, const std::vector<int32_t>& aIDs);
