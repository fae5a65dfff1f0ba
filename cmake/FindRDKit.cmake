include(FindPackageHandleStandardArgs)
find_path(RDKit_INCLUDE_DIR NAMES GraphMol/ROMol.h PATH_SUFFIXES rdkit)
set(RDKit_COMPILE_DEFINITIONS "")
if(RDKit_INCLUDE_DIR AND EXISTS "${RDKit_INCLUDE_DIR}/RDGeneral/RDConfig.h")
  file(STRINGS "${RDKit_INCLUDE_DIR}/RDGeneral/RDConfig.h" _rdk_defs
       REGEX "^#define[ \t]+RDK_[A-Z0-9_]+[ \t]*$")
  foreach(_d IN LISTS _rdk_defs)
    string(REGEX REPLACE "^#define[ \t]+(RDK_[A-Z0-9_]+).*" "\\1" _d "${_d}")
    list(APPEND RDKit_COMPILE_DEFINITIONS "${_d}")
  endforeach()
endif()
set(_rdk_base RDGeneral RDGeometryLib DataStructs GraphMol)
set(_rdk_all ${_rdk_base} ${RDKit_FIND_COMPONENTS})
list(REMOVE_DUPLICATES _rdk_all)
foreach(_c IN LISTS _rdk_all)
  find_library(RDKit_${_c}_LIBRARY NAMES RDKit${_c})
  mark_as_advanced(RDKit_${_c}_LIBRARY)
  if(RDKit_${_c}_LIBRARY)
    set(RDKit_${_c}_FOUND TRUE)
  else()
    set(RDKit_${_c}_FOUND FALSE)
  endif()
endforeach()
if(RDKit_RDGeneral_LIBRARY)            # versions.h is unusable; take it from the file name
  get_filename_component(_real "${RDKit_RDGeneral_LIBRARY}" REALPATH)
  if(_real MATCHES "\\.so\\.[0-9]+\\.([0-9.]+)$")
    set(RDKit_VERSION "${CMAKE_MATCH_1}")          # 2022.09.3
  endif()
endif()
find_package_handle_standard_args(RDKit
  REQUIRED_VARS RDKit_INCLUDE_DIR RDKit_GraphMol_LIBRARY
  VERSION_VAR RDKit_VERSION HANDLE_COMPONENTS)
if(RDKit_FOUND)
  find_package(Boost 1.74 REQUIRED)                # Boost::headers
  set(_rdk_extra Boost::headers)
  if("RDK_HAS_EIGEN3" IN_LIST RDKit_COMPILE_DEFINITIONS)
    find_package(Eigen3 3.3 REQUIRED NO_MODULE)    # Eigen3::Eigen
    list(APPEND _rdk_extra Eigen3::Eigen)
  endif()
  find_package(Threads REQUIRED)
  list(APPEND _rdk_extra Threads::Threads)
  if(NOT TARGET RDKit::Headers)
    add_library(RDKit::Headers INTERFACE IMPORTED)
    set_target_properties(RDKit::Headers PROPERTIES
      INTERFACE_INCLUDE_DIRECTORIES "${RDKit_INCLUDE_DIR}"
      INTERFACE_COMPILE_DEFINITIONS "${RDKit_COMPILE_DEFINITIONS}"
      INTERFACE_LINK_LIBRARIES "${_rdk_extra}")
  endif()
  foreach(_c IN LISTS _rdk_all)
    if(RDKit_${_c}_FOUND AND NOT TARGET RDKit::${_c})
      add_library(RDKit::${_c} SHARED IMPORTED)
      set_target_properties(RDKit::${_c} PROPERTIES
        IMPORTED_LOCATION "${RDKit_${_c}_LIBRARY}"
        INTERFACE_LINK_LIBRARIES RDKit::Headers)
    endif()
  endforeach()
  foreach(_c IN LISTS RDKit_FIND_COMPONENTS)   # "DSO missing from command line" fix
    if(TARGET RDKit::${_c} AND NOT _c IN_LIST _rdk_base)
      set_property(TARGET RDKit::${_c} APPEND PROPERTY INTERFACE_LINK_LIBRARIES
        RDKit::GraphMol RDKit::DataStructs RDKit::RDGeometryLib RDKit::RDGeneral)
    endif()
  endforeach()
endif()
