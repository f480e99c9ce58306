# Writes the installer's size entries: the space each screensaver takes once
# installed, in KB rounded up, as NSIS defines.
#   cmake -DSCR32=... -DSCR64=... -DOUTPUT=Sizes.nsh -P Sizes.cmake
file(SIZE "${SCR32}" _b32)
file(SIZE "${SCR64}" _b64)
math(EXPR _kb32 "(${_b32} + 1023) / 1024")
math(EXPR _kb64 "(${_b64} + 1023) / 1024")
file(WRITE "${OUTPUT}.tmp" "!define SCR32_KB ${_kb32}\n!define SCR64_KB ${_kb64}\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
