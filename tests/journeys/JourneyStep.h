#pragma once
// Steps of a journey test: each names what the user does next, prints it as the test goes and stays
// on every failure message until the step ends, so a failure names the step a user would be stuck on.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

class TJourneyStep {
 public:
  explicit TJourneyStep(std::string aName) : FName(std::move(aName)), FTrace(__FILE__, __LINE__, "step: " + FName) {
    std::printf("[   step   ] %s\n", FName.c_str());
    std::fflush(stdout);
  }
  TJourneyStep(const TJourneyStep&) = delete;
  TJourneyStep& operator=(const TJourneyStep&) = delete;

 private:
  std::string FName;
  testing::ScopedTrace FTrace;
};

// JOURNEY_STEP("deposit 250 by keyboard"); lasts to the end of the enclosing block.
#define JOURNEY_STEP_CAT2(a, b) a##b
#define JOURNEY_STEP_CAT(a, b) JOURNEY_STEP_CAT2(a, b)
#define JOURNEY_STEP(aName) const TJourneyStep JOURNEY_STEP_CAT(journeyStep_, __LINE__)(aName)
