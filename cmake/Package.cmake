# What `cmake --install` puts where, and the Debian package that CPack makes of it (`cpack -G DEB` in the build
# folder). docs/packaging.md says how to check both.
include(GNUInstallDirs)

install(TARGETS quillmoor RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/shell/resources/quillmoor.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/ui/icons/app-icon.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME quillmoor.svg)
foreach(size IN LISTS QM_BUNDLE_ICON_SIZES)
  install(FILES ${CMAKE_BINARY_DIR}/shell/icons/${size}x${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME quillmoor.png)
endforeach()

# Licence notices of what the program carries inside it: the interface's packages (written by its build) and the
# header-only libraries compiled into the binary. Shared libraries bring their own notices with their packages.
set(doc_dir ${CMAKE_INSTALL_DOCDIR})
install(FILES ${CMAKE_SOURCE_DIR}/shell/resources/copyright DESTINATION ${doc_dir})
install(FILES ${CMAKE_SOURCE_DIR}/ui/dist/THIRD-PARTY-NOTICES.txt DESTINATION ${doc_dir} OPTIONAL)
set(native_notices "Third-party code compiled into the Quillmoor program\n")
foreach(package nlohmann-json3-dev libhowardhinnant-date-dev libfmt-dev)
  set(copyright /usr/share/doc/${package}/copyright)
  if(NOT EXISTS ${copyright})
    message(FATAL_ERROR "${copyright} is missing: the package notices need the ${package} package")
  endif()
  file(READ ${copyright} text)
  string(REPEAT "=" 78 rule)
  string(APPEND native_notices "\n${rule}\n${package}\n${rule}\n\n${text}")
endforeach()
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/THIRD-PARTY-NOTICES-NATIVE.txt CONTENT "${native_notices}" @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/THIRD-PARTY-NOTICES-NATIVE.txt DESTINATION ${doc_dir})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillmoor)
set(CPACK_PACKAGE_VENDOR "Quillmoor")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Feed reader for the Linux desktop")
set(CPACK_PACKAGE_DESCRIPTION "Subscribe to feeds, read them offline, highlight and annotate, search everything,\
 read ebooks and sync with feed services.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
if(QM_CONTACT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Quillmoor developers <${QM_CONTACT}>")
else()
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Quillmoor developers")
endif()
if(NOT QM_SITE_HOST MATCHES "\\.invalid$")
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://${QM_SITE_HOST}/")
endif()
# dpkg-shlibdeps finds the linked libraries. What is loaded at run time is named here: the GStreamer plug-ins that
# play audio and video in articles (AAC and H.264 need libav), and the image loaders for WebP, AVIF and SVG pictures
# and icons.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-libav, \
webp-pixbuf-loader, libavif-gdk-pixbuf, librsvg2-common")
# A Secret Service keeps the sealing key of stored passwords; Chinese texts of the interface need a CJK font.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring, fonts-wqy-microhei | fonts-noto-cjk")
# The X and WeChat subscriptions run their bridges in containers.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "docker.io")
include(CPack)
