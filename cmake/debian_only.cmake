# Run by CPack as it stages a package, never by `cmake --install`: the lintian override is
# the Debian package's business, not every install's.
if(CPACK_GENERATOR STREQUAL "DEB")
  file(INSTALL "${CMAKE_CURRENT_LIST_DIR}/../doc/lintian-overrides"
       DESTINATION "${CPACK_PACKAGING_INSTALL_PREFIX}/share/lintian/overrides"
       RENAME quorvexcfg MESSAGE_NEVER)
endif()
