# What `cmake --install` puts where, and the packages CPack makes of it.
include(GNUInstallDirs)

set(QUORVEXCFG_MAINTAINER "quorvexcfg maintainers <maintainers@quorvexcfg.invalid>"
    CACHE STRING "Maintainer named in the packages")
set(QUORVEXCFG_HOMEPAGE "https://quorvexcfg.invalid/"
    CACHE STRING "Home page named in the packages")

# The manual pages, each made from doc/PAGE.in and installed in the section its name ends with:
# the command (1), the accounts file (5) and security (7).
set(QUORVEXCFG_PAGES quorvexcfg.1 quorvexcfg-accounts.5 quorvexcfg-security.7)
foreach(page ${QUORVEXCFG_PAGES})
  configure_file(doc/${page}.in ${PROJECT_BINARY_DIR}/doc/${page} @ONLY)
endforeach()
configure_file(doc/README-windows.txt ${PROJECT_BINARY_DIR}/doc/README.txt @ONLY)
configure_file(doc/changelog.in ${PROJECT_BINARY_DIR}/doc/changelog @ONLY)

# Every file installed belongs to this component, so that CPack can stage the packages by
# it: staging by component writes its list of files to install_manifest_quorvexcfg.txt, and
# leaves the install_manifest.txt of `cmake --install` alone, which an uninstall reads.
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME quorvexcfg)

# A Windows zip holds everything side by side, as Windows users expect.
if(WIN32)
  set(QUORVEXCFG_BINDIR .)
  set(QUORVEXCFG_DOCDIR .)
else()
  set(QUORVEXCFG_BINDIR ${CMAKE_INSTALL_BINDIR})
  set(QUORVEXCFG_DOCDIR ${CMAKE_INSTALL_DOCDIR})
endif()

install(TARGETS quorvexcfg RUNTIME DESTINATION ${QUORVEXCFG_BINDIR})
if(WIN32)
  # Windows has no man: each page goes along rendered as plain text, in its Windows form
  # (the register windows) and with no word broken across a line end, with a short README of
  # Windows' own (cmd.exe and PowerShell) in place of the full one. Text files there end
  # their lines with CR LF.
  find_program(GROFF groff REQUIRED)
  set(text_dir ${PROJECT_BINARY_DIR}/doc/windows)
  set(to_crlf ${CMAKE_COMMAND} -P ${PROJECT_SOURCE_DIR}/cmake/crlf.cmake)
  set(page_texts)
  foreach(page ${QUORVEXCFG_PAGES})
    get_filename_component(name ${page} NAME_WLE)
    add_custom_command(
      OUTPUT ${text_dir}/${name}.txt
      COMMAND ${GROFF} -man -Tascii -P-cbou -rwindows=1 -rHY=0 ${PROJECT_BINARY_DIR}/doc/${page}
              > ${PROJECT_BINARY_DIR}/doc/${name}.txt
      COMMAND ${to_crlf} ${PROJECT_BINARY_DIR}/doc/${name}.txt ${text_dir}/${name}.txt
      DEPENDS ${PROJECT_BINARY_DIR}/doc/${page} VERBATIM)
    list(APPEND page_texts ${text_dir}/${name}.txt)
  endforeach()
  foreach(text ${PROJECT_BINARY_DIR}/doc/README.txt ${PROJECT_SOURCE_DIR}/LICENSE
               ${PROJECT_SOURCE_DIR}/doc/accounts-vectors.txt)
    get_filename_component(name ${text} NAME)
    add_custom_command(
      OUTPUT ${text_dir}/${name}
      COMMAND ${to_crlf} ${text} ${text_dir}/${name}
      DEPENDS ${text} VERBATIM)
  endforeach()
  add_custom_target(windows_texts ALL
    DEPENDS ${page_texts} ${text_dir}/README.txt ${text_dir}/LICENSE
            ${text_dir}/accounts-vectors.txt)
  install(FILES ${page_texts} ${text_dir}/README.txt ${text_dir}/LICENSE
                ${text_dir}/accounts-vectors.txt
          DESTINATION ${QUORVEXCFG_DOCDIR})
else()
  # Compressed, as Debian installs manual pages and changelogs; man reads them as they are.
  find_program(GZIP gzip REQUIRED)
  set(compressed)
  foreach(page ${QUORVEXCFG_PAGES} changelog)
    add_custom_command(
      OUTPUT ${PROJECT_BINARY_DIR}/doc/${page}.gz
      COMMAND ${GZIP} -9 -n -c ${PROJECT_BINARY_DIR}/doc/${page} > ${PROJECT_BINARY_DIR}/doc/${page}.gz
      DEPENDS ${PROJECT_BINARY_DIR}/doc/${page} VERBATIM)
    list(APPEND compressed ${PROJECT_BINARY_DIR}/doc/${page}.gz)
  endforeach()
  add_custom_target(compressed_docs ALL DEPENDS ${compressed})
  foreach(page ${QUORVEXCFG_PAGES})
    string(REGEX REPLACE ".*\\." "" section ${page})
    install(FILES ${PROJECT_BINARY_DIR}/doc/${page}.gz
            DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
  endforeach()
  install(FILES README.md LICENSE doc/copyright doc/accounts-vectors.txt
                ${PROJECT_BINARY_DIR}/doc/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # Each shell's usual place for the completions that packages bring.
  install(FILES completion/quorvexcfg.bash
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME quorvexcfg)
  install(FILES completion/_quorvexcfg DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
  install(FILES completion/quorvexcfg.fish
          DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
endif()
# The documents are built with the tool, so that an install after a build of the tool alone
# is whole.
if(WIN32)
  add_dependencies(quorvexcfg windows_texts)
else()
  add_dependencies(quorvexcfg compressed_docs)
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
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${QUORVEXCFG_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};quorvexcfg;/")
set(CPACK_INSTALL_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian_only.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/staged_folders.cmake)
# A static binary depends on no other package. CPack says so in a status line on every
# build of the .deb; that is expected here, so the package's own settings quiet it.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/package_settings.cmake)
include(CPack)
