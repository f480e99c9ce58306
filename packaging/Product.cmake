# The one source of the version and the product texts of the Windows
# installers: the NSIS installer (Product.nsh) and the two MSI packages
# (Product-<arch>.wxi) read what this file writes.
#
# The numbers and names come from the saver's version resource, so that the
# installers always show what the installed file says about itself. The
# texts that only the installers show are defined here, in German, with
# German quotation marks („…“) where a name is quoted.

set(_tessaren_rc ${PROJECT_SOURCE_DIR}/app/resources/TessarenBss.rc)
if(NOT CMAKE_SCRIPT_MODE_FILE)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_tessaren_rc} ${CMAKE_CURRENT_LIST_FILE})
endif()
file(READ ${_tessaren_rc} _tessaren_rc_text)

# A string entry of the version resource, its doubled quotation marks undone.
function(_tessaren_rc_value key var)
  string(REGEX MATCH "VALUE \"${key}\", \"(([^\"]|\"\")*)\"" _m "${_tessaren_rc_text}")
  if(NOT _m)
    message(FATAL_ERROR "The version resource has no ${key}")
  endif()
  string(REPLACE "\"\"" "\"" _v "${CMAKE_MATCH_1}")
  set(${var} "${_v}" PARENT_SCOPE)
endfunction()

_tessaren_rc_value(FileVersion TESSAREN_PKG_VERSION)
_tessaren_rc_value(ProductName TESSAREN_PKG_PRODUCT)
_tessaren_rc_value(CompanyName TESSAREN_PKG_COMPANY)
_tessaren_rc_value(LegalCopyright TESSAREN_PKG_COPYRIGHT)
_tessaren_rc_value(FileDescription TESSAREN_PKG_DESCRIPTION)
_tessaren_rc_value(Comments TESSAREN_PKG_COMMENTS)
if(NOT TESSAREN_PKG_VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+$")
  message(FATAL_ERROR "The version resource's FileVersion \"${TESSAREN_PKG_VERSION}\" is not a.b.c.d")
endif()

# The product's name in German quotation marks, and the resource's
# description ("Bildschirmschoner "Die Tessaren"") written with them: the
# name of the entry among the installed programs and of the MSI product.
set(TESSAREN_PKG_NAME_QUOTED "„${TESSAREN_PKG_PRODUCT}“")
string(REGEX REPLACE "\"([^\"]*)\"" "„\\1“" TESSAREN_PKG_TITLE "${TESSAREN_PKG_DESCRIPTION}")

# The MSI packages' refusals (Windows Installer shows them, or writes them
# into its log when nothing is shown, and ends with 1603).
set(TESSAREN_MSI_TEXT_NEWER
  "Eine neuere Fassung von ${TESSAREN_PKG_NAME_QUOTED} ist schon installiert. Entfernen Sie sie zuerst, wenn Sie diese ältere installieren wollen.")
set(TESSAREN_MSI_TEXT_X86_ON_X64
  "Dieses Paket ist für 32-Bit-Windows. Auf 64-Bit-Windows installieren Sie Tessaren-x64.msi.")
set(TESSAREN_MSI_TEXT_X64_ON_X86
  "Dieses Paket ist für 64-Bit-Windows. Auf 32-Bit-Windows installieren Sie Tessaren-x86.msi.")
set(TESSAREN_MSI_TEXT_SETUP_INSTALLED
  "${TESSAREN_PKG_NAME_QUOTED} ist schon mit TessarenBss-Setup.exe installiert. Entfernen Sie diese Installation zuerst (Programme und Features).")

# The key of the NSIS installer's entry among the installed programs, which
# an MSI package looks for so that the two never own the saver's file at once.
set(TESSAREN_SETUP_UNINST_KEY "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TessarenBss")

# Writes the NSIS include: every value as a define, with NSIS's escapes.
function(tessaren_write_product_nsh out)
  set(_text "")
  foreach(pair VERSION=PKG_VERSION PRODUCT=PKG_PRODUCT COMPANY=PKG_COMPANY COPYRIGHT=PKG_COPYRIGHT
               DESCRIPTION=PKG_DESCRIPTION COMMENTS=PKG_COMMENTS NAME_QUOTED=PKG_NAME_QUOTED TITLE=PKG_TITLE)
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 _name)
    list(GET pair 1 _var)
    string(REPLACE "$" "$$" _v "${TESSAREN_${_var}}")
    string(REPLACE "\"" "$\\\"" _v "${_v}")
    string(APPEND _text "!define ${_name} \"${_v}\"\n")
  endforeach()
  file(CONFIGURE OUTPUT ${out} CONTENT "${_text}" @ONLY)
endfunction()

# A value for the WiX preprocessor, as an XML attribute's text.
function(_tessaren_wxi_escape in var)
  string(REPLACE "&" "&amp;" _v "${in}")
  string(REPLACE "<" "&lt;" _v "${_v}")
  string(REPLACE ">" "&gt;" _v "${_v}")
  string(REPLACE "\"" "&quot;" _v "${_v}")
  # $(var.X) and [PROPERTY] would be expanded by the preprocessor and by
  # Windows Installer: no product text uses them.
  if(_v MATCHES "\\$\\(|\\[")
    message(FATAL_ERROR "Product text with an expansion: ${in}")
  endif()
  set(${var} "${_v}" PARENT_SCOPE)
endfunction()

# Writes the WiX include of one package: arch is x86 or x64; version
# overrides the resource's version (the tests build newer and older packages
# from the same source).
#
# Windows Installer compares only the first three fields of a version, so
# the fourth does not tell two releases apart; the upgrade range therefore
# ends before the next build number (TESSAREN_MSI_UPGRADE_BELOW), which
# makes a package of the same first three fields replace the installed one
# instead of installing beside it. The product code is made from the upgrade
# code and the version: the same version of a package always has the same
# one, and "msiexec /x {code}" can be written down once per release.
function(tessaren_write_product_wxi out arch version)
  if(arch STREQUAL "x86")
    set(_upgrade "DA2F4C4C-6082-441B-A678-6272E78BB3E6")
    set(_component "D32CC988-AC85-4880-90F8-2E6C4115838C")
  elseif(arch STREQUAL "x64")
    set(_upgrade "F3C8CC90-8D9E-49ED-BB40-52EE23588EDE")
    set(_component "21E5F520-417C-44E1-BFF1-CF582025DFAB")
  else()
    message(FATAL_ERROR "No MSI package for ${arch}")
  endif()
  if(NOT version MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)(\\.[0-9]+)?$")
    message(FATAL_ERROR "MSI version \"${version}\" is not a.b.c[.d]")
  endif()
  set(_major ${CMAKE_MATCH_1})
  set(_minor ${CMAKE_MATCH_2})
  set(_build ${CMAKE_MATCH_3})
  if(_major GREATER 255 OR _minor GREATER 255 OR _build GREATER 65535)
    message(FATAL_ERROR "MSI version \"${version}\" is out of Windows Installer's range (255.255.65535)")
  endif()
  if(_build LESS 65535)
    math(EXPR _next "${_build} + 1")
    set(_below "${_major}.${_minor}.${_next}")
  elseif(_minor LESS 255)
    math(EXPR _next "${_minor} + 1")
    set(_below "${_major}.${_next}.0")
  else()
    math(EXPR _next "${_major} + 1")
    set(_below "${_next}.0.0")
  endif()
  string(UUID _product NAMESPACE ${_upgrade} NAME "TessarenBss ${arch} ${version}" TYPE SHA1 UPPER)

  set(_w_Arch ${arch})
  set(_w_Version ${version})
  set(_w_UpgradeBelow ${_below})
  set(_w_ProductCode "{${_product}}")
  set(_w_UpgradeCode "{${_upgrade}}")
  set(_w_ComponentGuid "{${_component}}")
  foreach(pair Title=PKG_TITLE Company=PKG_COMPANY Comments=PKG_COMMENTS Copyright=PKG_COPYRIGHT
               TextNewer=MSI_TEXT_NEWER TextX86OnX64=MSI_TEXT_X86_ON_X64 TextX64OnX86=MSI_TEXT_X64_ON_X86
               TextSetupInstalled=MSI_TEXT_SETUP_INSTALLED SetupUninstKey=SETUP_UNINST_KEY)
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 _name)
    list(GET pair 1 _var)
    set(_w_${_name} "${TESSAREN_${_var}}")
  endforeach()
  set(_text "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Include>\n")
  foreach(_name Arch Version UpgradeBelow ProductCode UpgradeCode ComponentGuid Title Company Comments Copyright
                TextNewer TextX86OnX64 TextX64OnX86 TextSetupInstalled SetupUninstKey)
    _tessaren_wxi_escape("${_w_${_name}}" _v)
    string(APPEND _text "  <?define ${_name} = \"${_v}\" ?>\n")
  endforeach()
  string(APPEND _text "</Include>\n")
  file(CONFIGURE OUTPUT ${out} CONTENT "${_text}" @ONLY)
endfunction()
