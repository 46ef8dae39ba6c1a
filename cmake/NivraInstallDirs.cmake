# Where `cmake --install` puts the program's files, under the install prefix. The program finds
# its engine and pages relative to its own folder, so the folders must be relative to the
# prefix: an installed tree then works wherever it is unpacked (/usr, /usr/local, a dpkg -x root).

include(GNUInstallDirs)

# A private library, in a folder of its own under the library folder (Debian: /usr/lib/<triplet>/
# nivra). Not directly under a folder the dynamic linker searches, so it needs no ldconfig run
# and the package no maintainer scripts.
set(NIVRA_INSTALL_ENGINE_DIR "${CMAKE_INSTALL_LIBDIR}/nivra" CACHE STRING
    "Folder of the engine library (libnivra_engine.so), relative to the install prefix")
set(NIVRA_INSTALL_PAGES_DIR "${CMAKE_INSTALL_DATADIR}/nivra/public" CACHE STRING
    "Folder of the pages and their libraries, relative to the install prefix")
# The AppStream component id (reverse domain name); the desktop entry keeps the name nivra.desktop.
set(NIVRA_APPSTREAM_ID "io.github.nivra.nivra" CACHE STRING "AppStream component id")
# The date of this version, for the AppStream release entry and the package's changelog, and
# who answers for the package.
set(NIVRA_RELEASE_DATE "2026-12-15")
execute_process(COMMAND date -R -u -d "${NIVRA_RELEASE_DATE}"
                OUTPUT_VARIABLE NIVRA_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
set(NIVRA_MAINTAINER "Nivra maintainers <maintainers@nivra.invalid>")

foreach(dir IN ITEMS CMAKE_INSTALL_BINDIR NIVRA_INSTALL_ENGINE_DIR NIVRA_INSTALL_PAGES_DIR)
  if(IS_ABSOLUTE "${${dir}}")
    message(FATAL_ERROR "${dir} (${${dir}}) must be relative to the install prefix: the program "
                        "finds its files relative to its own folder.")
  endif()
endforeach()

# The folders as the program sees them from its own, such as "../lib/nivra" and
# "../share/nivra/public".
# Computed under a stand-in root, since only the relation between the folders matters.
file(RELATIVE_PATH NIVRA_ENGINE_FOLDER_FROM_PROGRAM
     "/root/${CMAKE_INSTALL_BINDIR}" "/root/${NIVRA_INSTALL_ENGINE_DIR}")
file(RELATIVE_PATH NIVRA_PAGES_FOLDER_FROM_PROGRAM
     "/root/${CMAKE_INSTALL_BINDIR}" "/root/${NIVRA_INSTALL_PAGES_DIR}")
