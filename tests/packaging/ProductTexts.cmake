# The one source of the installers' version and texts (packaging/Product.cmake):
# the upgrade range that each MSI version gets, its product code, and the
# escapes of the NSIS and WiX includes.
#   cmake -DWORK=dir -P ProductTexts.cmake
cmake_minimum_required(VERSION 3.25)
get_filename_component(PROJECT_SOURCE_DIR "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
include(${PROJECT_SOURCE_DIR}/packaging/Product.cmake)
file(MAKE_DIRECTORY ${WORK})

function(define_of file name var)
  file(READ ${file} _text)
  string(REGEX MATCH "<\\?define ${name} = \"([^\"]*)\" \\?>" _m "${_text}")
  set(${var} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

# version -> the first version that the package no longer replaces: the next
# build number, carried into the minor and the major at their limits.
foreach(case "1.0.0.3=1.0.1" "1.0.0=1.0.1" "1.2.65534.9=1.2.65535" "1.2.65535.0=1.3.0" "3.255.65535=4.0.0")
  string(REPLACE "=" ";" case "${case}")
  list(GET case 0 _version)
  list(GET case 1 _want)
  tessaren_write_product_wxi(${WORK}/p.wxi x64 ${_version})
  define_of(${WORK}/p.wxi UpgradeBelow _below)
  if(NOT _below STREQUAL _want)
    message(FATAL_ERROR "version ${_version}: upgrade range ends before ${_below}, not ${_want}")
  endif()
endforeach()

# The product code: the same for one version and package, another for each
# other version or width.
set(_codes "")
foreach(build x64=1.0.0.3 x64=1.0.0.3 x64=1.0.0.4 x86=1.0.0.3)
  string(REPLACE "=" ";" build "${build}")
  list(GET build 0 _arch)
  list(GET build 1 _version)
  tessaren_write_product_wxi(${WORK}/p.wxi ${_arch} ${_version})
  define_of(${WORK}/p.wxi ProductCode _code)
  string(LENGTH "${_code}" _len)
  if(NOT _code MATCHES "^{[0-9A-F]+-[0-9A-F]+-[0-9A-F]+-[0-9A-F]+-[0-9A-F]+}$" OR NOT _len EQUAL 38)
    message(FATAL_ERROR "product code ${_code}")
  endif()
  list(APPEND _codes ${_code})
endforeach()
list(GET _codes 0 _a)
list(GET _codes 1 _b)
list(REMOVE_DUPLICATES _codes)
list(LENGTH _codes _n)
if(NOT _a STREQUAL _b OR NOT _n EQUAL 3)
  message(FATAL_ERROR "product codes ${_codes}")
endif()

# Texts with the characters each include must escape.
set(TESSAREN_PKG_TITLE "A & B <\"C\"> $1")
tessaren_write_product_nsh(${WORK}/p.nsh)
file(STRINGS ${WORK}/p.nsh _nsh REGEX "^!define TITLE ")
if(NOT _nsh STREQUAL "!define TITLE \"A & B <$\\\"C$\\\"> $$1\"")
  message(FATAL_ERROR "NSIS include: ${_nsh}")
endif()
tessaren_write_product_wxi(${WORK}/p.wxi x86 1.0.0.3)
define_of(${WORK}/p.wxi Title _title)
if(NOT _title STREQUAL "A &amp; B &lt;&quot;C&quot;&gt; $1")
  message(FATAL_ERROR "WiX include: ${_title}")
endif()

# Refused: a version out of Windows Installer's range, one that is no
# version, and a text that the preprocessor or Windows Installer would expand.
foreach(bad "-DVERSION=256.0.0" "-DVERSION=1.0.70000" "-DVERSION=1.0" "-DTEXT=[ProductName]" "-DTEXT=$(var.Arch)")
  execute_process(COMMAND ${CMAKE_COMMAND} ${bad} -DWORK=${WORK} -P ${CMAKE_CURRENT_LIST_DIR}/ProductTextsBad.cmake
    RESULT_VARIABLE _rc OUTPUT_QUIET ERROR_VARIABLE _err)
  if(_rc EQUAL 0 OR NOT _err MATCHES "range|not a\\.b\\.c|expansion")
    message(FATAL_ERROR "${bad} was not refused: ${_rc} ${_err}")
  endif()
endforeach()
message(STATUS "product texts: all cases passed")
