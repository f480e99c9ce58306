# tessaren_split_debug_info(target): after each link the target's debug
# information moves into <file>.debug beside it, and the file itself keeps
# only what it needs to run, plus a debug link (name and checksum of the
# .debug file) through which a debugger finds the symbols of a crash again.
function(tessaren_split_debug_info target)
  if(NOT CMAKE_OBJCOPY OR NOT CMAKE_STRIP)
    message(FATAL_ERROR "objcopy and strip are needed to ship ${target} stripped")
  endif()
  set(_file $<TARGET_FILE:${target}>)
  set(_debug $<TARGET_FILE:${target}>.debug)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug ${_file} ${_debug}
    COMMAND ${CMAKE_STRIP} --strip-all ${_file}
    # The link names the .debug file without a folder: a debugger looks for
    # it beside the program (and in its own debug folders).
    COMMAND ${CMAKE_COMMAND} -E chdir $<TARGET_FILE_DIR:${target}>
      ${CMAKE_OBJCOPY} --add-gnu-debuglink=$<TARGET_FILE_NAME:${target}>.debug ${_file}
    COMMENT "Moving the debug information of ${target} into $<TARGET_FILE_NAME:${target}>.debug"
    VERBATIM)
  set_property(TARGET ${target} APPEND PROPERTY ADDITIONAL_CLEAN_FILES ${_debug})
endfunction()
