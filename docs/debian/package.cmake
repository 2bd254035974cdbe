# Read by cpack before it builds a package (CPACK_PROJECT_CONFIG_FILE). For
# the Debian package it adds the two files Debian's policy asks for in
# usr/share/doc/weldpack, with the Maintainer cpack was given:
#   copyright            the licence in Debian's machine-readable format
#   changelog.Debian.gz  the entries of NEWS in the changelog's format
# and lintian's overrides (lintian-overrides beside this file), and leaves
# out LICENSE, which the copyright file replaces.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

set(stage ${CPACK_PACKAGE_DIRECTORY}/_CPack_Packages/debian-files)
set(share ${stage}${CPACK_PACKAGING_INSTALL_PREFIX}/share)
set(doc_dir ${share}/doc/${CPACK_PACKAGE_NAME})
file(REMOVE_RECURSE ${stage})
file(MAKE_DIRECTORY ${doc_dir})
configure_file(${CMAKE_CURRENT_LIST_DIR}/lintian-overrides
               ${share}/lintian/overrides/${CPACK_PACKAGE_NAME} COPYONLY)

# copyright: "Copyright (c) YEARS HOLDER" and the licence's text from LICENSE.
file(STRINGS ${CPACK_WELD_LICENSE} license_lines)
set(holder "")
set(text "")
foreach(line IN LISTS license_lines)
  if(line MATCHES "^Copyright \\(c\\) (.+)$")
    set(holder ${CMAKE_MATCH_1})
  elseif(holder AND line STREQUAL "")
    string(APPEND text " .\n")
  elseif(holder)
    string(APPEND text " ${line}\n")
  endif()
endforeach()
if(NOT holder)
  message(FATAL_ERROR "${CPACK_WELD_LICENSE}: no \"Copyright (c)\" line")
endif()
string(REGEX REPLACE "^ \\.\n" "" text "${text}")
file(WRITE ${doc_dir}/copyright
     "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
     "Upstream-Name: ${CPACK_PACKAGE_NAME}\n\n"
     "Files: *\n"
     "Copyright: ${holder}\n"
     "License: Expat\n${text}")

# The day of the week of a date, for the changelog's RFC 5322 dates.
function(weld_weekday year month day out)
  set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  math(EXPR m0 "${month} - 1")
  list(GET offsets ${m0} offset)
  if(month LESS 3)
    math(EXPR year "${year} - 1")
  endif()
  math(EXPR w "(${year} + ${year} / 4 - ${year} / 100 + ${year} / 400 + ${offset} + ${day}) % 7")
  set(names Sun Mon Tue Wed Thu Fri Sat)
  list(GET names ${w} name)
  set(${out} ${name} PARENT_SCOPE)
endfunction()

# changelog.Debian.gz: each "VERSION (YYYY-MM-DD)" entry of NEWS with the
# "  * " items under it; the newest must be the version being packaged.
file(STRINGS ${CPACK_WELD_NEWS} news_lines)
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
set(changelog "")
set(trailer "")
set(newest "")
foreach(line IN LISTS news_lines)
  if(line MATCHES "^([0-9][0-9A-Za-z.~+]*) \\(([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])\\)$")
    set(version ${CMAKE_MATCH_1})
    set(year ${CMAKE_MATCH_2})
    math(EXPR month "${CMAKE_MATCH_3}")
    math(EXPR day "${CMAKE_MATCH_4}")
    if(NOT newest)
      set(newest ${version})
    endif()
    weld_weekday(${year} ${month} ${day} weekday)
    math(EXPR m0 "${month} - 1")
    list(GET months ${m0} month_name)
    string(APPEND changelog "${trailer}${CPACK_PACKAGE_NAME} (${version}-${CPACK_DEBIAN_PACKAGE_RELEASE}) "
           "unstable; urgency=medium\n\n")
    string(CONCAT trailer "\n -- ${CPACK_DEBIAN_PACKAGE_MAINTAINER}  ${weekday}, ${CMAKE_MATCH_4} "
           "${month_name} ${year} 00:00:00 +0000\n\n")
  elseif(newest AND line MATCHES "^  ")
    string(APPEND changelog "${line}\n")
  endif()
endforeach()
string(REGEX REPLACE "\n\n$" "\n" trailer "${trailer}")
string(APPEND changelog "${trailer}")
if(NOT newest STREQUAL CPACK_PACKAGE_VERSION)
  message(FATAL_ERROR "${CPACK_WELD_NEWS}: the newest entry is \"${newest}\", "
                      "not the version packaged, ${CPACK_PACKAGE_VERSION}")
endif()
file(WRITE ${doc_dir}/changelog.Debian "${changelog}")
execute_process(COMMAND gzip -n -9 -f ${doc_dir}/changelog.Debian RESULT_VARIABLE gzip_failed)
if(gzip_failed)
  message(FATAL_ERROR "gzip -n -9 ${doc_dir}/changelog.Debian failed")
endif()

set(CPACK_INSTALLED_DIRECTORIES "${stage};/")
# Everything the project installs but its LICENSE (component "license").
list(GET CPACK_INSTALL_CMAKE_PROJECTS 0 build_dir)
set(CPACK_INSTALL_CMAKE_PROJECTS "${build_dir};${CPACK_PACKAGE_NAME};Unspecified;/")
