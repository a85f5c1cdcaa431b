# The installed layout, the build tree's copy of the data folder, and the Debian package.
#
#   bin/kivra, bin/kvconfig
#   share/kivra/help/*.html, share/kivra/demo/demo-session.txt
#   share/applications/kvconfig.desktop (in the menu), kivra.desktop (hidden)
#   share/icons/hicolor/NxN/apps/kivra.png, share/icons/hicolor/scalable/apps/kivra.svg
#   share/man/man1/kivra.1.gz, kvconfig.1.gz
#   share/doc/kivra/copyright, changelog.gz
#
# Both programs look for share/kivra above their own folder, so the build tree (which gets a copy
# in <build>/share/kivra), the install tree and the unpacked package all find their data.
include(GNUInstallDirs)

set(kivra_resources ${PROJECT_SOURCE_DIR}/resources)
set(kivra_build_data ${PROJECT_BINARY_DIR}/share/kivra)

# The build tree's data folder, refreshed on every build.
add_custom_target(kivra_data ALL
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${kivra_resources}/help ${kivra_build_data}/help
  COMMAND ${CMAKE_COMMAND} -E copy ${kivra_resources}/demo/demo-session.txt ${kivra_build_data}/demo/demo-session.txt
  COMMENT "Copying the data folder into the build tree")

# Compressed man pages and changelog, as Debian wants them.
set(kivra_gz_dir ${PROJECT_BINARY_DIR}/package)
set(kivra_gz_files)
foreach(src man/kivra.1 man/kvconfig.1 package/changelog)
  get_filename_component(leaf ${src} NAME)
  add_custom_command(OUTPUT ${kivra_gz_dir}/${leaf}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${kivra_gz_dir}
    COMMAND gzip -9n -c ${kivra_resources}/${src} > ${kivra_gz_dir}/${leaf}.gz
    DEPENDS ${kivra_resources}/${src})
  list(APPEND kivra_gz_files ${kivra_gz_dir}/${leaf}.gz)
endforeach()
add_custom_target(kivra_compressed_docs ALL DEPENDS ${kivra_gz_files})

if(KIVRA_BUILD_GUI)
  install(TARGETS kivra RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(TARGETS kvconfig RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${kivra_resources}/help/ DESTINATION ${CMAKE_INSTALL_DATADIR}/kivra/help)
install(FILES ${kivra_resources}/demo/demo-session.txt DESTINATION ${CMAKE_INSTALL_DATADIR}/kivra/demo)
install(FILES ${kivra_resources}/desktop/kvconfig.desktop ${kivra_resources}/desktop/kivra.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(DIRECTORY ${kivra_resources}/icons/hicolor/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
install(FILES ${kivra_resources}/icons/kivra.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${kivra_gz_dir}/kivra.1.gz ${kivra_gz_dir}/kvconfig.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${kivra_resources}/package/copyright ${kivra_gz_dir}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kivra)

# cpack -G DEB in the build folder makes kivra_VERSION_ARCH.deb.
set(CPACK_PACKAGE_NAME kivra)
set(CPACK_PACKAGE_VENDOR "The Kivra developers")
set(CPACK_PACKAGE_CONTACT "Kivra developers <kivra@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "character-cell terminal for legacy host applications")
set(CPACK_PACKAGE_DESCRIPTION "Kivra emulates Televideo, Wyse 50, Hazeltine, Zentec, PC-Term, ADDS Viewpoint,
Lear Siegler ADM, HP 2392 and Data General terminals over serial lines, modems
and Telnet, transfers files with Kermit, XMODEM, YMODEM and ZMODEM, runs login
scripts and prints. kvConfig, its session manager, keeps the named sessions.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://kivra.example.org/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "lrzsz, xdg-utils")
# Without this, the control files' permissions follow the umask of the build.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
