# Builds one MSI package with wixl:
#   cmake -DARCH=x86|x64 -DSCR=TessarenBss.scr -DOUTPUT=Tessaren-x64.msi
#         [-DVERSION=a.b.c.d] [-DWIXL=wixl] [-DMSIBUILD=msibuild] [-DMSIINFO=msiinfo]
#         -P packaging/BuildMsi.cmake
# The build runs it for both packages; the tests run it for packages of
# other versions from the same source. Beside OUTPUT it leaves OUTPUT.d/
# (the package's defines, Product.wxi) and OUTPUT.productcode (its product
# code, for "msiexec /x {code}").
cmake_minimum_required(VERSION 3.25)
get_filename_component(PROJECT_SOURCE_DIR "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
include(${CMAKE_CURRENT_LIST_DIR}/Product.cmake)

foreach(v ARCH SCR OUTPUT)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "BuildMsi.cmake needs -D${v}=...")
  endif()
endforeach()
if(NOT DEFINED VERSION)
  set(VERSION ${TESSAREN_PKG_VERSION})
endif()
foreach(tool WIXL MSIBUILD MSIINFO)
  if(NOT DEFINED ${tool})
    string(TOLOWER ${tool} _name)
    set(${tool} ${_name})
  endif()
endforeach()

get_filename_component(_dir "${OUTPUT}" DIRECTORY)
get_filename_component(_name "${OUTPUT}" NAME)
set(_work "${_dir}/${_name}.d")
file(MAKE_DIRECTORY "${_work}")
tessaren_write_product_wxi("${_work}/Product.wxi" ${ARCH} ${VERSION})

# The package is written under a temporary name and renamed when complete,
# so that a failed build never leaves a package that looks finished.
set(_part "${OUTPUT}.part")
file(REMOVE "${_part}")
# wixl finds the files it packs only by paths relative to its working
# folder: the saver and the icon are linked into the package's own folder.
file(CREATE_LINK "${SCR}" "${_work}/TessarenBss.scr" SYMBOLIC)
file(CREATE_LINK "${PROJECT_SOURCE_DIR}/app/resources/TessarenBss.ico" "${_work}/TessarenBss.ico" SYMBOLIC)
execute_process(
  COMMAND ${WIXL} --arch ${ARCH} -I "${_work}" -o "${_part}" "${CMAKE_CURRENT_LIST_DIR}/TessarenBss.wxs"
  WORKING_DIRECTORY "${_work}"
  RESULT_VARIABLE _rc ERROR_VARIABLE _err)
# wixl reports a failed assertion or an unknown attribute as a warning and
# goes on: a package built past one is not the one described.
if(NOT _rc EQUAL 0 OR _err MATCHES "CRITICAL|WARNING")
  file(REMOVE "${_part}")
  message(FATAL_ERROR "wixl failed (${_rc}) for ${OUTPUT}:\n${_err}")
endif()

# wixl names English as the package's language in its summary: the package
# is German (1031), as its product language says.
execute_process(COMMAND ${MSIINFO} suminfo "${_part}" OUTPUT_VARIABLE _sum RESULT_VARIABLE _rc)
string(REGEX MATCH "Revision number \\(UUID\\): ({[-0-9A-Fa-f]+})" _m "${_sum}")
if(NOT _rc EQUAL 0 OR NOT _m)
  file(REMOVE "${_part}")
  message(FATAL_ERROR "The summary of ${_part} is unreadable:\n${_sum}")
endif()
set(_package_code "${CMAKE_MATCH_1}")
if(ARCH STREQUAL "x64")
  set(_template "x64;1031")
else()
  set(_template "Intel;1031")
endif()
execute_process(COMMAND ${MSIBUILD} "${_part}" -s "${TESSAREN_PKG_TITLE}" "${TESSAREN_PKG_COMPANY}" "${_template}" "${_package_code}"
  RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  file(REMOVE "${_part}")
  message(FATAL_ERROR "msibuild could not set the summary of ${_part}")
endif()

file(STRINGS "${_work}/Product.wxi" _code REGEX "ProductCode")
string(REGEX MATCH "{[-0-9A-F]+}" _code "${_code}")
file(WRITE "${OUTPUT}.productcode" "${_code}\n")
file(RENAME "${_part}" "${OUTPUT}")
