# quillmark mount: the virtual file as a file in a FUSE mount. Native builds
# with libfuse3 (found by pkg-config) get it; every other build gets a mount
# command that says it is unavailable.
set(QM_TOOL_LIBRARIES)
if(NOT WIN32)
  find_package(PkgConfig QUIET)
  if(PKG_CONFIG_FOUND)
    pkg_check_modules(FUSE3 QUIET IMPORTED_TARGET fuse3)
  endif()
endif()
if(FUSE3_FOUND)
  list(APPEND QM_TOOL_SOURCES
    mount/MountCommand.cpp mount/MountedRecording.cpp mount/SegmentWatch.cpp mount/MountPoint.cpp mount/TailPrint.cpp mount/SequentialReads.cpp
    mount/FuseFilesystem.cpp mount/FollowedFile.cpp mount/MountReadFailure.cpp)
  list(APPEND QM_TOOL_LIBRARIES PkgConfig::FUSE3)
else()
  message(STATUS "libfuse3 not found: quillmark mount is left out")
  list(APPEND QM_TOOL_SOURCES mount/MountUnavailable.cpp)
endif()
