# Sources of framework/: see the root CMakeLists.txt for the lists.
