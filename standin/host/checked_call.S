/* uint32_t HxCheckedCall(const void* fn, void* self, const uint32_t* args, uint32_t count,
                          int32_t* stackDelta)
   Pushes count words (args[0] last, so it is the first argument), puts self in ecx (the
   receiver of a thiscall routine; null for the others, which may expect ecx cleared),
   calls fn and reports in *stackDelta how far the stack pointer ended from where it was
   before the pushes: 0 for a stdcall or thiscall routine that removed exactly its
   arguments. */
    .text
    .globl _HxCheckedCall
    .def _HxCheckedCall; .scl 2; .type 32; .endef
_HxCheckedCall:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl 16(%ebp), %esi
    movl 20(%ebp), %ecx
    movl %esp, %ebx
1:  testl %ecx, %ecx
    jz 2f
    decl %ecx
    pushl (%esi,%ecx,4)
    jmp 1b
2:  movl 12(%ebp), %ecx
    movl 8(%ebp), %eax
    call *%eax
    movl %esp, %ecx
    subl %ebx, %ecx
    movl %ebx, %esp
    movl 24(%ebp), %edx
    movl %ecx, (%edx)
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret

/* uint32_t HxCallWithStackOffset(const void* fn, uint32_t arg, uint32_t offset)
   Calls the one-argument stdcall routine fn(arg) with the stack pointer, at the call,
   offset bytes below a 16-byte boundary: the host guarantees 4-byte alignment only. */
    .globl _HxCallWithStackOffset
    .def _HxCallWithStackOffset; .scl 2; .type 32; .endef
_HxCallWithStackOffset:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    movl %esp, %ebx
    andl $-16, %esp
    subl $16, %esp
    subl 16(%ebp), %esp
    addl $4, %esp
    pushl 12(%ebp)
    call *8(%ebp)
    movl %ebx, %esp
    popl %ebx
    popl %ebp
    ret
