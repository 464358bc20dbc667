# Read by cpack before each package it makes. The archive unpacks anywhere:
# its pkg-config files find their prefix from where they lie. The Debian
# package's name /usr.
if(CPACK_GENERATOR STREQUAL "TGZ")
  set(CPACK_CUSTOM_INSTALL_VARIABLES VESK_PC_RELOCATABLE=ON)
endif()
