# Run by CPack once it has made the packages (CPACK_POST_BUILD_SCRIPTS). CMake 3.25 makes the
# -dbgsym packages with md5sums that name each file by its path in CPack's staging tree, and with
# no copyright file. Each one is unpacked, given md5sums of its own paths and the documentation
# link of Debian's debug packages (usr/share/doc/<package>-dbgsym -> <package>, which holds the
# copyright file of the package it depends on), and packed again in its place.
cmake_minimum_required(VERSION 3.25)

foreach(package_file IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package_file MATCHES "-dbgsym_[^/]+\\.ddeb$")
    continue()
  endif()
  set(tree ${package_file}.unpacked)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND dpkg-deb --raw-extract ${package_file} ${tree} COMMAND_ERROR_IS_FATAL ANY)

  file(STRINGS ${tree}/DEBIAN/control name_line REGEX "^Package: ")
  string(REGEX REPLACE "^Package: +" "" debug_package "${name_line}")
  string(REGEX REPLACE "-dbgsym$" "" package "${debug_package}")

  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${tree} ${tree}/usr/*)
  list(SORT files)
  set(md5sums "")
  foreach(file IN LISTS files)
    file(MD5 ${tree}/${file} sum)
    string(APPEND md5sums "${sum}  ${file}\n")
  endforeach()
  file(WRITE ${tree}/DEBIAN/md5sums "${md5sums}")

  file(MAKE_DIRECTORY ${tree}/usr/share/doc)
  file(CREATE_LINK ${package} ${tree}/usr/share/doc/${debug_package} SYMBOLIC)

  execute_process(COMMAND dpkg-deb --root-owner-group --build ${tree} ${package_file}
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${tree})
endforeach()
