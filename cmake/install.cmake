# What `cmake --install` puts where, and the packages CPack makes of it.
include(GNUInstallDirs)

set(QUORVEXCFG_MAINTAINER "quorvexcfg maintainers <maintainers@quorvexcfg.invalid>"
    CACHE STRING "Maintainer named in the packages")

configure_file(doc/quorvexcfg.1.in ${PROJECT_BINARY_DIR}/doc/quorvexcfg.1 @ONLY)
configure_file(doc/changelog.in ${PROJECT_BINARY_DIR}/doc/changelog @ONLY)

# A Windows zip holds everything side by side, as Windows users expect.
if(WIN32)
  set(QUORVEXCFG_BINDIR .)
  set(QUORVEXCFG_DOCDIR .)
else()
  set(QUORVEXCFG_BINDIR ${CMAKE_INSTALL_BINDIR})
  set(QUORVEXCFG_DOCDIR ${CMAKE_INSTALL_DOCDIR})
endif()

install(TARGETS quorvexcfg RUNTIME DESTINATION ${QUORVEXCFG_BINDIR})
install(FILES README.md LICENSE DESTINATION ${QUORVEXCFG_DOCDIR})

if(WIN32)
  # Windows has no man: the page goes along rendered as plain text.
  find_program(GROFF groff REQUIRED)
  add_custom_command(
    OUTPUT ${PROJECT_BINARY_DIR}/doc/quorvexcfg.txt
    COMMAND ${GROFF} -man -Tascii -P-cbou ${PROJECT_BINARY_DIR}/doc/quorvexcfg.1
            > ${PROJECT_BINARY_DIR}/doc/quorvexcfg.txt
    DEPENDS ${PROJECT_BINARY_DIR}/doc/quorvexcfg.1 VERBATIM)
  add_custom_target(manual_text ALL DEPENDS ${PROJECT_BINARY_DIR}/doc/quorvexcfg.txt)
  install(FILES ${PROJECT_BINARY_DIR}/doc/quorvexcfg.txt DESTINATION ${QUORVEXCFG_DOCDIR})
else()
  # Compressed, as Debian installs manual pages and changelogs; man reads them as they are.
  find_program(GZIP gzip REQUIRED)
  foreach(page quorvexcfg.1 changelog)
    add_custom_command(
      OUTPUT ${PROJECT_BINARY_DIR}/doc/${page}.gz
      COMMAND ${GZIP} -9 -n -c ${PROJECT_BINARY_DIR}/doc/${page} > ${PROJECT_BINARY_DIR}/doc/${page}.gz
      DEPENDS ${PROJECT_BINARY_DIR}/doc/${page} VERBATIM)
  endforeach()
  add_custom_target(compressed_docs ALL
    DEPENDS ${PROJECT_BINARY_DIR}/doc/quorvexcfg.1.gz ${PROJECT_BINARY_DIR}/doc/changelog.gz)
  install(FILES ${PROJECT_BINARY_DIR}/doc/quorvexcfg.1.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES doc/copyright ${PROJECT_BINARY_DIR}/doc/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES doc/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
          RENAME quorvexcfg)
endif()

set(CPACK_PACKAGE_NAME quorvexcfg)
set(CPACK_PACKAGE_VENDOR "The quorvexcfg developers")
set(CPACK_PACKAGE_CONTACT ${QUORVEXCFG_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keep the mailbox accounts of the quorvex mail filter")
set(CPACK_PACKAGE_DESCRIPTION
    "quorvexcfg adds, removes and lists the mailbox accounts that the quorvex mail
filter works through: server, port, user, password and a limit on the messages
to check. The list lives in a file of fixed-size records in the current
directory, written atomically.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QUORVEXCFG_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://quorvexcfg.invalid/")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
