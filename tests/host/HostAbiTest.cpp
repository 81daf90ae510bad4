// The host's calling convention, checked against hand-written assembly on
// both sides: the caller (RegisterCall) must load EAX, EDX, ECX and push the
// rest left to right; an entry (PICTAVO_REGISTER_ENTRY) must read them so and
// remove its stack arguments. The 64-bit test build has the platform
// convention on both sides instead; there the same routines must still pass
// every argument in declaration order at full width. Also the host-text
// routines.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>

#include "host/HostAbi.h"
#include "host/HostText.h"

using namespace pictavo::host;

#if defined(__i386__)

extern "C" {
uint32_t g_probe[6];
uint32_t g_impl[6];

// Callees of the convention: record EAX, EDX, ECX and the three stack
// arguments in declaration order. The first one removes its 12 bytes, the
// second removes only 8 (a drifted convention).
void probe_register6();
void probe_register6_short_ret();
// Hand-written callers of an entry: they set the registers and push the rest
// themselves, and return ESP after the call minus ESP before the pushes.
int32_t call_entry6();
int32_t call_entry4();
// Returns only AL of what the 2-argument entry returns.
uint32_t call_entry2_al();
}

#define PROBE_BODY(ret)                  \
  "mov %eax, _g_probe\n"                 \
  "mov %edx, _g_probe+4\n"               \
  "mov %ecx, _g_probe+8\n"               \
  "mov 12(%esp), %eax\n"                 \
  "mov %eax, _g_probe+12\n"              \
  "mov 8(%esp), %eax\n"                  \
  "mov %eax, _g_probe+16\n"              \
  "mov 4(%esp), %eax\n"                  \
  "mov %eax, _g_probe+20\n"              \
  "mov $0x12345601, %eax\n" ret

asm(".text\n"
    ".globl _probe_register6\n_probe_register6:\n" PROBE_BODY("ret $12\n")
    ".globl _probe_register6_short_ret\n_probe_register6_short_ret:\n" PROBE_BODY("ret $8\n")
    ".globl _call_entry6\n_call_entry6:\n"
    "push %ebx\nmov %esp, %ebx\n"
    "mov $11, %eax\nmov $22, %edx\nmov $33, %ecx\npush $44\npush $55\npush $66\n"
    "call _test_entry6\n"
    "mov %esp, %eax\nsub %ebx, %eax\nmov %ebx, %esp\npop %ebx\nret\n"
    ".globl _call_entry4\n_call_entry4:\n"
    "push %ebx\nmov %esp, %ebx\n"
    "mov $11, %eax\nmov $22, %edx\nmov $33, %ecx\npush $44\n"
    "call _test_entry4\n"
    "mov %esp, %eax\nsub %ebx, %eax\nmov %ebx, %esp\npop %ebx\nret\n"
    ".globl _call_entry2_al\n_call_entry2_al:\n"
    "mov $7, %eax\nmov $9, %edx\nmov $0xDEAD, %ecx\n"
    "call _test_entry2\n"
    "movzbl %al, %eax\nret\n");

extern "C" void impl6(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f) {
  const uint32_t v[6] = {a, b, c, d, e, f};
  std::memcpy(g_impl, v, sizeof v);
}
extern "C" void impl4(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  const uint32_t v[6] = {a, b, c, d, 0, 0};
  std::memcpy(g_impl, v, sizeof v);
}
extern "C" bool impl2(uint32_t a, uint32_t b) {
  g_impl[0] = a;
  g_impl[1] = b;
  return a == 7 && b == 9;
}

PICTAVO_REGISTER_ENTRY(test_entry6, impl6, 3, 3);
PICTAVO_REGISTER_ENTRY(test_entry4, impl4, 3, 1);
PICTAVO_REGISTER_ENTRY(test_entry2, impl2, 2, 0);
PICTAVO_REGISTER_ENTRY_ADDRESS(probe_register6)

namespace {
RegisterProc Proc(void (*f)()) { return reinterpret_cast<RegisterProc>(f); }
}  // namespace

TEST(RegisterCall, LoadsThreeRegistersAndPushesTheRestLeftToRight) {
  std::memset(g_probe, 0, sizeof g_probe);
  int32_t delta = 99;
  const uint32_t eax = RegisterCall(Proc(&probe_register6), &delta, 1, 2, 3, 4, 5, 6);
  const uint32_t expected[6] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(0, std::memcmp(g_probe, expected, sizeof expected));
  EXPECT_EQ(delta, 0);
  EXPECT_EQ(eax, 0x12345601u);
  EXPECT_TRUE(AsTruth(eax));
  EXPECT_FALSE(AsTruth(0xFFFFFF00u));  // only AL carries a truth value
}

TEST(RegisterCall, ReportsACalleeThatRemovesTheWrongAmount) {
  int32_t delta = 0;
  RegisterCall(Proc(&probe_register6_short_ret), &delta, 1, 2, 3, 4, 5, 6);
  EXPECT_EQ(delta, -4);
}

TEST(RegisterEntry, ReadsRegistersAndStackInDeclarationOrderAndRemovesItsArguments) {
  struct Case {
    const char* name;
    int32_t (*call)();
    uint32_t expected[6];
  };
  const Case cases[] = {
      {"six arguments", &call_entry6, {11, 22, 33, 44, 55, 66}},
      {"four arguments", &call_entry4, {11, 22, 33, 44, 0, 0}},
  };
  for (const Case& c : cases) {
    std::memset(g_impl, 0xEE, sizeof g_impl);
    EXPECT_EQ(c.call(), 0) << c.name << ": stack not balanced";
    EXPECT_EQ(0, std::memcmp(g_impl, c.expected, sizeof c.expected)) << c.name;
  }
}

TEST(RegisterEntry, ReturnsTheTruthValueInAL) {
  EXPECT_EQ(call_entry2_al(), 1u);
  EXPECT_EQ(g_impl[0], 7u);
  EXPECT_EQ(g_impl[1], 9u);
}

#else

extern "C" {
HostWord g_impl[6];
void impl6(HostWord a, HostWord b, HostWord c, HostWord d, HostWord e, HostWord f) {
  const HostWord v[6] = {a, b, c, d, e, f};
  std::memcpy(g_impl, v, sizeof v);
}
bool impl2(int32_t a, const char* b) { return a == -7 && b != nullptr && b[0] == 'x'; }
}
PICTAVO_REGISTER_ENTRY(test_entry6, impl6, 3, 3);
PICTAVO_REGISTER_ENTRY(test_entry2, impl2, 2, 0);
PICTAVO_REGISTER_ENTRY_ADDRESS(test_entry6)
PICTAVO_REGISTER_ENTRY_ADDRESS(test_entry2)

TEST(RegisterCall, PassesEveryArgumentInOrderAtFullWidthThroughAnEntry) {
  static char text[] = "x";
  int32_t delta = 99;
  RegisterCall(test_entry6_address(), &delta, 1, -2, 3, static_cast<HostWord>(0x123456789ABCull), text,
               static_cast<uint8_t>(6));
  const HostWord expected[6] = {1, static_cast<HostWord>(-2), 3, 0x123456789ABCull, reinterpret_cast<HostWord>(text),
                                6};
  EXPECT_EQ(0, std::memcmp(g_impl, expected, sizeof expected));
  EXPECT_EQ(delta, 0);
}

TEST(RegisterEntry, ReturnsTheTruthValueInTheLowByte) {
  static char yes[] = "x";
  EXPECT_TRUE(AsTruth(RegisterCall(test_entry2_address(), nullptr, -7, yes)));
  EXPECT_FALSE(AsTruth(RegisterCall(test_entry2_address(), nullptr, 7, yes)));
}

#endif

TEST(HostText, AssignCopiesWithTerminatorAndReleasesTheOldBlock) {
  char* text = nullptr;
  AssignHostText(&text, std::string(300, 'x'));
  char* old = text;
  AssignHostText(&text, "Pictavo");
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "Pictavo");
  EXPECT_EQ(GlobalSize(text), 8u);
  // The old block is released: gone from the heap, or handed out again.
  EXPECT_TRUE(text == old || !HeapValidate(GetProcessHeap(), 0, old));
  FreeHostText(&text);
  EXPECT_EQ(text, nullptr);
  FreeHostText(&text);  // a null pointer stays null
  EXPECT_EQ(text, nullptr);
}

TEST(HostText, EmptyValueIsAOneByteBlockAndNullReadsEmpty) {
  HostTextHolder holder("");
  ASSERT_NE(holder.Get(), nullptr);
  EXPECT_EQ(GlobalSize(const_cast<char*>(holder.Get())), 1u);
  EXPECT_EQ(HostTextValue(nullptr), "");
}
