#include "compression/ppmd/PpmdModel.h"

#include <algorithm>

namespace pictavo::ppmd {

namespace {
constexpr uint32_t kMaxFreq = 124;        // a state above this rescales its context
constexpr uint32_t kOneStateScale = 1u << kOneStateScaleBits;
constexpr int kEstimatorPeriodBits = 7;   // an estimator adapts until its shift reaches this
constexpr int kMaxListed = 2 * kMaxOrder + 4;  // states one successor build can list
}  // namespace

Model::Model(SubAllocator& memory, int maxOrder) : memory_(memory), m_(memory.Base()), maxOrder_(maxOrder) {}

void Model::SwapStates(uint32_t a, uint32_t b) {
  uint8_t t[kStateSize];
  std::memcpy(t, m_ + a, kStateSize);
  std::memcpy(m_ + a, m_ + b, kStateSize);
  std::memcpy(m_ + b, t, kStateSize);
}

// A context's state for a symbol it is known to hold; a damaged model that
// lacks it fails instead of running off the array.
uint32_t Model::StateOf(uint32_t ctx, uint8_t symbol) {
  const uint32_t n = NumStats(ctx);
  if (n <= 1) return OneState(ctx);
  uint32_t st = Stats(ctx);
  for (uint32_t i = 0; i < n; ++i, st += kStateSize)
    if (Symbol(st) == symbol) return st;
  throw ModelFault{};
}

void Model::ClearMask() { std::memset(mask_, 0, sizeof mask_); }

void Model::ResetTables() {
  for (int i = 0; i < 128; ++i)
    for (int k = 0; k < 16; ++k)
      oneStateProbabilities_[i][k] = static_cast<uint16_t>(16384 - OneStateInitialEscapes[k] / (i + 2));
  for (int i = 0; i < 43; ++i)
    for (int k = 0; k < 8; ++k) estimators_[i][k] = Estimator{static_cast<uint16_t>((4 * i + 10) * 8), 3, 3};
  fullEstimator_ = Estimator{0, kEstimatorPeriodBits, 0};
}

void Model::Start() {
  memory_.Reset();
  const uint32_t order0 = memory_.AllocContext();
  const uint32_t stats = memory_.AllocUnits(kMaxUnits);
  if (order0 == 0 || stats == 0) throw ModelFault{};  // cannot happen with 1 MiB or more
  SetNumStats(order0, 256);
  SetSummFreq(order0, 257);
  SetStats(order0, stats);
  SetSuffix(order0, 0);
  for (uint32_t i = 0; i < 256; ++i) {
    const uint32_t st = stats + i * kStateSize;
    Symbol(st) = static_cast<uint8_t>(i);
    Freq(st) = 1;
    SetSuccessor(st, 0);
  }
  previousHit_ = 0;
  orderDrop_ = 1;

  // A chain of contexts for a run of symbol 0, the last one pending.
  uint32_t ctx = order0;
  uint32_t st = stats;
  uint32_t next = 0;
  for (int k = 1; k <= maxOrder_; ++k) {
    next = memory_.AllocContext();
    if (next == 0) throw ModelFault{};
    SetSuccessor(st, next);
    SetNumStats(next, 1);
    SetSuffix(next, ctx);
    if (k == maxOrder_) break;
    st = OneState(next);
    Symbol(st) = 0;
    Freq(st) = 1;
    ctx = next;
  }
  SetNumStats(next, 0);
  pending_ = next;
  current_ = top_ = Suffix(next);

  ResetTables();
  ClearMask();
  maskStamp_ = 1;
}

// Out of model memory: start afresh. The stamp 0 makes the caller clear the
// mask, exactly as after a stamp that wrapped.
void Model::Restart() {
  Start();
  maskStamp_ = 0;
}

// ---------------------------------------------------------------------------
// Coding one symbol. The three kinds of context (one state, full, masked) each
// have an encoder and a decoder that share the model changes.

uint16_t& Model::OneStateProbability(uint32_t st) {
  const uint32_t suffixCount = std::min<uint32_t>(NumStats(Suffix(current_)), 256);
  return oneStateProbabilities_[(Freq(st) - 1) & 127][previousHit_ + OneStateColumnByCount[suffixCount]];
}

void Model::OneStateHit(uint32_t st, uint16_t& p) {
  found_ = st;
  if (Freq(st) < 128) ++Freq(st);
  p = static_cast<uint16_t>(p + 128 - ((p + 32) >> 7));
  previousHit_ = 1;
}

void Model::OneStateMiss(uint32_t st, uint16_t& p) {
  p = static_cast<uint16_t>(p - ((p + 32) >> 7));
  initialEscape_ = InitialEscapeOfProbability[(p >> 10) & 15];
  maskedCount_ = 1;
  Mask(Symbol(st));
  previousHit_ = 0;
  found_ = 0;
}

void Model::EncodeOneState(RangeEncoder& rc, int c) {
  const uint32_t st = OneState(current_);
  uint16_t& p = OneStateProbability(st);
  if (Symbol(st) == c) {
    rc.EncodeOneState(0, p);
    OneStateHit(st, p);
  } else {
    rc.EncodeOneState(p, kOneStateScale);
    OneStateMiss(st, p);
  }
}

void Model::DecodeOneState(RangeDecoder& rc) {
  const uint32_t st = OneState(current_);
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
void Model::FullFound(uint32_t st, bool first) {
  found_ = st;
  Freq(st) = static_cast<uint8_t>(Freq(st) + 4);
  SetSummFreq(current_, SummFreq(current_) + 4);
  if (first) {
    if (Freq(st) > kMaxFreq) Rescale();
    return;
  }
  if (Freq(st) > Freq(st - kStateSize)) {
    SwapStates(st, st - kStateSize);
    found_ = st - kStateSize;
    if (Freq(found_) > kMaxFreq) Rescale();
  }
}

void Model::FullEscape(uint32_t count) {
  maskedCount_ = count;
  uint32_t st = Stats(current_);
  for (uint32_t i = 0; i < count; ++i, st += kStateSize) Mask(Symbol(st));
  found_ = 0;
}

void Model::EncodeFull(RangeEncoder& rc, int c) {
  const uint32_t count = NumStats(current_);
  const uint32_t total = SummFreq(current_);
  uint32_t st = Stats(current_);
  uint32_t sum = Freq(st);
  if (Symbol(st) == c) {
    rc.Encode(0, sum, total);
    previousHit_ = 2 * sum > total;
    FullFound(st, true);
    return;
  }
  previousHit_ = 0;
  for (uint32_t i = 1; i < count; ++i) {
    st += kStateSize;
    if (Symbol(st) == c) {
      rc.Encode(sum, sum + Freq(st), total);
      FullFound(st, false);
      return;
    }
    sum += Freq(st);
  }
  rc.Encode(sum, total, total);
  FullEscape(count);
}

void Model::DecodeFull(RangeDecoder& rc) {
  const uint32_t count = NumStats(current_);
  const uint32_t total = SummFreq(current_);
  const uint32_t target = rc.GetCount(total);
  uint32_t st = Stats(current_);
  uint32_t sum = Freq(st);
  if (target < sum) {
    rc.Decode(0, sum);
    previousHit_ = 2 * sum > total;
    FullFound(st, true);
    return;
  }
  previousHit_ = 0;
  for (uint32_t i = 1; i < count; ++i) {
    st += kStateSize;
    sum += Freq(st);
    if (sum > target) {
      rc.Decode(sum - Freq(st), sum);
      FullFound(st, false);
      return;
    }
  }
  rc.Decode(sum, total);
  FullEscape(count);
}

// Picks the estimator for a context with `unmasked` symbols left and draws the
// escape estimate from it.
Model::Estimator* Model::MakeEstimate(uint32_t numStats, uint32_t unmasked, uint32_t& estimate) {
  if (numStats == 256) {
    estimate = 1;
    return &fullEstimator_;
  }
  const int32_t n = static_cast<int32_t>(numStats);
  const int32_t d = static_cast<int32_t>(unmasked);
  const int32_t suffixCount = static_cast<int32_t>(NumStats(Suffix(current_)));
  const int column = (d < suffixCount - n ? 1 : 0) + (static_cast<int32_t>(SummFreq(current_)) < 11 * n ? 2 : 0) +
                     (static_cast<int32_t>(maskedCount_) > d ? 4 : 0);
  Estimator* see = &estimators_[EstimatorRowByCount[std::min<uint32_t>(unmasked, 256)]][column];
  const uint32_t r = see->sum >> see->shift;
  see->sum = static_cast<uint16_t>(see->sum - r);
  estimate = (r & 1023) != 0 ? (r & 1023) : 1;
  return see;
}

void Model::MaskedFound(uint32_t st, Estimator* see) {
  if (see->shift < kEstimatorPeriodBits && --see->count == 0) {
    see->sum = static_cast<uint16_t>(see->sum * 2);
    see->count = static_cast<uint8_t>(3 << see->shift);
    ++see->shift;
  }
  found_ = st;
  Freq(st) = static_cast<uint8_t>(Freq(st) + 4);
  SetSummFreq(current_, SummFreq(current_) + 4);
  if (Freq(st) > kMaxFreq) Rescale();
  ++maskStamp_;
}

void Model::EncodeMasked(RangeEncoder& rc, int c) {
  const uint32_t count = NumStats(current_);
  if (count <= maskedCount_ || count > 256) throw ModelFault{};
  uint32_t estimate;
  Estimator* see = MakeEstimate(count, count - maskedCount_, estimate);
  uint32_t st = Stats(current_);
  uint32_t hi = 0;
  uint32_t i = 0;
  for (; i < count; ++i, st += kStateSize) {
    if (Masked(Symbol(st))) continue;
    hi += Freq(st);
    if (Symbol(st) == c) break;
    Mask(Symbol(st));
  }
  if (i < count) {
    const uint32_t foundState = st;
    const uint32_t highCount = hi;
    for (++i, st += kStateSize; i < count; ++i, st += kStateSize)
      if (!Masked(Symbol(st))) hi += Freq(st);
    rc.Encode(highCount - Freq(foundState), highCount, estimate + hi);
    MaskedFound(foundState, see);
    return;
  }
  const uint32_t scale = estimate + hi;
  rc.Encode(hi, scale, scale);
  see->sum = static_cast<uint16_t>(see->sum + scale);
  maskedCount_ = count;
  found_ = 0;
}

void Model::DecodeMasked(RangeDecoder& rc) {
  const uint32_t count = NumStats(current_);
  if (count <= maskedCount_ || count > 256) throw ModelFault{};
  uint32_t estimate;
  Estimator* see = MakeEstimate(count, count - maskedCount_, estimate);
  uint32_t candidates[256];
  uint32_t taken = 0;
  uint32_t hi = 0;
  const uint32_t wanted = count - maskedCount_;
  uint32_t st = Stats(current_);
  for (uint32_t i = 0; i < count && taken < wanted; ++i, st += kStateSize) {
    if (Masked(Symbol(st))) continue;
    hi += Freq(st);
    candidates[taken++] = st;
  }
  const uint32_t scale = estimate + hi;
  const uint32_t target = rc.GetCount(scale);
  if (target < hi) {
    uint32_t run = 0;
    for (uint32_t k = 0; k < taken; ++k) {
      run += Freq(candidates[k]);
      if (run > target) {
        rc.Decode(run - Freq(candidates[k]), run);
        MaskedFound(candidates[k], see);
        return;
      }
    }
  }
  rc.Decode(hi, scale);
  for (uint32_t k = 0; k < taken; ++k) Mask(Symbol(candidates[k]));
  see->sum = static_cast<uint16_t>(see->sum + scale);
  maskedCount_ = count;
  found_ = 0;
}

bool Model::EncodeSymbol(RangeEncoder& rc, int c) {
  if (NumStats(current_) == 1)
    EncodeOneState(rc, c);
  else
    EncodeFull(rc, c);
  while (found_ == 0) {
    rc.Normalize();
    do {
      ++orderDrop_;
      current_ = Suffix(current_);
      if (current_ == 0) return false;
    } while (NumStats(current_) == maskedCount_);
    EncodeMasked(rc, c);
  }
  NextContext();
  rc.Normalize();
  return true;
}

int Model::DecodeSymbol(RangeDecoder& rc) {
  if (NumStats(current_) == 1)
    DecodeOneState(rc);
  else
    DecodeFull(rc);
  while (found_ == 0) {
    rc.Normalize();
    do {
      ++orderDrop_;
      current_ = Suffix(current_);
      if (current_ == 0) return -1;
    } while (NumStats(current_) == maskedCount_);
    DecodeMasked(rc);
  }
  const int symbol = Symbol(found_);
  NextContext();
  rc.Normalize();
  return symbol;
}

void Model::NextContext() {
  const uint32_t successor = Successor(found_);
  if (orderDrop_ == 0 && successor != 0 && NumStats(successor) != 0) {
    current_ = top_ = successor;
    return;
  }
  UpdateModel();
  if (maskStamp_ == 0) {
    maskStamp_ = 1;
    ClearMask();
  }
}

// ---------------------------------------------------------------------------
// Model growth. UpdateModel runs after nearly every symbol; it is kept in one
// piece (with CreateSuccessors and Rescale beside it) because the order of its
// memory operations is part of the format and splitting it would only hide
// that order.

void Model::UpdateModel() {
  const uint8_t fsSymbol = Symbol(found_);
  const uint32_t fsFreq = Freq(found_);
  const uint32_t fsSuccessor = Successor(found_);

  // Step 1: the symbol also gains in the suffix.
  uint32_t p = 0;
  const uint32_t suffix = Suffix(current_);
  if (fsFreq < 31 && suffix != 0) {
    if (NumStats(suffix) > 1) {
      p = StateOf(suffix, fsSymbol);
      if (p != Stats(suffix) && Freq(p) >= Freq(p - kStateSize)) {
        SwapStates(p, p - kStateSize);
        p -= kStateSize;
      }
      if (Freq(p) < 108) {
        Freq(p) = static_cast<uint8_t>(Freq(p) + 2);
        SetSummFreq(suffix, SummFreq(suffix) + 2);
      }
    } else {
      p = OneState(suffix);
      if (Freq(p) < 32) ++Freq(p);
    }
  }

  // Step 2: at the maximum order the next context already exists or is built.
  if (orderDrop_ == 0) {
    if (!CreateSuccessors(2, 0)) return Restart();
    current_ = top_ = fsSuccessor;
    return;
  }

  // Step 3: the context that will follow the contexts above the current one.
  uint32_t successor;
  int flag;
  // A null successor can only reach here in a model of order 1 (its order-0
  // states start without successors); it then gets a pending context like the
  // lower orders. Models of order 2 and up never take this branch with null.
  if (--orderDrop_ == 0 && fsSuccessor != 0) {
    successor = fsSuccessor;
    flag = 1;
  } else {
    flag = 0;
    successor = memory_.AllocContext();
    if (successor == 0) return Restart();
    SetNumStats(successor, 0);
  }

  // Step 4: the pending context learns its symbol.
  if (pending_ != 0 && NumStats(pending_) == 0) {
    Symbol(OneState(pending_)) = fsSymbol;
    SetSuccessor(OneState(pending_), successor);
  }

  // Steps 5, 6: add the symbol to every context that escaped it.
  const uint32_t n = NumStats(current_);
  // For a one-state current context this reads the state's bytes; the loop
  // below is then empty, so the value is not used.
  const int32_t s0 = static_cast<int32_t>(SummFreq(current_)) - static_cast<int32_t>(n) -
                     (static_cast<int32_t>(fsFreq) - 1);
  for (uint32_t pc = top_; pc != current_; pc = Suffix(pc)) {
    if (pc == 0) throw ModelFault{};
    const uint32_t ns1 = NumStats(pc);
    if (ns1 == 1) {
      const uint32_t array = memory_.AllocUnits(1);
      if (array == 0) return Restart();
      CopyState(array, OneState(pc));
      SetStats(pc, array);
      const uint32_t f = Freq(array) < 30 ? 2u * Freq(array) : 120u;
      Freq(array) = static_cast<uint8_t>(f);
      SetSummFreq(pc, f + initialEscape_ + (n > 3 ? 1 : 0));
    } else {
      if (ns1 == 0 || ns1 >= 256) throw ModelFault{};
      if ((ns1 & 1) == 0) {
        const uint32_t array = memory_.ExpandUnits(Stats(pc), static_cast<int>(ns1 >> 1));
        if (array == 0) return Restart();
        SetStats(pc, array);
      }
      const uint32_t t = SummFreq(pc);
      SetSummFreq(pc, t + 2 * (8 * ns1 >= t && 4 * ns1 <= n ? 1 : 0) + (2 * ns1 < n ? 1 : 0));
    }
    int32_t total = static_cast<int32_t>(SummFreq(pc));
    int32_t cf = 2 * static_cast<int32_t>(fsFreq) * (total + 6);
    const int32_t sf = s0 + total;
    if (cf < 6 * sf) {
      cf = 1 + (cf > sf ? 1 : 0) + (cf >= 4 * sf ? 1 : 0);
      total += 3;
    } else {
      cf = 4 + (cf >= 9 * sf ? 1 : 0) + (cf >= 12 * sf ? 1 : 0) + (cf >= 15 * sf ? 1 : 0);
      total += cf;
    }
    SetSummFreq(pc, static_cast<uint32_t>(total));
    const uint32_t added = Stats(pc) + ns1 * kStateSize;
    Symbol(added) = fsSymbol;
    Freq(added) = static_cast<uint8_t>(cf);
    SetSuccessor(added, successor);
    SetNumStats(pc, ns1 + 1);
  }

  // Step 7: move on to the found state's successor, building it if pending.
  if (fsSuccessor != 0) {
    if (NumStats(fsSuccessor) == 0 && !CreateSuccessors(flag, p)) return Restart();
    current_ = Successor(found_);
  } else {
    SetSuccessor(found_, successor);
    ++orderDrop_;
  }
  top_ = current_;
  pending_ = successor;
}

// Turns the pending context `up` (the found state's successor) into real
// contexts: one for every state down the suffix chain whose successor is `up`.
// skip 0 lists the found state too; skip 2 starts one order lower (the caller
// is at the maximum order). With p given, the walk starts at that state.
bool Model::CreateSuccessors(int skip, uint32_t p) {
  const uint32_t up = Successor(found_);
  if (up == 0) throw ModelFault{};
  const uint8_t symbol = Symbol(found_);
  uint32_t listed[kMaxListed];
  int count = 0;
  uint32_t pc = current_;
  bool walk = true;
  if (skip == 0) {
    listed[count++] = found_;
    walk = Suffix(pc) != 0;
  } else if (skip == 2) {
    pc = Suffix(pc);
    if (pc == 0) throw ModelFault{};
  }
  if (walk && p != 0) {
    pc = Suffix(pc);
    if (pc == 0) throw ModelFault{};
  }
  while (walk) {
    if (p == 0) {
      // Models of order 1 can reach order 0 here: the walk ends.
      if (Suffix(pc) == 0) break;
      pc = Suffix(pc);
      p = StateOf(pc, symbol);
    }
    if (Successor(p) != up) {
      pc = Successor(p);
      if (pc == 0) throw ModelFault{};
      break;
    }
    if (count == kMaxListed) throw ModelFault{};
    listed[count++] = p;
    p = 0;
    if (Suffix(pc) == 0) break;
  }

  // The frequency the new contexts give their single state.
  const uint32_t upState = OneState(up);
  if (NumStats(pc) > 1) {
    const uint32_t q = StateOf(pc, Symbol(upState));
    const int32_t cf = static_cast<int32_t>(Freq(q)) - 1;
    const int32_t s0 = static_cast<int32_t>(SummFreq(pc)) - static_cast<int32_t>(NumStats(pc)) - cf;
    int32_t f;
    if (2 * cf <= s0) {
      f = 1 + (5 * cf > s0 ? 1 : 0);
    } else {
      if (s0 <= 0) throw ModelFault{};
      f = 1 + (2 * cf + 3 * s0 - 1) / (2 * s0);
    }
    Freq(upState) = static_cast<uint8_t>(f);
  } else {
    Freq(upState) = Freq(OneState(pc));
  }

  for (int i = count - 1; i >= 0; --i) {
    const uint32_t ctx = memory_.AllocContext();
    if (ctx == 0) return false;
    SetNumStats(ctx, 1);
    CopyState(OneState(ctx), upState);
    SetSuffix(ctx, pc);
    SetSuccessor(listed[i], ctx);
    pc = ctx;
  }
  if (orderDrop_ == 0) {
    SetNumStats(up, 1);
    SetSuffix(up, pc);
  }
  return true;
}

// Halves the frequencies of the current context (its found state just passed
// the limit), keeps the states sorted by frequency, drops the states that fall
// to 0 and folds the escape frequency into the new total.
void Model::Rescale() {
  const uint32_t ctx = current_;
  const uint32_t oldCount = NumStats(ctx);
  const uint32_t stats = Stats(ctx);
  for (uint32_t st = found_; st != stats; st -= kStateSize) SwapStates(st, st - kStateSize);

  Freq(stats) = static_cast<uint8_t>(Freq(stats) + 4);
  SetSummFreq(ctx, SummFreq(ctx) + 4);
  int32_t escape = static_cast<int32_t>(SummFreq(ctx)) - Freq(stats);
  const uint32_t adder = orderDrop_ != 0 ? 1 : 0;
  Freq(stats) = static_cast<uint8_t>((Freq(stats) + adder) >> 1);
  uint32_t total = Freq(stats);

  for (uint32_t i = 1; i < oldCount; ++i) {
    const uint32_t st = stats + i * kStateSize;
    escape -= Freq(st);
    const uint8_t f = static_cast<uint8_t>((Freq(st) + adder) >> 1);
    Freq(st) = f;
    total += f;
    if (f > Freq(st - kStateSize)) {
      uint8_t moving[kStateSize];
      std::memcpy(moving, m_ + st, kStateSize);
      uint32_t at = st;
      do {
        CopyState(at, at - kStateSize);
        at -= kStateSize;
      } while (at != stats && f > Freq(at - kStateSize));
      std::memcpy(m_ + at, moving, kStateSize);
    }
  }
  SetSummFreq(ctx, total);

  uint32_t newCount = oldCount;
  if (Freq(stats + (oldCount - 1) * kStateSize) == 0) {
    uint32_t zeros = 0;
    while (zeros < oldCount && Freq(stats + (oldCount - 1 - zeros) * kStateSize) == 0) ++zeros;
    escape += static_cast<int32_t>(zeros);
    newCount = oldCount - zeros;
    if (newCount == 0) throw ModelFault{};
    SetNumStats(ctx, newCount);
    if (newCount == 1) {
      uint8_t single[kStateSize];
      std::memcpy(single, m_ + stats, kStateSize);
      do {
        single[kStFreq] = static_cast<uint8_t>(single[kStFreq] - (single[kStFreq] >> 1));
        escape >>= 1;
      } while (escape > 1);
      memory_.FreeUnits(stats, static_cast<int>((oldCount + 1) >> 1));
      std::memcpy(m_ + OneState(ctx), single, kStateSize);
      found_ = OneState(ctx);
      return;
    }
  }
  SetSummFreq(ctx, SummFreq(ctx) + static_cast<uint32_t>(escape - (escape >> 1)));
  const uint32_t oldUnits = (oldCount + 1) >> 1;
  const uint32_t newUnits = (newCount + 1) >> 1;
  if (oldUnits != newUnits)
    SetStats(ctx, memory_.ShrinkUnits(stats, static_cast<int>(oldUnits), static_cast<int>(newUnits)));
  found_ = Stats(ctx);
}

}  // namespace pictavo::ppmd
