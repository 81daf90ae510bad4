// How long a guessing attack on a password would take, for the front ends to
// say when a password is chosen (a new storage, a changed password, a stored
// file's own password).
//
// A storage's key comes from one RIPEMD-256 of the password (no salt, no
// repeated hashing), so anyone who has the file can try passwords as fast as
// one hash, one key expansion and two deciphered blocks allow: measured at
// kGuessesPerSecond on one processor core (bench/crypto/guess_rate_bench,
// the "lean" row; bench/README.md says how). How many guesses a password
// needs comes from the zxcvbn estimator (dictionaries, names, dates,
// keyboard walks, repeats, sequences), linked in with its dictionaries
// compiled in: nothing is looked up at run time.
//
// The estimate is advice: a front end says it and warns when Weak, and never
// refuses a password for it. Nothing here keeps, prints or logs the password;
// the one copy made for the estimator is wiped.
#pragma once

#include <string>
#include <vector>

namespace pictavo::authoring {

// Guesses a second that one core of the measuring machine tried against a
// storage's password record and key check (an AMD EPYC core with AES-NI;
// 3.53 million at the time), rounded down to the figure the wording states.
constexpr double kGuessesPerSecond = 3.5e6;
constexpr const char* kGuessRateText = "3.5 million guesses a second (one processor core)";

// Below this time to guess at kGuessesPerSecond a password is Weak: a
// century. The rate is one core's; whoever has the file can use a thousand
// cores or a graphics card, so a century here is about a month for them, and
// a shorter time is within reach of anyone determined.
constexpr double kWeakBelowSeconds = 100 * 365.2425 * 86400;

struct PasswordStrength {
  double EntropyBits = 0;     // the estimator's figure: log2 of Guesses
  double Guesses = 1;         // guesses an attacker needs, by the estimator
  double SecondsToGuess = 0;  // Guesses / kGuessesPerSecond
  bool Weak = true;           // SecondsToGuess < kWeakBelowSeconds
  // "about 3 hours to guess at 3.5 million guesses a second (one processor
  // core)": the time and the rate it assumes, for the front end's sentence.
  std::string Wording;
};

// The strength of password (its bytes up to a zero byte, if any: a shorter
// text can only seem weaker). userWords are words an attacker would try
// first (the storage's name, the author's): a password built on them counts
// as weak as a dictionary word. An empty password gives 0 bits.
PasswordStrength EstimatePasswordStrength(const std::string& password,
                                          const std::vector<std::string>& userWords = {});

// The strength of a new password for what it protects: the name of that
// (a storage's path or a stored file's name, UTF-8 as the front end shows
// it) is one of the first guesses of anyone who has the file.
PasswordStrength EstimateNewPasswordStrength(const std::string& password, const std::string& protectedName);

// The front ends' words for an estimate, so that both say the same:
// "password strength: about 2 years to guess at 3.5 million guesses a second
// (one processor core)", and, for a Weak one, the advice that follows it.
std::string PasswordStrengthText(const PasswordStrength& strength);
constexpr const char* kWeakPasswordAdvice =
    "a weak password: anyone who has the storage file can find it in that time; a longer one (several unrelated "
    "words) is safer";

// "less than a second", "about 1 minute", "about 3 hours", "about 40
// thousand years", "more than a trillion years".
std::string TimeToGuessText(double seconds);

}  // namespace pictavo::authoring
