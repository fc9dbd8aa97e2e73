# Sources of server/: see the root CMakeLists.txt for the lists.
