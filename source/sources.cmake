# Sources of source/: see the root CMakeLists.txt for the lists.
