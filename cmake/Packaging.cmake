# Installation (cmake --install) and the Debian package (cpack -G DEB in the build folder): the
# programs (quorreader with its menu entry when the build has it), their manual pages, the demo
# libraries with their static folder, the systemd units with their user, an example QuorServer.ini
# and the nginx site of several instances.
include(GNUInstallDirs)

install(TARGETS quorserver quordump quorbuild quorindex RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES man/quorserver.1 man/quorbuild.1 man/quorindex.1 man/quordump.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
if(QUOR_SHELL)
  install(TARGETS quorreader RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES man/quorreader.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES packaging/quorreader.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
endif()
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quorserver)
install(FILES packaging/nginx/quorserver.conf
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quorserver/examples/nginx)

# The demo, built with this build's programs as scripts/run.sh builds it (up to date, nothing is
# rebuilt), without its up-to-date stamps.
set(QUOR_INSTALL_DEMO ${CMAKE_BINARY_DIR}/demo)
install(CODE "
  execute_process(COMMAND bash \"${PROJECT_SOURCE_DIR}/scripts/build-demo.sh\"
                          \"$<TARGET_FILE_DIR:quorbuild>\" \"${QUOR_INSTALL_DEMO}\"
                  OUTPUT_QUIET RESULT_VARIABLE demo_result)
  if(NOT demo_result EQUAL 0)
    message(FATAL_ERROR \"scripts/build-demo.sh failed (\${demo_result})\")
  endif()")
install(DIRECTORY ${QUOR_INSTALL_DEMO}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/quorserver/demo
        PATTERN ".*" EXCLUDE)

# The unit names the installed program, demo and configuration, so it is written at install time,
# when the prefix is known; the configuration goes to /etc for the prefix /usr, else below the
# prefix.
install(CODE "
  set(prefix \"\${CMAKE_INSTALL_PREFIX}\")
  if(prefix STREQUAL \"/usr\")
    set(QUOR_ETC_DIR /etc/quorserver)
  else()
    set(QUOR_ETC_DIR \"\${prefix}/etc/quorserver\")
  endif()
  set(QUOR_BIN_DIR \"\${prefix}/${CMAKE_INSTALL_BINDIR}\")
  set(QUOR_DATA_DIR \"\${prefix}/${CMAKE_INSTALL_DATADIR}/quorserver/demo\")
  set(QUOR_INSTANCE_DESCRIPTION \"\")
  set(QUOR_INSTANCE_OPTIONS \"\")
  configure_file(\"${PROJECT_SOURCE_DIR}/packaging/quorserver.service\"
                 \"${CMAKE_BINARY_DIR}/packaging/quorserver.service\" @ONLY)
  set(QUOR_INSTANCE_DESCRIPTION \" (port %i)\")
  set(QUOR_INSTANCE_OPTIONS \" --port %i --listen 127.0.0.1\")
  configure_file(\"${PROJECT_SOURCE_DIR}/packaging/quorserver.service\"
                 \"${CMAKE_BINARY_DIR}/packaging/quorserver@.service\" @ONLY)
  file(INSTALL \"${PROJECT_SOURCE_DIR}/packaging/QuorServer.ini\"
       DESTINATION \"\${QUOR_ETC_DIR}\")
  file(INSTALL \"${CMAKE_BINARY_DIR}/packaging/quorserver.service\"
                \"${CMAKE_BINARY_DIR}/packaging/quorserver@.service\"
       DESTINATION \"\${prefix}/lib/systemd/system\")
  file(INSTALL \"${PROJECT_SOURCE_DIR}/packaging/quorserver.sysusers\"
       DESTINATION \"\${prefix}/lib/sysusers.d\" RENAME quorserver.conf)")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorserver)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "QuorServer developers <quorserver@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "serves .quor library files as a local German web site")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "quorserver serves a directory of .quor library files as a local web site in German: "
       "articles, full-text search, category listings, pictures and a send-a-link form. With the "
       "tools quorbuild, quorindex and quordump, the desktop program quorreader, the demo "
       "libraries and a systemd service.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "adduser, fonts-liberation2, fonts-comic-neue, fonts-dejavu-core, espeak-ng")
if(QUOR_SHELL)
  # The windows of quorreader need a platform plugin, which Qt loads at run time (xcb, wayland).
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-qpa-plugins")
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/debian/postinst ${PROJECT_SOURCE_DIR}/packaging/debian/prerm
    ${PROJECT_SOURCE_DIR}/packaging/debian/postrm ${PROJECT_SOURCE_DIR}/packaging/debian/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

# The version, for the package test's --version check.
file(WRITE ${CMAKE_BINARY_DIR}/quor-version "${PROJECT_VERSION}")
