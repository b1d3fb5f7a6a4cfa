# Read by cpack before it builds the Debian package.
if(NOT CPACK_TAVO_INSTALL_PREFIX STREQUAL "/usr")
    message(FATAL_ERROR "The Debian package is built from a build configured with -DCMAKE_INSTALL_PREFIX=/usr "
                        "(this one has ${CPACK_TAVO_INSTALL_PREFIX}); make package configures it so.")
endif()
