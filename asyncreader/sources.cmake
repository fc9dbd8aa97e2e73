# Sources of asyncreader/: see the root CMakeLists.txt for the lists.
