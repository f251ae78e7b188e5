/* uint32_t HxCheckedCall(const void* fn, const uint32_t* args, uint32_t count, int32_t* stackDelta)
   Pushes count words (args[0] last, so it is the first argument), calls fn and reports in
   *stackDelta how far the stack pointer ended from where it was before the pushes: 0 for
   a stdcall routine that removed exactly its arguments. ecx is cleared for routines that
   expect it (thiscall routines go through HxCheckedThisCall below). */
    .text
    .globl _HxCheckedCall
    .def _HxCheckedCall; .scl 2; .type 32; .endef
_HxCheckedCall:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl 12(%ebp), %esi
    movl 16(%ebp), %ecx
    movl %esp, %ebx
1:  testl %ecx, %ecx
    jz 2f
    decl %ecx
    pushl (%esi,%ecx,4)
    jmp 1b
2:  xorl %ecx, %ecx
    movl 8(%ebp), %eax
    call *%eax
    movl %esp, %ecx
    subl %ebx, %ecx
    movl %ebx, %esp
    movl 20(%ebp), %edx
    movl %ecx, (%edx)
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret

/* uint32_t HxCheckedThisCall(const void* fn, void* self, const uint32_t* args, uint32_t count,
                              int32_t* stackDelta)
   The same for a thiscall routine: self in ecx, the words on the stack, which the routine
   removes itself. */
    .globl _HxCheckedThisCall
    .def _HxCheckedThisCall; .scl 2; .type 32; .endef
_HxCheckedThisCall:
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
