# Guest programs: ARM/Thumb cartridge ROMs built with the arm-none-eabi tools through
# custom commands inside the native tree (the host compiler builds everything else).
#
#   velmora_add_gba_rom(<name> SOURCES <.c/.s/.S...> [TITLE <1-12 chars>]
#                       [GAME_CODE <4 chars>] [MAKER <2 chars>])
#     Builds ${CMAKE_BINARY_DIR}/roms/<name>.gba as part of `all` (target <name>_rom).
#     .c files are Thumb code, files ending in _arm.c ARM code; assembly files pick
#     their mode themselves. Every ROM links the start-up code and memory routines of
#     tests/roms/common and includes that folder on its header path.
#   velmora_gba_rom_path(<name> <outvar>)   the .gba file of a ROM added above
#   velmora_gba_elf_path(<name> <outvar>)   its linked ELF (symbols, disassembly)
#
# Without arm-none-eabi-gcc velmora_add_gba_rom is not defined and no ROM target
# exists; callers test `if(COMMAND velmora_add_gba_rom)` or `if(TARGET <name>_rom)`.
include_guard(GLOBAL)

get_filename_component(VELMORA_GUEST_DIR "${CMAKE_CURRENT_LIST_DIR}/../tests/roms" ABSOLUTE)
set(VELMORA_GUEST_COMMON_DIR "${VELMORA_GUEST_DIR}/common")
set(VELMORA_GUEST_COMMON_SOURCES
    "${VELMORA_GUEST_COMMON_DIR}/crt0.s"
    "${VELMORA_GUEST_COMMON_DIR}/memory.c")
set(VELMORA_GUEST_LINKER_SCRIPT "${VELMORA_GUEST_COMMON_DIR}/gba.ld")

# The header fixer is a host program; its logic is a library so it can be tested.
add_library(velmora_gba_header STATIC "${VELMORA_GUEST_DIR}/tools/gba_header.cpp")
target_include_directories(velmora_gba_header PUBLIC "${VELMORA_GUEST_DIR}/tools")
add_executable(velmora_gba_header_fix "${VELMORA_GUEST_DIR}/tools/gba_header_fix.cpp")
target_link_libraries(velmora_gba_header_fix PRIVATE velmora_gba_header)

# The path look-ups exist with or without the cross tools; without them (or for an
# unknown name) they yield <outvar>-NOTFOUND.
function(velmora_gba_rom_path name outvar)
  get_property(path GLOBAL PROPERTY VELMORA_GBA_ROM_${name})
  if(NOT path)
    set(path "${outvar}-NOTFOUND")
  endif()
  set(${outvar} "${path}" PARENT_SCOPE)
endfunction()

function(velmora_gba_elf_path name outvar)
  get_property(path GLOBAL PROPERTY VELMORA_GBA_ELF_${name})
  if(NOT path)
    set(path "${outvar}-NOTFOUND")
  endif()
  set(${outvar} "${path}" PARENT_SCOPE)
endfunction()

find_program(VELMORA_ARM_GCC arm-none-eabi-gcc)
find_program(VELMORA_ARM_OBJCOPY arm-none-eabi-objcopy)
if(NOT VELMORA_ARM_GCC OR NOT VELMORA_ARM_OBJCOPY)
  message(WARNING "arm-none-eabi-gcc or arm-none-eabi-objcopy not found: guest ROMs are not built")
  return()
endif()

set(VELMORA_GUEST_CPU_FLAGS -mcpu=arm7tdmi -mthumb-interwork)
# No loop-to-memset rewriting: memory.c's own loops would otherwise call themselves.
set(VELMORA_GUEST_C_FLAGS -std=gnu11 -O2 -g -ffreestanding -nostdlib
    -fno-tree-loop-distribute-patterns -Wall -Wextra)
set(VELMORA_GUEST_LINK_FLAGS -nostdlib -Wl,--no-warn-rwx-segments)

# Compile flags by file name: the instruction set of C files follows their suffix.
function(_velmora_guest_source_flags source outvar)
  get_filename_component(file "${source}" NAME)
  if(file MATCHES "\\.(s|S)$")
    set(flags ${VELMORA_GUEST_CPU_FLAGS} -g)
  elseif(file MATCHES "_arm\\.c$")
    set(flags ${VELMORA_GUEST_CPU_FLAGS} -marm ${VELMORA_GUEST_C_FLAGS})
  elseif(file MATCHES "\\.c$")
    # Without the second scheduling pass gcc keeps a Thumb function's push {.., lr}
    # as its first instruction, where the converter's prologue scan looks for it.
    set(flags ${VELMORA_GUEST_CPU_FLAGS} -mthumb -fno-schedule-insns2 ${VELMORA_GUEST_C_FLAGS})
  else()
    message(FATAL_ERROR "velmora_add_gba_rom: unsupported guest source ${source}")
  endif()
  set(${outvar} ${flags} PARENT_SCOPE)
endfunction()

# Adds the command that compiles one guest source; returns the object path.
function(_velmora_guest_compile source objdir outvar)
  get_filename_component(abs "${source}" ABSOLUTE)
  file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}" "${abs}")
  string(REPLACE "../" "__/" rel "${rel}")
  set(obj "${objdir}/${rel}.o")
  get_filename_component(dir "${obj}" DIRECTORY)
  file(MAKE_DIRECTORY "${dir}")
  _velmora_guest_source_flags("${abs}" flags)
  # Only preprocessed sources (.c, .S) have includes to track; plain .s has none.
  set(depfile_args)
  set(depfile_flags)
  if(NOT abs MATCHES "\\.s$")
    set(depfile_args DEPFILE "${obj}.d")
    set(depfile_flags -MMD -MP -MF "${obj}.d")
  endif()
  add_custom_command(
    OUTPUT "${obj}"
    COMMAND "${VELMORA_ARM_GCC}" ${flags} "-I${VELMORA_GUEST_COMMON_DIR}"
            ${depfile_flags} -c "${abs}" -o "${obj}"
    DEPENDS "${abs}"
    ${depfile_args}
    COMMENT "Compiling guest code ${rel}"
    VERBATIM)
  set(${outvar} "${obj}" PARENT_SCOPE)
endfunction()

function(_velmora_guest_check_field rom option value min max)
  string(LENGTH "${value}" length)
  if(length LESS min OR length GREATER max)
    message(FATAL_ERROR "velmora_add_gba_rom(${rom}): ${option} \"${value}\" must have "
                        "${min} to ${max} characters")
  endif()
endfunction()

function(velmora_add_gba_rom name)
  cmake_parse_arguments(ROM "" "TITLE;GAME_CODE;MAKER" "SOURCES" ${ARGN})
  if(NOT ROM_SOURCES)
    message(FATAL_ERROR "velmora_add_gba_rom(${name}): no SOURCES")
  endif()

  set(fix_args)
  if(DEFINED ROM_TITLE)
    _velmora_guest_check_field(${name} TITLE "${ROM_TITLE}" 1 12)
    list(APPEND fix_args --title "${ROM_TITLE}")
  endif()
  if(DEFINED ROM_GAME_CODE)
    _velmora_guest_check_field(${name} GAME_CODE "${ROM_GAME_CODE}" 4 4)
    list(APPEND fix_args --game-code "${ROM_GAME_CODE}")
  endif()
  if(DEFINED ROM_MAKER)
    _velmora_guest_check_field(${name} MAKER "${ROM_MAKER}" 2 2)
    list(APPEND fix_args --maker "${ROM_MAKER}")
  endif()

  set(objdir "${CMAKE_CURRENT_BINARY_DIR}/${name}.guest")
  set(objects)
  foreach(source IN LISTS VELMORA_GUEST_COMMON_SOURCES ROM_SOURCES)
    _velmora_guest_compile("${source}" "${objdir}" obj)
    list(APPEND objects "${obj}")
  endforeach()

  set(elf "${objdir}/${name}.elf")
  set(bin "${objdir}/${name}.bin")
  set(map "${objdir}/${name}.map")
  set(rom "${CMAKE_BINARY_DIR}/roms/${name}.gba")
  file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/roms")

  add_custom_command(
    OUTPUT "${elf}"
    BYPRODUCTS "${map}"
    COMMAND "${VELMORA_ARM_GCC}" ${VELMORA_GUEST_CPU_FLAGS} ${VELMORA_GUEST_LINK_FLAGS}
            -T "${VELMORA_GUEST_LINKER_SCRIPT}" "-Wl,-Map=${map}" ${objects} -o "${elf}"
    DEPENDS ${objects} "${VELMORA_GUEST_LINKER_SCRIPT}"
    COMMENT "Linking guest program ${name}.elf"
    VERBATIM)
  add_custom_command(
    OUTPUT "${bin}"
    COMMAND "${VELMORA_ARM_OBJCOPY}" -O binary "${elf}" "${bin}"
    DEPENDS "${elf}"
    VERBATIM)
  add_custom_command(
    OUTPUT "${rom}"
    COMMAND velmora_gba_header_fix "${bin}" "${rom}" ${fix_args}
    DEPENDS "${bin}" velmora_gba_header_fix
    COMMENT "Writing guest ROM roms/${name}.gba"
    VERBATIM)

  add_custom_target(${name}_rom ALL DEPENDS "${rom}")
  set_target_properties(${name}_rom PROPERTIES VELMORA_GBA_ROM "${rom}" VELMORA_GBA_ELF "${elf}")
  set_property(GLOBAL APPEND PROPERTY VELMORA_GBA_ROMS ${name})
  set_property(GLOBAL PROPERTY VELMORA_GBA_ROM_${name} "${rom}")
  set_property(GLOBAL PROPERTY VELMORA_GBA_ELF_${name} "${elf}")
endfunction()
