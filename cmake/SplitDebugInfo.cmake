# tessaren_split_debug_info(Target [STRIPPED_COPY File]): the target's debug
# information goes into <file>.debug beside it, and the shipped program keeps
# only what it needs to run (no symbols, no .comment or .note section) plus a
# debug link (name and checksum of the .debug file) through which a debugger
# finds the symbols of a crash again.
#
# Without STRIPPED_COPY the target itself is stripped after each link (the
# .scr, which is shipped from where it is built); with it the target stays
# whole and File is its stripped copy, made when File is asked for (the
# native programs, whose build-tree copies the tests run under a debugger's
# eyes).
function(tessaren_split_debug_info Target)
  cmake_parse_arguments(PARSE_ARGV 1 _arg "" "STRIPPED_COPY" "")
  if(NOT CMAKE_OBJCOPY)
    message(FATAL_ERROR "objcopy (binutils) is needed to ship ${Target} stripped")
  endif()
  set(_file $<TARGET_FILE:${Target}>)
  set(_debug ${_file}.debug)
  # The link names the .debug file without a folder: a debugger looks for it
  # beside the program (and in its own debug folders).
  set(_split
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug ${_file} ${_debug}
    COMMAND ${CMAKE_OBJCOPY} --strip-all --remove-section=.comment --remove-section=.note
            --add-gnu-debuglink=${_debug} ${_file})
  if(_arg_STRIPPED_COPY)
    get_filename_component(_name ${_arg_STRIPPED_COPY} NAME)
    add_custom_command(OUTPUT ${_arg_STRIPPED_COPY} ${_split} ${_arg_STRIPPED_COPY}
      DEPENDS ${Target}
      COMMENT "Stripping ${_name} for installation (debug information in $<TARGET_FILE_NAME:${Target}>.debug)"
      VERBATIM)
  else()
    add_custom_command(TARGET ${Target} POST_BUILD ${_split}
      COMMENT "Moving the debug information of ${Target} into $<TARGET_FILE_NAME:${Target}>.debug"
      VERBATIM)
  endif()
  set_property(TARGET ${Target} APPEND PROPERTY ADDITIONAL_CLEAN_FILES ${_debug})
endfunction()
