# Desktop install and the Debian package of the app.
#   cmake --install build/host --prefix /usr   program, .desktop entry and icon in the usual places
#   cpack -G DEB --config build/host/CPackConfig.cmake   lumar-modulo-contratos_<version>_<arch>.deb
# Only the app installs; the demo server, tests and benchmarks have no install rules.
include(GNUInstallDirs)

# Qt's project setup gives programs an $ORIGIN run path for bundled libraries; the installed
# program uses the system's Qt only, as Debian's policy wants.
set_target_properties(lumar_modulo_contratos PROPERTIES INSTALL_RPATH "")
install(TARGETS lumar_modulo_contratos RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(FILES "${CMAKE_CURRENT_LIST_DIR}/lumar_modulo_contratos.desktop"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
# The logo is 256x256: the hicolor theme's folder for that size.
install(FILES "${PROJECT_SOURCE_DIR}/app/assets/Logo.png"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps"
        RENAME lumar_modulo_contratos.png)

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "lumar-modulo-contratos")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "Lumarfin <soporte@lumarfin.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Módulo de contratos: búsqueda de contratos y sus documentos")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "misc")
# Shared libraries come from dpkg-shlibdeps; the QML modules and the platform plugins are
# loaded at run time, so no library scan finds them: they are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The app's accessibility derives from Qt Quick's private classes (AccessibleItem), whose layout
# and virtual table are those of the very Qt it was built against: Debian's Qt packages provide
# their exact ABI version for packages like this one, and nothing newer meets it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qml6-module-qtqml, qml6-module-qtqml-models, qml6-module-qtquick, qml6-module-qtquick-controls, qml6-module-qtquick-layouts, \
qml6-module-qtquick-templates, qml6-module-qtquick-window, qml6-module-qtqml-workerscript, \
qml6-module-qtcharts, qt6-qpa-plugins, \
qt6-declarative-abi (= ${Qt6Quick_VERSION}), qt6-base-abi (= ${Qt6Core_VERSION})")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
include(CPack)
