#include "authoring/PasswordStrength.h"

#include <cmath>
#include <cstring>

#include <zxcvbn.h>

#include "authoring/HostFiles.h"
#include "storage/engine/crypto/SecureWipe.h"

namespace pictavo::authoring {

namespace {

struct Unit {
  double Seconds;
  const char* Singular;
  const char* Plural;
};

constexpr double kYear = 365.2425 * 86400;

// Each unit is used while the rounded count stays below the next unit's
// start, so a time reads "about 23 hours", then "about 1 day".
constexpr Unit kUnits[] = {
    {1, "second", "seconds"},
    {60, "minute", "minutes"},
    {3600, "hour", "hours"},
    {86400, "day", "days"},
    {kYear / 12, "month", "months"},
    {kYear, "year", "years"},
    {1e3 * kYear, "thousand years", "thousand years"},
    {1e6 * kYear, "million years", "million years"},
    {1e9 * kYear, "billion years", "billion years"},
};
constexpr double kUnitEnds[] = {60, 60, 24, 60, 12, 1000, 1000, 1000, 1000};

// The password as the estimator takes it (a C text), wiped when done.
class EstimatorText {
public:
  explicit EstimatorText(const std::string& text) : FText(text.c_str()) {}
  ~EstimatorText() { SecureWipe(FText); }
  EstimatorText(const EstimatorText&) = delete;
  EstimatorText& operator=(const EstimatorText&) = delete;
  const char* CStr() const { return FText.c_str(); }

private:
  std::string FText;  // stops at the first zero byte
};

}  // namespace

std::string TimeToGuessText(double seconds) {
  if (!(seconds >= 1)) return "less than a second";
  for (size_t i = 0; i < std::size(kUnits); ++i) {
    const double count = std::round(seconds / kUnits[i].Seconds);
    if (count < kUnitEnds[i]) {
      const long long n = static_cast<long long>(count);
      return "about " + std::to_string(n) + " " + (n == 1 ? kUnits[i].Singular : kUnits[i].Plural);
    }
  }
  return "more than a trillion years";
}

PasswordStrength EstimatePasswordStrength(const std::string& password, const std::vector<std::string>& userWords) {
  PasswordStrength s;
  {
    EstimatorText text(password);
    if (*text.CStr() != '\0') {
      std::vector<const char*> words;
      for (const std::string& w : userWords)
        if (!w.empty()) words.push_back(w.c_str());
      words.push_back(nullptr);
      s.EntropyBits = ZxcvbnMatch(text.CStr(), words.data(), nullptr);
    }
  }
  if (!(s.EntropyBits > 0)) s.EntropyBits = 0;
  s.Guesses = std::exp2(s.EntropyBits);
  s.SecondsToGuess = s.Guesses / kGuessesPerSecond;
  s.Weak = s.SecondsToGuess < kWeakBelowSeconds;
  s.Wording = TimeToGuessText(s.SecondsToGuess) + " to guess at " + kGuessRateText;
  return s;
}

PasswordStrength EstimateNewPasswordStrength(const std::string& password, const std::string& protectedName) {
  return EstimatePasswordStrength(password, {HostPathText(HostPath(protectedName).stem())});
}

std::string PasswordStrengthText(const PasswordStrength& strength) { return "password strength: " + strength.Wording; }

}  // namespace pictavo::authoring
