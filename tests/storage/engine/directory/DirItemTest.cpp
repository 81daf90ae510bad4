/*
 * Checks the fixed binary layout of a TDIRItem: where Encode puts each field, that Decode followed
 * by Encode gives back the same bytes, and that names stay inside their field. The tests work on
 * raw buffers of kSize bytes, so they hold the layout to literal offsets, independently of the
 * class's own reading code.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "storage/engine/directory/TDIRItem.h"

using namespace pictavo;

namespace {
// Goes from the highest byte down, so the byte at off ends up lowest: 44 43 42 41 reads as
// 0x41424344.
uint64_t LE(const std::vector<uint8_t>& b, size_t off, int width) {
  uint64_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = (v << 8) | b[off + i];
  return v;
}
}  // namespace

TEST(DirItem, EncodesEveryFieldAtItsOffsetLittleEndian) {
  TDIRItem e;
  e.FirstMapPageNo = -1;
  e.Size = 0x0102030405060708;
  e.CreationTime = 0x1112131415161718;
  e.LastWriteTime = 0x2122232425262728;
  e.LastAccessTime = 0x3132333435363738;
  e.Attributes = 0x80000012;
  e.ParentID = 0x41424344;
  e.PasswordRecord.fill(0xA5);
  e.NoOpen = 1;
  e.Deleted = 2;
  e.HasPassword = 3;
  e.SetName("image.jpg");
  // The 0xEE filling exposes any byte Encode leaves unwritten, such as the reserved ones expected
  // to be zero.
  std::vector<uint8_t> b(TDIRItem::kSize, 0xEE);
  e.Encode(b.data());

  struct Field {
    size_t offset;
    int width;
    uint64_t value;
  };
  // The last write time precedes the last access time here. Offsets 48 and 219 are the two ends of
  // the 172-byte password record.
  for (const Field& f : std::vector<Field>{{0, 4, 0xFFFFFFFF},
                                           {4, 8, 0x0102030405060708},
                                           {12, 8, 0x1112131415161718},
                                           {20, 8, 0x2122232425262728},
                                           {28, 8, 0x3132333435363738},
                                           {36, 4, 0x80000012},
                                           {40, 4, 0x41424344},
                                           {44, 4, 0},
                                           {48, 1, 0xA5},
                                           {219, 1, 0xA5},
                                           {220, 1, 1},
                                           {221, 1, 2},
                                           {222, 1, 3},
                                           {223, 1, 0}})
    EXPECT_EQ(LE(b, f.offset, f.width), f.value) << "offset " << f.offset;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[224])), "image.jpg");
  for (size_t i = 224 + 9; i < TDIRItem::kSize; ++i) ASSERT_EQ(b[i], 0) << i;
}

// Reserved bytes and whatever follows a name's terminator survive a read and
// a write: an entry rewritten by this system is the entry it read.
TEST(DirItem, DecodeThenEncodeKeepsEveryByte) {
  std::mt19937 rng(11);
  std::vector<uint8_t> in(TDIRItem::kSize), out(TDIRItem::kSize);
  for (auto& x : in) x = static_cast<uint8_t>(rng());
  TDIRItem::Decode(in.data()).Encode(out.data());
  EXPECT_EQ(in, out);
}

TEST(DirItem, NamesAreCutTo259AndAnUnterminatedNameStaysInBounds) {
  TDIRItem e;
  e.SetName(std::string(300, 'x'));
  EXPECT_EQ(e.Name(), std::string(259, 'x'));
  EXPECT_EQ(e.FileName[259], '\0');

  std::vector<uint8_t> raw(TDIRItem::kSize, 0);
  // The field covers bytes 224 to 483, so the 'z' at 484 would appear in the name if reading ran
  // on. The result has 259 characters, not 260, because the last position is kept for the
  // terminator.
  std::memset(&raw[224], 'n', 260);  // no terminator anywhere in the field
  raw[484] = 'z';
  EXPECT_EQ(TDIRItem::Decode(raw.data()).Name(), std::string(259, 'n'));
}
