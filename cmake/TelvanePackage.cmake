# The Debian package (make deb): what `cmake --install` puts below the
# prefix, packed by CPack. The libraries the programs link are found by
# dpkg-shlibdeps; the programs they run or the files they draw with are
# named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME telvane)
set(CPACK_PACKAGE_VERSION ${TELVANE_VERSION_TEXT})
set(CPACK_PACKAGE_CONTACT "Telvane developers <telvane@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop fax program for fax modems")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "desktop fax program for fax modems
 Telvane sends and receives faxes through Class 1, Class 2 and Class 2.0 fax
 modems on a serial port. It keeps a list of outgoing and of received faxes
 and a phone book, draws cover sheets from templates, takes in documents
 printed to its fax printer (a CUPS backend) and shows and prints faxes.
 A virtual fax line lets it be tried without a modem.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Ghostscript renders PDF and PostScript; the cover sheets' "Arial" is
# Liberation Sans.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "ghostscript, fonts-liberation2")
# The fax printer for every application, and the arrival sound.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "cups, cups-client, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
