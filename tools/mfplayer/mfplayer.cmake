# quillmark-mfplay: plays a recording through Media Foundation (Windows only).
if(WIN32)
  add_library(qm_mf_reading STATIC ${CMAKE_CURRENT_LIST_DIR}/SourceReaderPass.cpp)
  target_include_directories(qm_mf_reading PUBLIC ${QM_ROOT})
  target_link_libraries(qm_mf_reading PUBLIC mfreadwrite mfplat mfuuid ole32 propsys)
  add_executable(quillmark-mfplay ${CMAKE_CURRENT_LIST_DIR}/MfPlayerMain.cpp)
  target_link_libraries(quillmark-mfplay PRIVATE qm_mf_reading qm_com qm_core)
endif()
