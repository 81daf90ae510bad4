// The PPMd model (variant G): contexts of order 0 up to the maximum order,
// each predicting the next byte from the bytes seen after it, with escapes to
// the shorter context (its suffix) when the byte has not been seen. The model
// runs identically in encoder and decoder; every decision, including when the
// model memory runs out and the model starts afresh, is part of the coded
// format.
//
// Invariants the code relies on (and checks where a damaged model could break
// them cheaply): the order-0 context holds all 256 symbols and is the only one
// without a suffix; a suffix holds every symbol of the contexts above it; a
// pending context (symbol count 0) is never the current one.
//
// One Model serves one coding; its memory belongs to the SubAllocator.
#pragma once

#include <cstdint>

#include "compression/ppmd/PpmdMemory.h"
#include "compression/ppmd/PpmdRangeCoder.h"

namespace pictavo::ppmd {

// Raised when the model finds itself in a state a sound model never reaches;
// the coding fails instead of reading or writing outside the model memory.
struct ModelFault {};

inline constexpr int kMinOrder = 1;
inline constexpr int kMaxOrder = 16;

class Model {
public:
  Model(SubAllocator& memory, int maxOrder);

  // Builds the starting model: called once per block (and by a restart).
  void Start();

  // A whole block per call: the model's working values stay in registers from
  // one symbol to the next instead of being saved and restored around every
  // symbol.
  // Codes in[0..n) and the end of the stream (the caller then flushes the
  // coder); false as soon as the coder's output overflowed.
  bool EncodeBlock(RangeEncoder& rc, const uint8_t* in, int32_t n);
  // Decodes until the end of the stream into out; returns the number of bytes,
  // or -1 when the stream holds more than capacity bytes.
  int32_t DecodeBlock(RangeDecoder& rc, uint8_t* out, int32_t capacity);

private:
  // An adaptive escape estimate for contexts whose symbols were partly masked.
  struct Estimator {
    uint16_t sum;
    uint8_t shift;
    uint8_t count;
  };

  // Codes byte c, or the end of the stream when c is -1. Returns false when the
  // stream ended.
  bool EncodeSymbol(RangeEncoder& rc, int c);
  // Decodes one byte; -1 at the end of the stream.
  int DecodeSymbol(RangeDecoder& rc);

  void Restart();
  void ResetTables();
  void ClearMask();

  uint16_t& OneStateProbability(uint32_t st);
  void OneStateHit(uint32_t st, uint16_t& p);
  void OneStateMiss(uint32_t st, uint16_t& p);
  void FullFound(uint32_t st, bool first);
  void FullEscape(uint32_t count);
  Estimator* MakeEstimate(uint32_t numStats, uint32_t unmasked, uint32_t& estimate);
  void MaskedFound(uint32_t st, Estimator* see);

  void EncodeOneState(RangeEncoder& rc, int c);
  void EncodeFull(RangeEncoder& rc, int c);
  void EncodeMasked(RangeEncoder& rc, int c);
  void DecodeOneState(RangeDecoder& rc);
  void DecodeFull(RangeDecoder& rc);
  void DecodeMasked(RangeDecoder& rc);
  void DecodeMaskedFrom(RangeDecoder& rc, const uint8_t* st, const uint8_t* end, uint32_t sum, uint32_t target,
                        Estimator* see);
  void MaskedEscape(const uint8_t* first, const uint8_t* end, uint32_t scale, uint32_t count, Estimator* see);

  void NextContext();
  void UpdateModel();
  bool CreateSuccessors(int skip, uint32_t p);
  void Rescale();
  void RescaleCurrent();
  void NoteOrder0(uint32_t ctx, uint32_t st) {
    if (ctx == FOrder0) FOrder0Freq[FRecords[st + kStSymbol]] = FRecords[st + kStFreq];
  }
  void ReadOrder0();
  uint32_t StateIn(uint32_t ctx, uint8_t symbol) const;
  // After the state `upper` (of the order-0 context) swapped with the one
  // behind it.
  void Order0MovedUp(uint32_t upper) {
    --FOrder0Index[FRecords[upper + kStSymbol]];
    ++FOrder0Index[FRecords[upper + kStateSize + kStSymbol]];
  }
  uint32_t Order0Unmasked() const;
  void Order0MaskedSums(uint32_t place, uint32_t& before, uint32_t& all) const;

  SubAllocator& FMemory;
  uint8_t* FRecords;  // the model memory; coding functions read it through a local Records view
  int FMaxOrder;

  uint32_t FCurrent = 0;  // where the next symbol is coded
  uint32_t FTop = 0;      // where the current symbol's coding began
  uint32_t FPending = 0;  // the newest pending context
  uint32_t FFound = 0;    // state of the symbol just coded, 0 after an escape
  int FOrderDrop = 0;
  uint32_t FMaskedCount = 0;
  uint32_t FInitialEscape = 0;
  uint32_t FPreviousHit = 0;
  // Per symbol 0xFF, or 0 once a context escaped during the symbol being coded
  // held it: a frequency ANDed with it counts only where the symbol may still
  // be coded. Cleared at the first escape of each symbol.
  uint8_t FMask[256];
  // The order-0 context and, by symbol, the frequencies of its states: kept
  // beside the model (they are no part of it) so that a masked walk of the
  // order-0 context, which holds all 256 symbols, can take its total from
  // 256 contiguous bytes instead of walking the states. Kept up to date at
  // every change of an order-0 frequency.
  uint32_t FOrder0 = 0;
  alignas(16) uint8_t FOrder0Freq[256];
  // By symbol, where its state stands in the order-0 array. Exact in a sound
  // model: every move of the order-0 states updates it, and order 0 never
  // loses a state (its rescale rounds halved frequencies up, as it is never
  // the maximum order), so it always holds all 256. The searches of the model
  // update check it before use all the same, as a damaged stream drives the
  // decoder's model; the encoder, whose model is always sound, sums the
  // frequencies in front of a symbol with it.
  uint8_t FOrder0Index[256];

  uint16_t FOneStateProbabilities[128][16];
  Estimator FEstimators[43][8];
  Estimator FFullEstimator;  // for 256-symbol contexts; never read
};

}  // namespace pictavo::ppmd
