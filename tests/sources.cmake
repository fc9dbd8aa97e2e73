list(APPEND QM_PORTABLE_TESTS support/TempFolderTest.cpp)
