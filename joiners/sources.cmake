# Sources of joiners/: see the root CMakeLists.txt for the lists.
