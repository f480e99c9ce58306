# One include that packaging/Product.cmake must refuse (ProductTexts.cmake
# runs it): -DVERSION=... a version, or -DTEXT=... a product text.
cmake_minimum_required(VERSION 3.25)
get_filename_component(PROJECT_SOURCE_DIR "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
include(${PROJECT_SOURCE_DIR}/packaging/Product.cmake)
if(DEFINED TEXT)
  set(TESSAREN_PKG_TITLE "${TEXT}")
endif()
if(NOT DEFINED VERSION)
  set(VERSION 1.0.0.3)
endif()
tessaren_write_product_wxi(${WORK}/bad.wxi x64 ${VERSION})
