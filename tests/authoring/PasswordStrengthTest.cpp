// The password strength estimate: the estimator ranks kinds of passwords in
// the order an attacker's guessing would reach them, and the time is worded
// at the stated guess rate. Orders and bounds rather than the estimator's
// exact figures, which its dictionaries may move.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "authoring/PasswordStrength.h"

using namespace pictavo::authoring;

namespace {

TEST(PasswordStrengthTest, RanksPasswordsInTheOrderGuessingReachesThem) {
  // Weakest first; each must come out below the next.
  const char* const ranked[] = {
      "dragon",                // a dictionary word
      "qwertyuiop",            // a keyboard walk
      "1987-06-14",            // a date
      "w7pT2kQx",              // short random characters
      "correct horse battery staple",  // four unrelated words
      "Xq7#mV2pL9wZ4rT8kB1n",  // long random characters
  };
  double previous = -1;
  for (const char* password : ranked) {
    const PasswordStrength s = EstimatePasswordStrength(password);
    EXPECT_GT(s.EntropyBits, previous) << password;
    previous = s.EntropyBits;
  }
  for (const char* weak : {"dragon", "qwertyuiop", "1987-06-14", "w7pT2kQx"})
    EXPECT_TRUE(EstimatePasswordStrength(weak).Weak) << weak;
  for (const char* strong : {"correct horse battery staple", "Xq7#mV2pL9wZ4rT8kB1n"})
    EXPECT_FALSE(EstimatePasswordStrength(strong).Weak) << strong;
}

TEST(PasswordStrengthTest, TimeFollowsGuessesAtTheStatedRate) {
  const PasswordStrength s = EstimatePasswordStrength("1987-06-14");
  EXPECT_NEAR(s.Guesses, std::exp2(s.EntropyBits), s.Guesses * 1e-9);
  EXPECT_NEAR(s.SecondsToGuess * kGuessesPerSecond, s.Guesses, s.Guesses * 1e-9);
  EXPECT_EQ(s.Weak, s.SecondsToGuess < kWeakBelowSeconds);
  EXPECT_EQ(s.Wording, TimeToGuessText(s.SecondsToGuess) + " to guess at " + kGuessRateText);
  EXPECT_NE(s.Wording.find("million guesses a second (one processor core)"), std::string::npos) << s.Wording;
}

TEST(PasswordStrengthTest, WordsTheAttackerKnowsCountAsDictionaryWords) {
  const double plain = EstimatePasswordStrength("lighthousekeeper77").EntropyBits;
  const double known = EstimatePasswordStrength("lighthousekeeper77", {"", "lighthousekeeper"}).EntropyBits;
  EXPECT_LT(known, plain);
}

TEST(PasswordStrengthTest, NothingOrAZeroByteOnlyMakesItWeaker) {
  const PasswordStrength empty = EstimatePasswordStrength("");
  EXPECT_EQ(empty.EntropyBits, 0);
  EXPECT_TRUE(empty.Weak);
  EXPECT_EQ(empty.Wording.rfind("less than a second to guess", 0), 0u) << empty.Wording;
  // The estimator takes a C text: what follows a zero byte is not counted.
  const std::string cut("dragon\0Xq7#mV2pL9wZ4rT8kB1n", 27);
  EXPECT_EQ(EstimatePasswordStrength(cut).EntropyBits, EstimatePasswordStrength("dragon").EntropyBits);
}

TEST(PasswordStrengthTest, TimeToGuessTextPicksTheUnitAfterRounding) {
  constexpr double kHour = 3600, kDay = 86400, kYear = 365.2425 * kDay;
  struct Case {
    double Seconds;
    const char* Text;
  } cases[] = {
      {0, "less than a second"},
      {0.999, "less than a second"},
      {1, "about 1 second"},
      {59.4, "about 59 seconds"},
      {59.6, "about 1 minute"},
      {2.5 * kHour, "about 3 hours"},
      {23.6 * kHour, "about 1 day"},
      {45 * kDay, "about 45 days"},
      {11.6 * kYear / 12, "about 1 year"},
      {999 * kYear, "about 999 years"},
      {40e3 * kYear, "about 40 thousand years"},
      {2e6 * kYear, "about 2 million years"},
      {999.4e9 * kYear, "about 999 billion years"},
      {1e13 * kYear, "more than a trillion years"},
      {std::exp2(200), "more than a trillion years"},
  };
  for (const Case& c : cases) EXPECT_EQ(TimeToGuessText(c.Seconds), c.Text) << c.Seconds;
}

}  // namespace
