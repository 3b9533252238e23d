/* The entry of the fuzz seed executable: it only exits; what matters is its
   resource section. */
    .globl _start
    .text
_start:
    mov $60, %eax
    xor %edi, %edi
    syscall
    .section .note.GNU-stack,"",@progbits
