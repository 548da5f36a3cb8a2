#include "AccountIDBox.h"

#include <QComboBox>

void ClearIDBox(QComboBox* aBox, std::vector<int32_t>& aIDs) {
  aBox->clear();
  aIDs.clear();
}

void FillIDBox(QComboBox* aBox, std::vector<int32_t>& aIDs, const std::vector<TIDBoxEntry>& aEntries,
               int32_t aWantedID) {
  int selected = -1;
  for (const TIDBoxEntry& entry : aEntries) {
    // The first entry with the wanted ID wins, as a walk of the tree would find it.
    if (selected < 0 && entry.ID == aWantedID) selected = aBox->count();
    aBox->addItem(entry.Name);
    aIDs.push_back(entry.ID);
  }
  aBox->setCurrentIndex(selected);
}

int32_t SelectedBoxID(const QComboBox* aBox, const std::vector<int32_t>& aIDs) {
  const int index = aBox->currentIndex();
  if (index < 0 || index >= static_cast<int>(aIDs.size())) return -1;
  return aIDs[static_cast<size_t>(index)];
}
