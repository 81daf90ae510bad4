// The caller side of the host's convention (see HostAbi.h), written by hand so
// that the register and stack layout is the one the convention defines and not
// the compiler's idea of it.
#include "host/HostAbi.h"

#if defined(__i386__)
// cdecl frame: 8 fn, 12 args, 16 count, 20 stackDelta. EDI keeps ESP from
// before the pushes, so a callee that removes too much or too little cannot
// unbalance this frame; the difference is reported instead.
asm(".text\n"
    ".globl _pictavo_register_call\n"
    ".def _pictavo_register_call; .scl 2; .type 32; .endef\n"
    "_pictavo_register_call:\n"
    "push %ebp\n"
    "mov %esp, %ebp\n"
    "push %ebx\n"
    "push %esi\n"
    "push %edi\n"
    "mov 12(%ebp), %esi\n"
    "mov 16(%ebp), %ecx\n"
    "mov %esp, %edi\n"
    "mov $3, %ebx\n"
    "1:\n"
    "cmp %ecx, %ebx\n"
    "jge 2f\n"
    "pushl (%esi,%ebx,4)\n"
    "inc %ebx\n"
    "jmp 1b\n"
    "2:\n"
    "mov (%esi), %eax\n"
    "mov 4(%esi), %edx\n"
    "mov 8(%esi), %ecx\n"
    "call *8(%ebp)\n"
    "mov %esp, %ecx\n"
    "sub %edi, %ecx\n"
    "mov 20(%ebp), %edx\n"
    "test %edx, %edx\n"
    "jz 3f\n"
    "mov %ecx, (%edx)\n"
    "3:\n"
    "mov %edi, %esp\n"
    "pop %edi\n"
    "pop %esi\n"
    "pop %ebx\n"
    "pop %ebp\n"
    "ret\n");
#endif  // the 64-bit test build calls with the platform convention (HostAbi.h)
