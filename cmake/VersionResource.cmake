# qm_add_version_resource(TARGET DESCRIPTION FILE_NAME): gives a Windows
# product a VERSIONINFO resource (what Explorer shows in the file's
# properties) with the project's version. Nothing happens off Windows.
if(WIN32)
  enable_language(RC)
endif()

function(qm_add_version_resource target description fileName)
  if(NOT WIN32)
    return()
  endif()
  set(QM_RC_DESCRIPTION "${description}")
  set(QM_RC_FILE_NAME "${fileName}")
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(QM_RC_FILE_TYPE VFT_APP)
  else()
    set(QM_RC_FILE_TYPE VFT_DLL)
  endif()
  set(rc ${CMAKE_BINARY_DIR}/version-resources/${target}.rc)
  configure_file(${QM_ROOT}/cmake/VersionInfo.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()

# The version as the C++ code sees it: QM_VERSION_TEXT, "MAJOR.MINOR.PATCH".
add_compile_definitions(QM_VERSION_TEXT="${PROJECT_VERSION}")
# For scripts/package, which names the release after it.
file(WRITE ${CMAKE_BINARY_DIR}/quillmark-version.txt "${PROJECT_VERSION}\n")
