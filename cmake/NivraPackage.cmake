# The Debian package, built by CPack from the install rules (scripts/package; cpack --preset
# package). Its dependencies come from dpkg-shlibdeps, which reads the libraries the program and
# its engine link against; nothing but files under the prefix is installed: no maintainer
# scripts. The desktop's menus and icon caches are refreshed by the triggers Debian's
# desktop-file-utils and hicolor-icon-theme packages already hold on those folders.

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "nivra")
set(CPACK_PACKAGE_VENDOR "the Nivra authors")
set(CPACK_PACKAGE_CONTACT "${NIVRA_MAINTAINER}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "markdown editor for the Jianshu writing service")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_VERBATIM_VARIABLES ON)

set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")  # nivra_<version>_<architecture>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION "editors")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# The long description under the summary line, one string.
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Nivra signs in on the service's own pages inside the program, then lists the\n"
  "writer's notebooks and notes, creates and deletes them, and edits a note's\n"
  "markdown in a code editor beside a live preview. Notes are saved back on\n"
  "request and automatically; images are uploaded and linked; notes can be\n"
  "downloaded as markdown files.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Debian's spdlog ships no shlibs information, so dpkg-shlibdeps cannot name the package of
# libspdlog.so (the diagnostics log): it is named here.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libspdlog1.10")
# The pages show Chinese text: without a CJK font it shows as boxes. Spelling needs the en_US
# dictionary; without it spelling is off and says so.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk, hunspell-en-us")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE "xz")

include(CPack)
