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
