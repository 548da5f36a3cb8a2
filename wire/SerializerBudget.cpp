// The decode budget of TSerializer: one setting for every decode of the process.
#include <atomic>

#include "Serializer.h"

namespace {
std::atomic<std::size_t> GDecodeBudget{TSerializer::cDefaultDecodeBudget};
}

std::size_t TSerializer::GetDecodeBudget() { return GDecodeBudget.load(); }

void TSerializer::SetDecodeBudget(std::size_t aValue) { GDecodeBudget = aValue; }
