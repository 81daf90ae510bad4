// The host's calling convention, for the plug-in's exports, the host's
// callbacks and the harness that plays the host alike.
//
// It is the host's register convention (32-bit x86):
//   - the first three integer or pointer arguments travel in EAX, EDX, ECX;
//   - the rest are pushed on the stack from left to right (the last argument
//     lies nearest the return address) and the callee removes them (ret n);
//   - an open array is two arguments: the address of its first element and
//     the index of its last element;
//   - a truth value comes back in AL; EBX, ESI, EDI and EBP are preserved.
// GCC for i686 has no such convention, so both directions are hand-written:
//   - PICTAVO_REGISTER_ENTRY makes a routine of this convention that forwards
//     to a cdecl C function (exports of the plug-in, callbacks of the harness);
//   - RegisterCall calls a routine of this convention through
//     pictavo_register_call, which loads the registers, pushes the rest and
//     reports how far the callee moved the stack pointer.
//
// The 64-bit Windows test build (for machines that cannot run 32-bit
// programs) has no counterpart of the register convention: there the entries
// and calls use the platform's own x64 convention on both sides, every
// argument in a pointer-sized slot, and the stack is always balanced. What
// lies above this header is the same code in both builds.
#pragma once

#include <array>
#include <cstdint>
#include <type_traits>

namespace pictavo::host {

// The address of a routine of the host's convention (never called directly).
using RegisterProc = const void*;

// One argument as it travels: a 32-bit register or stack slot, or a 64-bit
// register or stack slot in the 64-bit test build. Addresses the host hands
// over are kept in this width.
using HostWord = uintptr_t;

template <class T>
HostWord AsHostWord(T value) {
  if constexpr (std::is_pointer_v<T>)
    return reinterpret_cast<HostWord>(value);
  else
    return static_cast<HostWord>(value);
}

// A truth value is the low byte of EAX (or RAX) only.
inline bool AsTruth(uint32_t eax) { return (eax & 0xFFu) != 0; }

}  // namespace pictavo::host

#if defined(__i386__)

extern "C" {
// args holds at least three values (EAX, EDX, ECX); args[3..count-1] are pushed
// left to right. *stackDelta (if not null) receives ESP after the call minus ESP
// before the pushes: 0 when the callee removed exactly its stack arguments.
uint32_t pictavo_register_call(pictavo::host::RegisterProc fn, const uint32_t* args, int32_t count,
                               int32_t* stackDelta);
}

namespace pictavo::host {

// Calls fn with the arguments in declaration order; the full EAX comes back.
template <class... A>
uint32_t RegisterCall(RegisterProc fn, int32_t* stackDelta, A... args) {
  constexpr size_t n = sizeof...(A) < 3 ? 3 : sizeof...(A);
  std::array<uint32_t, n> values{};
  size_t i = 0;
  ((values[i++] = AsHostWord(args)), ...);
  return pictavo_register_call(fn, values.data(), static_cast<int32_t>(sizeof...(A) < 3 ? 3 : sizeof...(A)),
                               stackDelta);
}

}  // namespace pictavo::host

// PICTAVO_REGISTER_ENTRY(symbol, impl, regArgs, stackArgs) defines the routine
// `symbol` of the host's convention that takes regArgs register arguments and
// stackArgs stack arguments (stackArgs > 0 only with regArgs 3) and calls the
// cdecl function `impl` (declared extern "C") with all of them in declaration
// order. The stack arguments sit above the return address with the last one
// lowest, so they are re-pushed from the lowest address up, which gives
// cdecl's right-to-left order; the entry removes them with ret.
#define PICTAVO_ABI_PUSH_STACK_0 ""
#define PICTAVO_ABI_PUSH_STACK_1 "pushl 8(%ebp)\n"
#define PICTAVO_ABI_PUSH_STACK_2 "pushl 8(%ebp)\npushl 12(%ebp)\n"
#define PICTAVO_ABI_PUSH_STACK_3 "pushl 8(%ebp)\npushl 12(%ebp)\npushl 16(%ebp)\n"
#define PICTAVO_ABI_PUSH_REGS_0 ""
#define PICTAVO_ABI_PUSH_REGS_1 "push %eax\n"
#define PICTAVO_ABI_PUSH_REGS_2 "push %edx\npush %eax\n"
#define PICTAVO_ABI_PUSH_REGS_3 "push %ecx\npush %edx\npush %eax\n"
#define PICTAVO_ABI_RET_0 "ret\n"
#define PICTAVO_ABI_RET_1 "ret $4\n"
#define PICTAVO_ABI_RET_2 "ret $8\n"
#define PICTAVO_ABI_RET_3 "ret $12\n"

#define PICTAVO_REGISTER_ENTRY(symbol, impl, regArgs, stackArgs)                                        \
  asm(".text\n"                                                                                        \
      ".globl _" #symbol "\n"                                                                          \
      ".def _" #symbol "; .scl 2; .type 32; .endef\n"                                                  \
      "_" #symbol ":\n"                                                                                \
      "push %ebp\n"                                                                                    \
      "mov %esp, %ebp\n" PICTAVO_ABI_PUSH_STACK_##stackArgs PICTAVO_ABI_PUSH_REGS_##regArgs "call _" #impl \
      "\n"                                                                                             \
      "mov %ebp, %esp\n"                                                                               \
      "pop %ebp\n" PICTAVO_ABI_RET_##stackArgs)

#elif defined(__x86_64__)

namespace pictavo::host {

// The 64-bit form: a plain call of the platform convention with every
// argument widened to a slot; the caller balances the stack itself, so
// *stackDelta is always 0. The low 32 bits of RAX come back.
template <class... A>
uint32_t RegisterCall(RegisterProc fn, int32_t* stackDelta, A... args) {
  using Fn = HostWord (*)(decltype(AsHostWord(args))...);
  const HostWord rax = reinterpret_cast<Fn>(const_cast<void*>(fn))(AsHostWord(args)...);
  if (stackDelta != nullptr) *stackDelta = 0;
  return static_cast<uint32_t>(rax);
}

}  // namespace pictavo::host

// The 64-bit form of an entry: `symbol` jumps to `impl`, which already takes
// its arguments in the platform convention (the counts only document them).
#define PICTAVO_REGISTER_ENTRY(symbol, impl, regArgs, stackArgs) \
  asm(".text\n"                                                  \
      ".globl " #symbol "\n"                                     \
      ".def " #symbol "; .scl 2; .type 32; .endef\n" #symbol      \
      ":\n"                                                      \
      "jmp " #impl "\n")

#else
#error "the host interface is defined for 32-bit and 64-bit x86 Windows only"
#endif

// Declares, for C++ callers inside one module, the address of such a routine.
#define PICTAVO_REGISTER_ENTRY_ADDRESS(symbol) \
  extern "C" void symbol();                    \
  inline pictavo::host::RegisterProc symbol##_address() { return reinterpret_cast<pictavo::host::RegisterProc>(&symbol); }
