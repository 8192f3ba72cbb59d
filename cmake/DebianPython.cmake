# PORTRIM_DEBIAN_PYTHON: Debian's python3, which has the modules scripts/test installs
# for it (python3-pefile), ahead of any other python3 on the PATH (pyenv and the like).
find_program(PORTRIM_DEBIAN_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT PORTRIM_DEBIAN_PYTHON)
  find_program(PORTRIM_DEBIAN_PYTHON python3 NO_CMAKE_FIND_ROOT_PATH REQUIRED)
endif()
