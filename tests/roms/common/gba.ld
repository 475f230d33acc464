/* Memory layout of a cartridge program: code and constants stay in ROM, initialised
   data and work-RAM code are copied to IWRAM/EWRAM by crt0 at start-up. */
OUTPUT_FORMAT("elf32-littlearm")
OUTPUT_ARCH(arm)
ENTRY(_start)

MEMORY
{
  rom   (rx)  : ORIGIN = 0x08000000, LENGTH = 32M
  ewram (rwx) : ORIGIN = 0x02000000, LENGTH = 256K
  iwram (rwx) : ORIGIN = 0x03000000, LENGTH = 32K
}

/* The top of IWRAM holds the stacks (SYS below 0x03007F00, IRQ 0x03007F00-0x03007FA0)
   and the firmware's words; static data must end below the reserved stack space. */
__sys_stack_top = 0x03007F00;
__irq_stack_top = 0x03007FA0;
__stack_reserve = 0x800;

SECTIONS
{
  .text :
  {
    KEEP(*(.header))
    *(.text.start)
    *(.text .text.* .gnu.linkonce.t.*)
    *(.glue_7 .glue_7t .v4_bx .vfp11_veneer)
    . = ALIGN(4);
  } > rom

  .rodata :
  {
    *(.rodata .rodata.* .gnu.linkonce.r.*)
    . = ALIGN(4);
  } > rom

  .ARM.exidx : { *(.ARM.exidx* .gnu.linkonce.armexidx.*) } > rom

  /* Code and data that run from IWRAM (section ".iwram" in the sources). */
  .iwram :
  {
    __iwram_start = .;
    *(.iwram .iwram.*)
    . = ALIGN(4);
    __iwram_end = .;
  } > iwram AT > rom
  __iwram_load = LOADADDR(.iwram);

  .data :
  {
    __data_start = .;
    *(.data .data.* .gnu.linkonce.d.*)
    . = ALIGN(4);
    __data_end = .;
  } > iwram AT > rom
  __data_load = LOADADDR(.data);

  .bss (NOLOAD) :
  {
    __bss_start = .;
    *(.bss .bss.* .gnu.linkonce.b.*)
    *(COMMON)
    . = ALIGN(4);
    __bss_end = .;
  } > iwram

  /* Initialised data in EWRAM (section ".ewram" in the sources). */
  .ewram :
  {
    __ewram_start = .;
    *(.ewram .ewram.*)
    . = ALIGN(4);
    __ewram_end = .;
  } > ewram AT > rom
  __ewram_load = LOADADDR(.ewram);

  __rom_end = __ewram_load + SIZEOF(.ewram);

  ASSERT(__bss_end <= __sys_stack_top - __stack_reserve, "IWRAM data overlaps the stack reserve")

  /DISCARD/ : { *(.ARM.extab* .comment .note .note.*) }
}
