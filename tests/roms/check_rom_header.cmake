# cmake -DROM=<file.gba> -DTITLE=<t> -DGAME_CODE=<c> -DMAKER=<m> -P check_rom_header.cmake
# Fails unless the ROM's size is a multiple of 4 and its header holds the given text
# fields (NUL padded), 0x96 at 0xB2 and the right complement byte at 0xBD.
if(NOT EXISTS "${ROM}")
  message(FATAL_ERROR "ROM not built: ${ROM}")
endif()

file(SIZE "${ROM}" size)
math(EXPR remainder "${size} % 4")
if(size LESS 192 OR NOT remainder EQUAL 0)
  message(FATAL_ERROR "ROM size ${size} is below 192 bytes or not a multiple of 4")
endif()

file(READ "${ROM}" header LIMIT 192 HEX)

# Byte at `offset` as a number.
function(header_byte offset outvar)
  math(EXPR pos "${offset} * 2")
  string(SUBSTRING "${header}" ${pos} 2 hex)
  math(EXPR value "0x${hex}")
  set(${outvar} ${value} PARENT_SCOPE)
endfunction()

# Compares a NUL-padded text field with `expected`.
function(check_field label offset length expected)
  file(READ "${ROM}" actual OFFSET ${offset} LIMIT ${length} HEX)
  string(HEX "${expected}" wanted)
  string(LENGTH "${wanted}" used)
  math(EXPR pad "${length} * 2 - ${used}")
  string(REPEAT "0" ${pad} zeros)
  if(NOT actual STREQUAL "${wanted}${zeros}")
    message(FATAL_ERROR "${label}: bytes ${actual}, expected ${wanted}${zeros} (\"${expected}\")")
  endif()
endfunction()

check_field(title 160 12 "${TITLE}")
check_field("game code" 172 4 "${GAME_CODE}")
check_field("maker code" 176 2 "${MAKER}")

header_byte(178 fixed)
if(NOT fixed EQUAL 150)
  message(FATAL_ERROR "byte 0xB2 is ${fixed}, expected 0x96")
endif()

set(sum 0)
foreach(offset RANGE 160 188)
  header_byte(${offset} value)
  math(EXPR sum "${sum} + ${value}")
endforeach()
math(EXPR expected "(0 - ${sum} - 0x19) & 0xFF")
header_byte(189 complement)
if(NOT complement EQUAL expected)
  message(FATAL_ERROR "complement byte 0xBD is ${complement}, expected ${expected}")
endif()
message(STATUS "${ROM}: ${size} bytes, header good")
