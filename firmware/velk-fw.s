; velk's pcode firmware for the board: start-up, clock, serial line and the
; host's commands.
        .include "regs.inc"

        .text
        .globl fw_reset
fw_reset:
        lds     #FW_STACK_TOP
        ldaa    #0x01           ; RAM at 0x0000, registers at 0x1000
        staa    REGS+INIT       ; time-protected: within 64 cycles of reset
        ldx     #0
clr_ram:
        clr     0,x             ; internal RAM starts cleared
        inx
        cpx     #0x100
        bne     clr_ram
        jsr     proc_table_init
        jsr     sci_init
        jsr     clock_init
        jsr     lcd_init
        cli
        jmp     cmd_loop

; The process table: slot 0 alone in the ring, the other 31 free.
proc_table_init:
        ldx     #PROC_TABLE
pt_slot:
        clr     0,x
        clr     1,x
        clr     2,x
        clr     3,x
        clr     4,x
        clr     5,x
        clr     6,x
        clr     7,x
        clr     8,x
        ldaa    #STAT_FREE
        staa    STAT,x
        clr     10,x
        clr     11,x
        clr     12,x
        clr     13,x
        clr     14,x
        clr     15,x
        ldab    #16
        abx
        cpx     #PROC_TABLE_END
        bne     pt_slot
        ldx     #PROC_TABLE     ; slot 0: alone in the ring, waiting
        stx     PREV,x
        stx     NEXT,x
        stx     *CUR
        ldd     #STMT_AREA
        std     S_PC,x
        ldd     #SLOT0_ORG+1
        std     S_SP,x
        ldd     #SLOT0_ORG
        std     ORG,x
        ldd     #SLOT0_LIM
        std     LIM,x
        ldd     #1
        std     PID,x
        std     *LAST_PID
        ldaa    #10
        staa    TICK,x
        ldaa    #CTL_HOLD       ; it holds until the host clears the bit
        staa    *CONTROL
        rts

; SCI: 9600 baud from the 2 MHz E clock (prescaler 13, divider 1), 8N1,
; reception by interrupt.
sci_init:
        clr     *RX_HEAD
        clr     *RX_TAIL
        ldaa    #0x30
        staa    REGS+BAUD
        clr     REGS+SCCR1
        ldaa    #SCCR2_RIE|SCCR2_TE|SCCR2_RE
        staa    REGS+SCCR2
        rts

; The millisecond clock: output compare 2 every 2000 E cycles.
clock_init:
        ldd     REGS+TCNT
        addd    #MS_CYCLES
        std     REGS+TOC2
        ldaa    #OC2F
        staa    REGS+TFLG1      ; clear a stale flag
        ldaa    #OC2I
        staa    REGS+TMSK1
        rts

; --- Interrupts ---------------------------------------------------------

; A received byte goes into the ring; a full ring drops the newest byte.
        .globl  sci_isr         ; bench_firmware: the interrupts' code begins
sci_isr:
        ldaa    REGS+SCSR       ; status, then data: clears RDRF and OR
        ldaa    REGS+SCDR
        ldab    *RX_HEAD
        ldx     #RX_BUF
        abx
        incb
        andb    #RX_MASK
        cmpb    *RX_TAIL
        beq     sci_full
        staa    0,x
        stab    *RX_HEAD
sci_full:
        rti

clock_isr:
        ldd     REGS+TOC2
        addd    #MS_CYCLES
        std     REGS+TOC2
        ldaa    #OC2F
        staa    REGS+TFLG1
        inc     SYSTIME+3       ; byte by byte: the carry is rare
        bne     clock_done
        inc     SYSTIME+2
        bne     clock_done
        inc     SYSTIME+1
        bne     clock_done
        inc     SYSTIME
clock_done:
        rti

spurious_isr:
        rti
        .globl  isr_end         ; bench_firmware: the interrupts' code ends
isr_end:

; --- Serial line --------------------------------------------------------

; Next received byte of a command in A; keeps X. A host that stops in the
; middle of a command (a lost byte, a changed letter) is given up on after
; CMD_GAP_MS of silence: the command is dropped and the loop waits for the
; next one, as the host resynchronises.
getc:
        ldd     *SYSTIME+2
        std     *GAP_START
getc_wait:
        ldab    *RX_TAIL
        cmpb    *RX_HEAD
        bne     getc_take
        ldd     *SYSTIME+2
        subd    *GAP_START
        cpd     #CMD_GAP_MS
        blo     getc_wait
        lds     #FW_STACK_TOP
        jmp     cmd_loop
getc_take:
        pshx
        ldx     #RX_BUF
        abx
        ldaa    0,x
        pulx
        incb
        andb    #RX_MASK
        stab    *RX_TAIL
        rts

; Sends A; keeps A, X.
putc:
        ldab    REGS+SCSR
        bitb    #SCSR_TDRE
        beq     putc
        staa    REGS+SCDR
        rts

; Next two bytes, high first, in D.
getw:
        bsr     getc
        psha
        bsr     getc
        tab
        pula
        rts

; --- Commands -----------------------------------------------------------

; Between slices, a command the host has begun.
cmd_loop:
        ldab    *RX_TAIL
        cmpb    *RX_HEAD
        bne     cmd_take
        jsr     ring_guard
        jsr     sched_slice
        bra     cmd_loop
cmd_take:
        bsr     getc
        cmpa    #'s
        beq     cmd_sync
        cmpa    #'r
        beq     cmd_read
        cmpa    #'w
        beq     cmd_write
        cmpa    #'c
        beq     cmd_change
        cmpa    #'b
        beq     cmd_block
        bra     cmd_loop        ; anything else is line noise

cmd_sync:
        bsr     putc
        bra     prompt

cmd_read:
        bsr     putc
        bsr     getw
        std     *ARG1
        bsr     getw
        ldx     *ARG1
        ldaa    0,x
        bsr     putc
        bra     prompt

cmd_write:
        bsr     putc
        bsr     getw
        std     *ARG1
        bsr     getw
        xgdx
        ldaa    *ARG1+1
        staa    0,x
        bra     prompt

cmd_change:
        bsr     putc
        bsr     getw
        std     *ARG1
        bsr     getw
        xgdx
        ldaa    0,x
        anda    *ARG1
        oraa    *ARG1+1
        staa    0,x
        bra     prompt

cmd_block:
        bsr     putc
        bsr     getw
        std     *ARG1           ; count
        bsr     getw
        xgdx                    ; start address
blk_next:
        ldd     *ARG1
        beq     blk_done
        subd    #1
        std     *ARG1
        bsr     getc
        staa    0,x
        inx
        bra     blk_next
blk_done:
        ldaa    #'.
        bsr     putc
prompt:
        ldaa    #'>
        bsr     putc
        bra     cmd_loop

        .include "ring.inc"
        .include "interp.inc"
        .include "procs.inc"
        .include "print.inc"
        .include "float.inc"
        .include "flmath.inc"
        .include "flprint.inc"
        .include "optable.inc"
        .include "unwritten.inc"

        .section .version,"a"
        .byte   FW_MAJOR, FW_MINOR

        .section .vectors,"a"
        .word   sci_isr         ; 0xFFD6 SCI
        .word   spurious_isr    ; 0xFFD8 SPI
        .word   spurious_isr    ; 0xFFDA pulse accumulator input
        .word   spurious_isr    ; 0xFFDC pulse accumulator overflow
        .word   spurious_isr    ; 0xFFDE timer overflow
        .word   spurious_isr    ; 0xFFE0 OC5
        .word   spurious_isr    ; 0xFFE2 OC4
        .word   spurious_isr    ; 0xFFE4 OC3
        .word   clock_isr       ; 0xFFE6 OC2
        .word   spurious_isr    ; 0xFFE8 OC1
        .word   spurious_isr    ; 0xFFEA IC3
        .word   spurious_isr    ; 0xFFEC IC2
        .word   spurious_isr    ; 0xFFEE IC1
        .word   spurious_isr    ; 0xFFF0 RTI
        .word   spurious_isr    ; 0xFFF2 IRQ
        .word   spurious_isr    ; 0xFFF4 XIRQ
        .word   spurious_isr    ; 0xFFF6 SWI
        .word   fw_reset        ; 0xFFF8 illegal opcode
        .word   fw_reset        ; 0xFFFA COP
        .word   fw_reset        ; 0xFFFC clock monitor
        .word   fw_reset        ; 0xFFFE reset
