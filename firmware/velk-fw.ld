/* The pcode firmware in the board's external RAM: code between the process
   table and the process stacks (0xE800-0xFE00), the version bytes at 0xFF00
   and the vectors at the top. */
OUTPUT_FORMAT("elf32-m68hc11")
OUTPUT_ARCH(m68hc11)
ENTRY(fw_reset)
MEMORY
{
  code (rx)    : ORIGIN = 0xC600, LENGTH = 0xE800 - 0xC600 /* stacks above */
  version (r)  : ORIGIN = 0xFF00, LENGTH = 2
  vectors (r)  : ORIGIN = 0xFFD6, LENGTH = 0x2A
}
SECTIONS
{
  .optable 0xC600 : { KEEP(*(.optable)) } > code /* OPTABLE in regs.inc */
  .text : { *(.text) *(.rodata) } > code
  .version : { KEEP(*(.version)) } > version
  .vectors : { KEEP(*(.vectors)) } > vectors
}
