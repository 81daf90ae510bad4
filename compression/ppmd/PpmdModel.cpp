#include "compression/ppmd/PpmdModel.h"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pictavo::ppmd {

namespace {
constexpr uint32_t kMaxFreq = 124;        // a state above this rescales its context
constexpr uint32_t kOneStateScale = 1u << kOneStateScaleBits;
constexpr int kEstimatorPeriodBits = 7;   // an estimator adapts until its shift reaches this
constexpr int kMaxListed = 2 * kMaxOrder + 4;  // states one successor build can list
}  // namespace

// The small steps shared by encoder and decoder are folded into both: calls
// and the reloads of the model's fields around them cost as much as the steps.
#if defined(__GNUC__) || defined(__clang__)
#define PPMD_INLINE inline __attribute__((always_inline))
#else
#define PPMD_INLINE inline
#endif

Model::Model(SubAllocator& memory, int maxOrder) : FMemory(memory), FRecords(memory.Base()), FMaxOrder(maxOrder) {}

namespace {
// Asks the processor to start loading a record that will be needed shortly.
// Most of the coding time goes into waiting for records of the model memory,
// which are scattered over many megabytes; a hint given as soon as a
// reference is known overlaps that wait with the work still to be done. It
// changes no result.
inline void Prefetch(const uint8_t* p) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(p);
#else
  (void)p;
#endif
}

// State arrays are walked four states per step where a walk may run long:
// one branch (or none) per four states instead of one per state.

// Whether one of the four states from st holds the symbol (c may be -1).
inline bool AnyOfFour(const uint8_t* st, int c) {
  return ((st[kStSymbol] == c) | (st[kStateSize + kStSymbol] == c) | (st[2 * kStateSize + kStSymbol] == c) |
          (st[3 * kStateSize + kStSymbol] == c)) != 0;
}
inline uint32_t MaskedFreqOfFour(const uint8_t* st, const uint8_t* mask) {
  return static_cast<uint32_t>(st[kStFreq] & mask[st[kStSymbol]]) +
         (st[kStateSize + kStFreq] & mask[st[kStateSize + kStSymbol]]) +
         (st[2 * kStateSize + kStFreq] & mask[st[2 * kStateSize + kStSymbol]]) +
         (st[3 * kStateSize + kStFreq] & mask[st[3 * kStateSize + kStSymbol]]);
}
// The frequencies of the states in [st, end) that the mask lets through.
inline uint32_t MaskedFreqs(const uint8_t* st, const uint8_t* end, const uint8_t* mask) {
  uint32_t sum = 0;
  for (; end - st >= 4 * kStateSize; st += 4 * kStateSize) sum += MaskedFreqOfFour(st, mask);
  for (; st != end; st += kStateSize) sum += st[kStFreq] & mask[st[kStSymbol]];
  return sum;
}
// Masks the symbols of the states in [st, end).
inline void MaskAll(const uint8_t* st, const uint8_t* end, uint8_t* mask) {
  for (; end - st >= 4 * kStateSize; st += 4 * kStateSize) {
    mask[st[kStSymbol]] = 0;
    mask[st[kStateSize + kStSymbol]] = 0;
    mask[st[2 * kStateSize + kStSymbol]] = 0;
    mask[st[3 * kStateSize + kStSymbol]] = 0;
  }
  for (; st != end; st += kStateSize) mask[st[kStSymbol]] = 0;
}
inline uint32_t FreqOfFour(const uint8_t* st) {
  return static_cast<uint32_t>(st[kStFreq]) + st[kStateSize + kStFreq] + st[2 * kStateSize + kStFreq] +
         st[3 * kStateSize + kStFreq];
}

// A view of the model memory for the record accessors. Each coding function
// copies the base into one of these on its stack: the copy cannot be changed by
// the many byte stores into the model, so the compiler keeps it in a register
// instead of reloading the member after every store.
struct Records {
  uint8_t* const m;

  uint32_t NumStats(uint32_t ctx) const { return le::GetU16(m + ctx + kCtxNumStats); }
  void SetNumStats(uint32_t ctx, uint32_t v) const { le::PutU16(m + ctx + kCtxNumStats, static_cast<uint16_t>(v)); }
  uint32_t SummFreq(uint32_t ctx) const { return le::GetU16(m + ctx + kCtxSummFreq); }
  void SetSummFreq(uint32_t ctx, uint32_t v) const { le::PutU16(m + ctx + kCtxSummFreq, static_cast<uint16_t>(v)); }
  uint32_t Stats(uint32_t ctx) const { return le::GetU32(m + ctx + kCtxStats); }
  void SetStats(uint32_t ctx, uint32_t v) const { le::PutU32(m + ctx + kCtxStats, v); }
  uint32_t Suffix(uint32_t ctx) const { return le::GetU32(m + ctx + kCtxSuffix); }
  void SetSuffix(uint32_t ctx, uint32_t v) const { le::PutU32(m + ctx + kCtxSuffix, v); }
  static uint32_t OneState(uint32_t ctx) { return ctx + kCtxOneState; }
  uint8_t& Symbol(uint32_t st) const { return m[st + kStSymbol]; }
  uint8_t& Freq(uint32_t st) const { return m[st + kStFreq]; }
  uint32_t Successor(uint32_t st) const { return le::GetU32(m + st + kStSuccessor); }
  void SetSuccessor(uint32_t st, uint32_t v) const { le::PutU32(m + st + kStSuccessor, v); }
  void CopyState(uint32_t to, uint32_t from) const { std::memcpy(m + to, m + from, kStateSize); }
  void SwapStates(uint32_t a, uint32_t b) const {
    uint8_t t[kStateSize];
    std::memcpy(t, m + a, kStateSize);
    std::memcpy(m + a, m + b, kStateSize);
    std::memcpy(m + b, t, kStateSize);
  }
  // A context's state for a symbol it is known to hold; a damaged model that
  // lacks it fails instead of running off the array. Four states per branch:
  // the search runs after nearly every symbol, often over order 0's 256.
  uint32_t StateOf(uint32_t ctx, uint8_t symbol) const {
    const uint32_t n = NumStats(ctx);
    if (n <= 1) return OneState(ctx);
    const uint8_t* st = m + Stats(ctx);
    const uint8_t* const end = st + n * kStateSize;
    while (end - st >= 4 * kStateSize && !AnyOfFour(st, symbol)) st += 4 * kStateSize;
    for (; st != end; st += kStateSize)
      if (st[kStSymbol] == symbol) return static_cast<uint32_t>(st - m);
    throw ModelFault{};
  }
};
}  // namespace

void Model::ClearMask() { std::memset(FMask, 0xFF, sizeof FMask); }

namespace {
// The starting one-state probabilities, worked out once by the compiler: each
// block starts a fresh model, and the 2048 divisions cost more than the whole
// rest of the start when most blocks are small files.
struct OneStateStart {
  uint16_t p[128][16];
};
constexpr OneStateStart kOneStateStart = [] {
  OneStateStart t{};
  for (int i = 0; i < 128; ++i)
    for (int k = 0; k < 16; ++k) t.p[i][k] = static_cast<uint16_t>(16384 - OneStateInitialEscapes[k] / (i + 2));
  return t;
}();
}  // namespace

void Model::ResetTables() {
  static_assert(sizeof kOneStateStart.p == sizeof FOneStateProbabilities);
  std::memcpy(FOneStateProbabilities, kOneStateStart.p, sizeof FOneStateProbabilities);
  for (int i = 0; i < 43; ++i)
    for (int k = 0; k < 8; ++k) FEstimators[i][k] = Estimator{static_cast<uint16_t>((4 * i + 10) * 8), 3, 3};
  FFullEstimator = Estimator{0, kEstimatorPeriodBits, 0};
}

void Model::Start() {
  const Records r{FRecords};
  FMemory.Reset();
  const uint32_t order0 = FMemory.AllocContext();
  const uint32_t stats = FMemory.AllocUnits(kMaxUnits);
  if (order0 == 0 || stats == 0) throw ModelFault{};  // cannot happen with 1 MiB or more
  FOrder0 = order0;
  std::memset(FOrder0Freq, 1, sizeof FOrder0Freq);
  for (int i = 0; i < 256; ++i) FOrder0Index[i] = static_cast<uint8_t>(i);
  r.SetNumStats(order0, 256);
  r.SetSummFreq(order0, 257);
  r.SetStats(order0, stats);
  r.SetSuffix(order0, 0);
  for (uint32_t i = 0; i < 256; ++i) {
    const uint32_t st = stats + i * kStateSize;
    r.Symbol(st) = static_cast<uint8_t>(i);
    r.Freq(st) = 1;
    r.SetSuccessor(st, 0);
  }
  FPreviousHit = 0;
  FOrderDrop = 1;

  // A chain of contexts for a run of symbol 0, the last one pending.
  uint32_t ctx = order0;
  uint32_t st = stats;
  uint32_t next = 0;
  for (int k = 1; k <= FMaxOrder; ++k) {
    next = FMemory.AllocContext();
    if (next == 0) throw ModelFault{};
    r.SetSuccessor(st, next);
    r.SetNumStats(next, 1);
    r.SetSuffix(next, ctx);
    if (k == FMaxOrder) break;
    st = r.OneState(next);
    r.Symbol(st) = 0;
    r.Freq(st) = 1;
    ctx = next;
  }
  r.SetNumStats(next, 0);
  FPending = next;
  FCurrent = FTop = r.Suffix(next);

  ResetTables();
}

// Out of model memory: start afresh.
void Model::Restart() { Start(); }

// ---------------------------------------------------------------------------
// Coding one symbol. The three kinds of context (one state, full, masked) each
// have an encoder and a decoder that share the model changes.

PPMD_INLINE uint16_t& Model::OneStateProbability(uint32_t st) {
  const Records r{FRecords};
  // Nearly every one-state context codes a hit, which moves on to the state's
  // successor: its load starts before the coder's arithmetic.
  Prefetch(r.m + r.Successor(st));
  const uint32_t suffix = r.Suffix(FCurrent);
  const uint32_t suffixCount = std::min<uint32_t>(r.NumStats(suffix), 256);
  // Both outcomes visit the suffix's states next: a miss codes there, a hit
  // updates the symbol's state there.
  if (suffixCount > 1) Prefetch(r.m + r.Stats(suffix));
  return FOneStateProbabilities[(r.Freq(st) - 1) & 127][FPreviousHit + OneStateColumnByCount[suffixCount]];
}

PPMD_INLINE void Model::OneStateHit(uint32_t st, uint16_t& p) {
  const Records r{FRecords};
  FFound = st;
  if (r.Freq(st) < 128) ++r.Freq(st);
  p = static_cast<uint16_t>(p + 128 - ((p + 32) >> 7));
  FPreviousHit = 1;
}

PPMD_INLINE void Model::OneStateMiss(uint32_t st, uint16_t& p) {
  const Records r{FRecords};
  p = static_cast<uint16_t>(p - ((p + 32) >> 7));
  FInitialEscape = InitialEscapeOfProbability[(p >> 10) & 15];
  FMaskedCount = 1;
  ClearMask();
  FMask[r.Symbol(st)] = 0;
  FPreviousHit = 0;
  FFound = 0;
}

void Model::EncodeOneState(RangeEncoder& rc, int c) {
  const Records r{FRecords};
  const uint32_t st = r.OneState(FCurrent);
  uint16_t& p = OneStateProbability(st);
  if (r.Symbol(st) == c) {
    rc.EncodeOneState(0, p);
    OneStateHit(st, p);
  } else {
    rc.EncodeOneState(p, kOneStateScale);
    OneStateMiss(st, p);
  }
}

void Model::DecodeOneState(RangeDecoder& rc) {
  const Records r{FRecords};
  const uint32_t st = r.OneState(FCurrent);
  uint16_t& p = OneStateProbability(st);
  if (rc.GetCountOneState() < p) {
    rc.Decode(0, p);
    OneStateHit(st, p);
  } else {
    rc.Decode(p, kOneStateScale);
    OneStateMiss(st, p);
  }
}

// The state found in a full context gains 4; a state behind the first one
// moves ahead of its neighbour when it overtakes it.
PPMD_INLINE void Model::FullFound(uint32_t st, bool first) {
  const Records r{FRecords};
  Prefetch(r.m + r.Successor(st));
  FFound = st;
  r.Freq(st) = static_cast<uint8_t>(r.Freq(st) + 4);
  r.SetSummFreq(FCurrent, r.SummFreq(FCurrent) + 4);
  NoteOrder0(FCurrent, st);
  if (first) {
    if (r.Freq(st) > kMaxFreq) Rescale();
    return;
  }
  if (r.Freq(st) > r.Freq(st - kStateSize)) {
    r.SwapStates(st, st - kStateSize);
    FFound = st - kStateSize;
    if (FCurrent == FOrder0) Order0MovedUp(FFound);
    if (r.Freq(FFound) > kMaxFreq) Rescale();
  }
}

void Model::FullEscape(uint32_t count) {
  const Records r{FRecords};
  FMaskedCount = count;
  ClearMask();
  const uint8_t* const first = r.m + r.Stats(FCurrent);
  MaskAll(first, first + count * kStateSize, FMask);
  FFound = 0;
}

// The searches below go four states per branch while the symbol (or the
// count) lies further on: a photograph escapes nearly every full context, so
// the whole array is walked for most symbols.
void Model::EncodeFull(RangeEncoder& rc, int c) {
  const Records r{FRecords};
  Prefetch(r.m + r.Suffix(FCurrent));  // the model update visits the suffix next
  const uint32_t count = r.NumStats(FCurrent);
  const uint32_t total = r.SummFreq(FCurrent);
  const uint8_t* st = r.m + r.Stats(FCurrent);
  uint32_t sum = st[kStFreq];
  if (st[kStSymbol] == c) {
    rc.Encode(0, sum, total);
    FPreviousHit = 2 * sum > total;
    FullFound(static_cast<uint32_t>(st - r.m), true);
    return;
  }
  FPreviousHit = 0;
  const uint8_t* const end = st + count * kStateSize;
  st += kStateSize;
  while (end - st >= 4 * kStateSize && !AnyOfFour(st, c)) {
    sum += FreqOfFour(st);
    st += 4 * kStateSize;
  }
  for (; st < end; st += kStateSize) {
    if (st[kStSymbol] == c) {
      rc.Encode(sum, sum + st[kStFreq], total);
      FullFound(static_cast<uint32_t>(st - r.m), false);
      return;
    }
    sum += st[kStFreq];
  }
  rc.Encode(sum, total, total);
  FullEscape(count);
}

void Model::DecodeFull(RangeDecoder& rc) {
  const Records r{FRecords};
  Prefetch(r.m + r.Suffix(FCurrent));  // the model update visits the suffix next
  const uint32_t count = r.NumStats(FCurrent);
  const uint32_t total = r.SummFreq(FCurrent);
  const uint8_t* st = r.m + r.Stats(FCurrent);
  // The first state is the likeliest to be coded: the load of its successor
  // overlaps the coder's divisions.
  Prefetch(r.m + le::GetU32(st + kStSuccessor));
  const uint32_t target = rc.GetCount(total);
  uint32_t sum = st[kStFreq];
  if (target < sum) {
    rc.Decode(0, sum);
    FPreviousHit = 2 * sum > total;
    FullFound(static_cast<uint32_t>(st - r.m), true);
    return;
  }
  FPreviousHit = 0;
  const uint8_t* const end = st + count * kStateSize;
  st += kStateSize;
  while (end - st >= 4 * kStateSize) {
    const uint32_t next = sum + FreqOfFour(st);
    if (next > target) break;
    sum = next;
    st += 4 * kStateSize;
  }
  for (; st < end; st += kStateSize) {
    sum += st[kStFreq];
    if (sum > target) {
      rc.Decode(sum - st[kStFreq], sum);
      FullFound(static_cast<uint32_t>(st - r.m), false);
      return;
    }
  }
  rc.Decode(sum, total);
  FullEscape(count);
}

// Picks the estimator for a context with `unmasked` symbols left and draws the
// escape estimate from it. This and MaskedFound stay calls: folded into the
// masked coders they made coding slower (by 5 to 10 % at order 13), the
// coders' walks then keeping fewer values in registers.
Model::Estimator* Model::MakeEstimate(uint32_t numStats, uint32_t unmasked, uint32_t& estimate) {
  const Records r{FRecords};
  if (numStats == 256) {
    estimate = 1;
    return &FFullEstimator;
  }
  const int32_t n = static_cast<int32_t>(numStats);
  const int32_t d = static_cast<int32_t>(unmasked);
  const uint32_t suffix = r.Suffix(FCurrent);
  const int32_t suffixCount = static_cast<int32_t>(r.NumStats(suffix));
  // The suffix's states come next: the coder escapes to it, or the model
  // update raises the symbol there.
  if (suffixCount > 1) Prefetch(r.m + r.Stats(suffix));
  const int column = (d < suffixCount - n ? 1 : 0) + (static_cast<int32_t>(r.SummFreq(FCurrent)) < 11 * n ? 2 : 0) +
                     (static_cast<int32_t>(FMaskedCount) > d ? 4 : 0);
  Estimator* see = &FEstimators[EstimatorRowByCount[std::min<uint32_t>(unmasked, 256)]][column];
  const uint32_t drawn = see->sum >> see->shift;
  see->sum = static_cast<uint16_t>(see->sum - drawn);
  estimate = (drawn & 1023) != 0 ? (drawn & 1023) : 1;
  return see;
}

void Model::MaskedFound(uint32_t st, Estimator* see) {
  const Records r{FRecords};
  if (see->shift < kEstimatorPeriodBits && --see->count == 0) {
    see->sum = static_cast<uint16_t>(see->sum * 2);
    see->count = static_cast<uint8_t>(3 << see->shift);
    ++see->shift;
  }
  Prefetch(r.m + r.Successor(st));
  FFound = st;
  r.Freq(st) = static_cast<uint8_t>(r.Freq(st) + 4);
  r.SetSummFreq(FCurrent, r.SummFreq(FCurrent) + 4);
  NoteOrder0(FCurrent, st);
  if (r.Freq(st) > kMaxFreq) Rescale();
}

// Most of the coding time of incompressible data (photographs) goes into the
// two walks below: nearly every symbol escapes to a context holding most of
// the 256 symbols, of which only a few are masked. The walks have no branch on
// the mask (a masked state adds its frequency ANDed with 0) and take four
// states per step where they run to the end; the encoder marks the states
// only when it escapes.
// From state st on, with the masked sum of the states before it, the state
// whose masked count holds target is the one coded. Only an unmasked state
// moves the sum, so the state found is one; none found means the model and
// the stream disagree.
inline void Model::DecodeMaskedFrom(RangeDecoder& rc, const uint8_t* st, const uint8_t* end, uint32_t sum,
                                    uint32_t target, Estimator* see) {
  for (; st != end; st += kStateSize) {
    const uint32_t f = st[kStFreq] & FMask[st[kStSymbol]];
    if (sum + f > target) {
      rc.Decode(sum, sum + f);
      MaskedFound(static_cast<uint32_t>(st - FRecords), see);
      return;
    }
    sum += f;
  }
  throw ModelFault{};
}

// An escape from a masked context: its symbols join the mask.
inline void Model::MaskedEscape(const uint8_t* first, const uint8_t* end, uint32_t scale, uint32_t count,
                                Estimator* see) {
  MaskAll(first, end, FMask);
  see->sum = static_cast<uint16_t>(see->sum + scale);
  FMaskedCount = count;
  FFound = 0;
}

void Model::EncodeMasked(RangeEncoder& rc, int c) {
  const Records r{FRecords};
  Prefetch(r.m + r.Stats(FCurrent));  // wanted while the estimator reads the suffix
  const uint32_t count = r.NumStats(FCurrent);
  if (count <= FMaskedCount || count > 256) throw ModelFault{};
  uint32_t estimate;
  Estimator* see = MakeEstimate(count, count - FMaskedCount, estimate);
  const uint8_t* const mask = FMask;
  const uint8_t* const first = r.m + r.Stats(FCurrent);
  const uint8_t* const end = first + count * kStateSize;
  const uint8_t* st = first;
  if (FCurrent == FOrder0 && count == 256 && c >= 0) {
    // The symbol's place is known: the states before it and the total are
    // summed from the by-symbol rows, without a walk of the states.
    const uint8_t* const at = first + FOrder0Index[c] * kStateSize;
    if (at[kStSymbol] == c) {
      uint32_t low, all;
      Order0MaskedSums(FOrder0Index[c], low, all);
      rc.Encode(low, low + at[kStFreq], estimate + all);
      MaskedFound(static_cast<uint32_t>(at - r.m), see);
      return;
    }
  }
  uint32_t low = 0;
  // c is never masked: it escaped every context whose symbols were marked.
  // The search takes four states per step with no test for the end between
  // them; the symbol is mostly near the front, so a test for it per state
  // costs less than one per four states plus a second look inside the four.
  const uint8_t* found = nullptr;
  for (; end - st >= 4 * kStateSize; st += 4 * kStateSize) {
    if (st[kStSymbol] == c) {
      found = st;
      break;
    }
    low += st[kStFreq] & mask[st[kStSymbol]];
    if (st[kStateSize + kStSymbol] == c) {
      found = st + kStateSize;
      break;
    }
    low += st[kStateSize + kStFreq] & mask[st[kStateSize + kStSymbol]];
    if (st[2 * kStateSize + kStSymbol] == c) {
      found = st + 2 * kStateSize;
      break;
    }
    low += st[2 * kStateSize + kStFreq] & mask[st[2 * kStateSize + kStSymbol]];
    if (st[3 * kStateSize + kStSymbol] == c) {
      found = st + 3 * kStateSize;
      break;
    }
    low += st[3 * kStateSize + kStFreq] & mask[st[3 * kStateSize + kStSymbol]];
  }
  if (found == nullptr) {
    for (; st != end && st[kStSymbol] != c; st += kStateSize) low += st[kStFreq] & mask[st[kStSymbol]];
    if (st != end) found = st;
  }
  if (found != nullptr) {
    const uint32_t hi = FCurrent == FOrder0 ? Order0Unmasked()
                                            : low + found[kStFreq] + MaskedFreqs(found + kStateSize, end, mask);
    rc.Encode(low, low + found[kStFreq], estimate + hi);
    MaskedFound(static_cast<uint32_t>(found - r.m), see);
    return;
  }
  const uint32_t scale = estimate + low;
  rc.Encode(low, scale, scale);
  MaskedEscape(first, end, scale, count, see);
}

void Model::DecodeMasked(RangeDecoder& rc) {
  const Records r{FRecords};
  Prefetch(r.m + r.Stats(FCurrent));  // wanted while the estimator reads the suffix
  const uint32_t count = r.NumStats(FCurrent);
  if (count <= FMaskedCount || count > 256) throw ModelFault{};
  uint32_t estimate;
  Estimator* see = MakeEstimate(count, count - FMaskedCount, estimate);
  const uint8_t* const mask = FMask;
  const uint8_t* const first = r.m + r.Stats(FCurrent);
  const uint8_t* const end = first + count * kStateSize;
  const uint8_t* st = first;
  if (FCurrent == FOrder0) {
    // The total comes without a walk; the states are searched from the front
    // only as far as the coded count, which mostly lies near it.
    const uint32_t hi = Order0Unmasked();
    const uint32_t scale = estimate + hi;
    const uint32_t target = rc.GetCount(scale);
    if (target < hi) {
      uint32_t sum = 0;
      for (; end - st >= 4 * kStateSize; st += 4 * kStateSize) {
        const uint32_t next = sum + MaskedFreqOfFour(st, mask);
        if (next > target) break;
        sum = next;
      }
      DecodeMaskedFrom(rc, st, end, sum, target, see);
      return;
    }
    rc.Decode(hi, scale);
    MaskedEscape(first, end, scale, count, see);
    return;
  }
  // The walk keeps the running sum after every four states (the last entry is
  // the whole sum), so that finding the coded count takes a binary search and
  // at most four states instead of a second walk.
  uint32_t sums[256 / 4 + 1];
  uint32_t groups = 0;
  uint32_t hi = 0;
  for (; end - st >= 4 * kStateSize; st += 4 * kStateSize) sums[groups++] = hi += MaskedFreqOfFour(st, mask);
  for (; st != end; st += kStateSize) hi += st[kStFreq] & mask[st[kStSymbol]];
  sums[groups] = hi;
  const uint32_t scale = estimate + hi;
  const uint32_t target = rc.GetCount(scale);
  if (target < hi) {
    // The first group whose running sum passes the target; sums[groups] is one.
    uint32_t k = 0;
    for (uint32_t len = groups + 1; len > 1;) {
      const uint32_t half = len >> 1;
      k += sums[k + half - 1] <= target ? half : 0;
      len -= half;
    }
    // Only an unmasked state moves the sum, so the state that passes the
    // target is one.
    uint32_t sum = k == 0 ? 0 : sums[k - 1];
    DecodeMaskedFrom(rc, first + k * 4 * kStateSize, end, sum, target, see);
    return;
  }
  rc.Decode(hi, scale);
  MaskedEscape(first, end, scale, count, see);
}

// Runs after every coded symbol; the common case (the found state leads to a
// context of the maximum order that already exists) is kept small enough to
// be inlined into the coding loops.
inline void Model::NextContext() {
  const Records r{FRecords};
  const uint32_t successor = r.Successor(FFound);
  if (FOrderDrop == 0 && successor != 0) {
    const uint32_t n = r.NumStats(successor);
    if (n != 0) {
      // The next symbol reads the state array of a larger context, or the
      // suffix of a one-state context.
      Prefetch(r.m + (n > 1 ? r.Stats(successor) : r.Suffix(successor)));
      FCurrent = FTop = successor;
      return;
    }
  }
  UpdateModel();
}

PPMD_INLINE bool Model::EncodeSymbol(RangeEncoder& rc, int c) {
  const Records r{FRecords};
  if (r.NumStats(FCurrent) == 1)
    EncodeOneState(rc, c);
  else
    EncodeFull(rc, c);
  while (FFound == 0) {
    rc.Normalize();
    do {
      ++FOrderDrop;
      FCurrent = r.Suffix(FCurrent);
      if (FCurrent == 0) return false;
    } while (r.NumStats(FCurrent) == FMaskedCount);
    EncodeMasked(rc, c);
  }
  NextContext();
  rc.Normalize();
  return true;
}

PPMD_INLINE int Model::DecodeSymbol(RangeDecoder& rc) {
  const Records r{FRecords};
  if (r.NumStats(FCurrent) == 1)
    DecodeOneState(rc);
  else
    DecodeFull(rc);
  while (FFound == 0) {
    rc.Normalize();
    do {
      ++FOrderDrop;
      FCurrent = r.Suffix(FCurrent);
      if (FCurrent == 0) return -1;
    } while (r.NumStats(FCurrent) == FMaskedCount);
    DecodeMasked(rc);
  }
  const int symbol = r.Symbol(FFound);
  NextContext();
  rc.Normalize();
  return symbol;
}

bool Model::EncodeBlock(RangeEncoder& rc, const uint8_t* in, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    EncodeSymbol(rc, in[i]);
    if (rc.Overflowed()) return false;
  }
  // The end: -1 matches no symbol and escapes down through order 0.
  if (EncodeSymbol(rc, -1)) throw ModelFault{};
  return !rc.Overflowed();
}

int32_t Model::DecodeBlock(RangeDecoder& rc, uint8_t* out, int32_t capacity) {
  int32_t produced = 0;
  for (;;) {
    const int symbol = DecodeSymbol(rc);
    if (symbol < 0) return produced;
    if (produced == capacity) return -1;
    out[produced++] = static_cast<uint8_t>(symbol);
  }
}

// ---------------------------------------------------------------------------
// Model growth. UpdateModel runs after nearly every symbol; it is kept in one
// piece (with CreateSuccessors and Rescale beside it) because the order of its
// memory operations is part of the format and splitting it would only hide
// that order.

void Model::UpdateModel() {
  const Records r{FRecords};
  const uint8_t fsSymbol = r.Symbol(FFound);
  const uint32_t fsFreq = r.Freq(FFound);
  const uint32_t fsSuccessor = r.Successor(FFound);

  // Step 1: the symbol also gains in the suffix.
  uint32_t p = 0;
  const uint32_t suffix = r.Suffix(FCurrent);
  if (fsFreq < 31 && suffix != 0) {
    if (r.NumStats(suffix) > 1) {
      p = StateIn(suffix, fsSymbol);
      if (p != r.Stats(suffix) && r.Freq(p) >= r.Freq(p - kStateSize)) {
        r.SwapStates(p, p - kStateSize);
        p -= kStateSize;
        if (suffix == FOrder0) Order0MovedUp(p);
      }
      if (r.Freq(p) < 108) {
        r.Freq(p) = static_cast<uint8_t>(r.Freq(p) + 2);
        r.SetSummFreq(suffix, r.SummFreq(suffix) + 2);
        NoteOrder0(suffix, p);
      }
    } else {
      p = r.OneState(suffix);
      if (r.Freq(p) < 32) ++r.Freq(p);
      NoteOrder0(suffix, p);
    }
  }

  // Step 2: at the maximum order the next context already exists or is built.
  if (FOrderDrop == 0) {
    if (!CreateSuccessors(2, 0)) return Restart();
    FCurrent = FTop = fsSuccessor;
    return;
  }

  // Step 3: the context that will follow the contexts above the current one.
  uint32_t successor;
  int flag;
  // A null successor can only reach here in a model of order 1 (its order-0
  // states start without successors); it then gets a pending context like the
  // lower orders. Models of order 2 and up never take this branch with null.
  if (--FOrderDrop == 0 && fsSuccessor != 0) {
    successor = fsSuccessor;
    flag = 1;
  } else {
    flag = 0;
    successor = FMemory.AllocContext();
    if (successor == 0) return Restart();
    r.SetNumStats(successor, 0);
  }

  // Step 4: the pending context learns its symbol.
  if (FPending != 0 && r.NumStats(FPending) == 0) {
    r.Symbol(r.OneState(FPending)) = fsSymbol;
    r.SetSuccessor(r.OneState(FPending), successor);
  }

  // Steps 5, 6: add the symbol to every context that escaped it.
  const uint32_t n = r.NumStats(FCurrent);
  // For a one-state current context this reads the state's bytes; the loop
  // below is then empty, so the value is not used.
  const int32_t s0 = static_cast<int32_t>(r.SummFreq(FCurrent)) - static_cast<int32_t>(n) -
                     (static_cast<int32_t>(fsFreq) - 1);
  for (uint32_t pc = FTop; pc != FCurrent; pc = r.Suffix(pc)) {
    if (pc == 0) throw ModelFault{};
    const uint32_t ns1 = r.NumStats(pc);
    if (ns1 == 1) {
      const uint32_t array = FMemory.AllocUnits(1);
      if (array == 0) return Restart();
      r.CopyState(array, r.OneState(pc));
      r.SetStats(pc, array);
      const uint32_t f = r.Freq(array) < 30 ? 2u * r.Freq(array) : 120u;
      r.Freq(array) = static_cast<uint8_t>(f);
      r.SetSummFreq(pc, f + FInitialEscape + (n > 3 ? 1 : 0));
    } else {
      if (ns1 == 0 || ns1 >= 256) throw ModelFault{};
      if ((ns1 & 1) == 0) {
        const uint32_t array = FMemory.ExpandUnits(r.Stats(pc), static_cast<int>(ns1 >> 1));
        if (array == 0) return Restart();
        r.SetStats(pc, array);
      }
      const uint32_t t = r.SummFreq(pc);
      r.SetSummFreq(pc, t + 2 * (8 * ns1 >= t && 4 * ns1 <= n ? 1 : 0) + (2 * ns1 < n ? 1 : 0));
    }
    int32_t total = static_cast<int32_t>(r.SummFreq(pc));
    int32_t cf = 2 * static_cast<int32_t>(fsFreq) * (total + 6);
    const int32_t sf = s0 + total;
    if (cf < 6 * sf) {
      cf = 1 + (cf > sf ? 1 : 0) + (cf >= 4 * sf ? 1 : 0);
      total += 3;
    } else {
      cf = 4 + (cf >= 9 * sf ? 1 : 0) + (cf >= 12 * sf ? 1 : 0) + (cf >= 15 * sf ? 1 : 0);
      total += cf;
    }
    r.SetSummFreq(pc, static_cast<uint32_t>(total));
    const uint32_t added = r.Stats(pc) + ns1 * kStateSize;
    r.Symbol(added) = fsSymbol;
    r.Freq(added) = static_cast<uint8_t>(cf);
    r.SetSuccessor(added, successor);
    r.SetNumStats(pc, ns1 + 1);
  }

  // Step 7: move on to the found state's successor, building it if pending.
  if (fsSuccessor != 0) {
    if (r.NumStats(fsSuccessor) == 0 && !CreateSuccessors(flag, p)) return Restart();
    FCurrent = r.Successor(FFound);
  } else {
    r.SetSuccessor(FFound, successor);
    ++FOrderDrop;
  }
  FTop = FCurrent;
  FPending = successor;
}

// Turns the pending context `up` (the found state's successor) into real
// contexts: one for every state down the suffix chain whose successor is `up`.
// skip 0 lists the found state too; skip 2 starts one order lower (the caller
// is at the maximum order). With p given, the walk starts at that state.
bool Model::CreateSuccessors(int skip, uint32_t p) {
  const Records r{FRecords};
  const uint32_t up = r.Successor(FFound);
  if (up == 0) throw ModelFault{};
  const uint8_t symbol = r.Symbol(FFound);
  uint32_t listed[kMaxListed];
  int count = 0;
  uint32_t pc = FCurrent;
  bool walk = true;
  if (skip == 0) {
    listed[count++] = FFound;
    walk = r.Suffix(pc) != 0;
  } else if (skip == 2) {
    pc = r.Suffix(pc);
    if (pc == 0) throw ModelFault{};
  }
  if (walk && p != 0) {
    pc = r.Suffix(pc);
    if (pc == 0) throw ModelFault{};
  }
  while (walk) {
    if (p == 0) {
      // Models of order 1 can reach order 0 here: the walk ends.
      if (r.Suffix(pc) == 0) break;
      pc = r.Suffix(pc);
      // The walk goes on to the next suffix: start loading it while this
      // context's states are searched.
      Prefetch(r.m + r.Suffix(pc));
      p = StateIn(pc, symbol);
    }
    if (r.Successor(p) != up) {
      pc = r.Successor(p);
      if (pc == 0) throw ModelFault{};
      break;
    }
    if (count == kMaxListed) throw ModelFault{};
    listed[count++] = p;
    p = 0;
    if (r.Suffix(pc) == 0) break;
  }

  // The frequency the new contexts give their single state.
  const uint32_t upState = r.OneState(up);
  if (r.NumStats(pc) > 1) {
    const uint32_t q = StateIn(pc, r.Symbol(upState));
    const int32_t cf = static_cast<int32_t>(r.Freq(q)) - 1;
    const int32_t s0 = static_cast<int32_t>(r.SummFreq(pc)) - static_cast<int32_t>(r.NumStats(pc)) - cf;
    int32_t f;
    if (2 * cf <= s0) {
      f = 1 + (5 * cf > s0 ? 1 : 0);
    } else {
      if (s0 <= 0) throw ModelFault{};
      f = 1 + (2 * cf + 3 * s0 - 1) / (2 * s0);
    }
    r.Freq(upState) = static_cast<uint8_t>(f);
  } else {
    r.Freq(upState) = r.Freq(r.OneState(pc));
  }

  for (int i = count - 1; i >= 0; --i) {
    const uint32_t ctx = FMemory.AllocContext();
    if (ctx == 0) return false;
    r.SetNumStats(ctx, 1);
    r.CopyState(r.OneState(ctx), upState);
    r.SetSuffix(ctx, pc);
    r.SetSuccessor(listed[i], ctx);
    pc = ctx;
  }
  if (FOrderDrop == 0) {
    r.SetNumStats(up, 1);
    r.SetSuffix(up, pc);
  }
  return true;
}

void Model::Rescale() {
  RescaleCurrent();
  if (FCurrent == FOrder0) ReadOrder0();
}

// The order-0 frequencies by symbol, read afresh from the context.
void Model::ReadOrder0() {
  const Records r{FRecords};
  std::memset(FOrder0Freq, 0, sizeof FOrder0Freq);
  const uint32_t n = r.NumStats(FOrder0);
  if (n <= 1) {
    NoteOrder0(FOrder0, r.OneState(FOrder0));
    return;
  }
  for (uint32_t i = 0, st = r.Stats(FOrder0); i < n; ++i, st += kStateSize) {
    NoteOrder0(FOrder0, st);
    FOrder0Index[r.Symbol(st)] = static_cast<uint8_t>(i);
  }
}

// A context's state for a symbol it is known to hold. The order-0 context
// holds all 256 symbols, and the update searches it for most symbols of a
// young model: its state is looked up by symbol, and searched for only if the
// lookup does not hold the symbol.
PPMD_INLINE uint32_t Model::StateIn(uint32_t ctx, uint8_t symbol) const {
  const Records r{FRecords};
  if (ctx == FOrder0 && r.NumStats(ctx) == 256) {
    const uint32_t st = r.Stats(ctx) + FOrder0Index[symbol] * kStateSize;
    if (r.Symbol(st) == symbol) return st;
  }
  return r.StateOf(ctx, symbol);
}

// The sum of the order-0 frequencies that the mask lets through: what a walk
// of the order-0 states would add up, from two rows of 256 bytes.
uint32_t Model::Order0Unmasked() const {
#if defined(__SSE2__)
  __m128i sums = _mm_setzero_si128();
  for (int i = 0; i < 256; i += 16) {
    const __m128i f = _mm_load_si128(reinterpret_cast<const __m128i*>(FOrder0Freq + i));
    const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(FMask + i));
    sums = _mm_add_epi64(sums, _mm_sad_epu8(_mm_and_si128(f, m), _mm_setzero_si128()));
  }
  return static_cast<uint32_t>(_mm_cvtsi128_si32(sums)) + static_cast<uint32_t>(_mm_extract_epi16(sums, 4));
#else
  uint32_t sum = 0;
  for (int i = 0; i < 256; ++i) sum += FOrder0Freq[i] & FMask[i];
  return sum;
#endif
}

// The sums that Order0Unmasked gives for all order-0 states, for the states in
// front of place (by FOrder0Index) and for all, from the three rows of 256
// bytes in one pass. A symbol coded at order 0 escaped every longer context,
// so it is mostly rare and stands dozens of places back (in text mostly
// within the first 128, in photographs anywhere): walking the states in front
// of it (a load of the mask per state) cost more than the whole pass, and the
// total needed a pass anyway.
void Model::Order0MaskedSums(uint32_t place, uint32_t& before, uint32_t& all) const {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  // place - 1 as the limit of an unsigned "at most"; place 0 has nothing in front.
  const __m128i last = _mm_set1_epi8(static_cast<char>(place - 1));
  const __m128i inFront = place == 0 ? zero : _mm_set1_epi8(-1);
  __m128i lows = zero, sums = zero;
  for (int i = 0; i < 256; i += 16) {
    const __m128i f = _mm_load_si128(reinterpret_cast<const __m128i*>(FOrder0Freq + i));
    const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(FMask + i));
    const __m128i at = _mm_loadu_si128(reinterpret_cast<const __m128i*>(FOrder0Index + i));
    const __m128i unmasked = _mm_and_si128(f, m);
    const __m128i front = _mm_and_si128(_mm_cmpeq_epi8(_mm_min_epu8(at, last), at), inFront);
    sums = _mm_add_epi64(sums, _mm_sad_epu8(unmasked, zero));
    lows = _mm_add_epi64(lows, _mm_sad_epu8(_mm_and_si128(unmasked, front), zero));
  }
  all = static_cast<uint32_t>(_mm_cvtsi128_si32(sums)) + static_cast<uint32_t>(_mm_extract_epi16(sums, 4));
  before = static_cast<uint32_t>(_mm_cvtsi128_si32(lows)) + static_cast<uint32_t>(_mm_extract_epi16(lows, 4));
#else
  before = all = 0;
  for (int i = 0; i < 256; ++i) {
    const uint32_t f = FOrder0Freq[i] & FMask[i];
    all += f;
    before += FOrder0Index[i] < place ? f : 0;
  }
#endif
}

// Halves the frequencies of the current context (its found state just passed
// the limit), keeps the states sorted by frequency, drops the states that fall
// to 0 and folds the escape frequency into the new total.
void Model::RescaleCurrent() {
  const Records r{FRecords};
  const uint32_t ctx = FCurrent;
  const uint32_t oldCount = r.NumStats(ctx);
  const uint32_t stats = r.Stats(ctx);
  for (uint32_t st = FFound; st != stats; st -= kStateSize) r.SwapStates(st, st - kStateSize);

  r.Freq(stats) = static_cast<uint8_t>(r.Freq(stats) + 4);
  r.SetSummFreq(ctx, r.SummFreq(ctx) + 4);
  int32_t escape = static_cast<int32_t>(r.SummFreq(ctx)) - r.Freq(stats);
  const uint32_t adder = FOrderDrop != 0 ? 1 : 0;
  r.Freq(stats) = static_cast<uint8_t>((r.Freq(stats) + adder) >> 1);
  uint32_t total = r.Freq(stats);

  for (uint32_t i = 1; i < oldCount; ++i) {
    const uint32_t st = stats + i * kStateSize;
    escape -= r.Freq(st);
    const uint8_t f = static_cast<uint8_t>((r.Freq(st) + adder) >> 1);
    r.Freq(st) = f;
    total += f;
    if (f > r.Freq(st - kStateSize)) {
      uint8_t moving[kStateSize];
      std::memcpy(moving, r.m + st, kStateSize);
      uint32_t at = st;
      do {
        r.CopyState(at, at - kStateSize);
        at -= kStateSize;
      } while (at != stats && f > r.Freq(at - kStateSize));
      std::memcpy(r.m + at, moving, kStateSize);
    }
  }
  r.SetSummFreq(ctx, total);

  uint32_t newCount = oldCount;
  if (r.Freq(stats + (oldCount - 1) * kStateSize) == 0) {
    uint32_t zeros = 0;
    while (zeros < oldCount && r.Freq(stats + (oldCount - 1 - zeros) * kStateSize) == 0) ++zeros;
    escape += static_cast<int32_t>(zeros);
    newCount = oldCount - zeros;
    if (newCount == 0) throw ModelFault{};
    r.SetNumStats(ctx, newCount);
    if (newCount == 1) {
      uint8_t single[kStateSize];
      std::memcpy(single, r.m + stats, kStateSize);
      do {
        single[kStFreq] = static_cast<uint8_t>(single[kStFreq] - (single[kStFreq] >> 1));
        escape >>= 1;
      } while (escape > 1);
      FMemory.FreeUnits(stats, static_cast<int>((oldCount + 1) >> 1));
      std::memcpy(r.m + r.OneState(ctx), single, kStateSize);
      FFound = r.OneState(ctx);
      return;
    }
  }
  r.SetSummFreq(ctx, r.SummFreq(ctx) + static_cast<uint32_t>(escape - (escape >> 1)));
  const uint32_t oldUnits = (oldCount + 1) >> 1;
  const uint32_t newUnits = (newCount + 1) >> 1;
  if (oldUnits != newUnits)
    r.SetStats(ctx, FMemory.ShrinkUnits(stats, static_cast<int>(oldUnits), static_cast<int>(newUnits)));
  FFound = r.Stats(ctx);
}

}  // namespace pictavo::ppmd
