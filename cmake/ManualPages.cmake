# The stand-ins' manual pages, made at build time by Debian's help2man from each program's own
# --help, with an include file (packaging/man/PROGRAM.h2m) for its name line and what --help does
# not say. A cross build runs the host through its emulator, so its page is the built program's.
find_program(HELP2MAN help2man REQUIRED)
set(MVX_MAN_DIR ${PROJECT_BINARY_DIR}/man)

# The pages carry the date of the release in the changelog rather than of the build.
set(mvx_changelog_source ${PROJECT_SOURCE_DIR}/packaging/changelog)
execute_process(COMMAND dpkg-parsechangelog -l ${mvx_changelog_source} -STimestamp
                OUTPUT_VARIABLE mvx_release_time OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)

# Makes MVX_MAN_DIR/PROGRAM.8.gz, part of the build, and installs it with the stand-ins.
#   COMMAND     the words that run the program (generator expressions allowed)
#   SUBCOMMANDS its subcommands, whose options the page lists too
#   DEPENDS     what the page is made from besides its include file
function(mvx_add_manual_page program)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "COMMAND;SUBCOMMANDS;DEPENDS")
  set(MAN_PROGRAM ${program})
  list(TRANSFORM arg_COMMAND REPLACE "^(.+)$" "'\\1'")
  list(JOIN arg_COMMAND " " MAN_COMMAND)
  list(JOIN arg_SUBCOMMANDS " " MAN_SUBCOMMANDS)
  set(template ${PROJECT_SOURCE_DIR}/packaging/man/help-text.in)
  # help2man names the page after the program it runs: the help text's script bears its name.
  set(help_text ${MVX_MAN_DIR}/${program})
  configure_file(${template} ${help_text}.in @ONLY)
  file(GENERATE OUTPUT ${help_text} INPUT ${help_text}.in
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                        WORLD_EXECUTE)

  set(include ${PROJECT_SOURCE_DIR}/packaging/man/${program}.h2m)
  set(page ${MVX_MAN_DIR}/${program}.8)
  add_custom_command(OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${mvx_release_time}
      ${HELP2MAN} --no-info --section=8 --include=${include}
        "--version-string=${program} (libMVXServer) ${PROJECT_VERSION}"
        --output=${page} ${help_text}
    COMMAND gzip -9nf ${page}
    DEPENDS ${include} ${template} ${help_text} ${mvx_changelog_source} ${arg_DEPENDS}
    COMMENT "Making the manual page ${program}(8)"
    VERBATIM)
  add_custom_target(${program}-manual-page ALL DEPENDS ${page}.gz)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man8 COMPONENT stand-ins)
endfunction()

mvx_add_manual_page(webapi-host
  COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:webapi-host>
  SUBCOMMANDS serve call
  DEPENDS webapi-host)
mvx_add_manual_page(quav-sim-check-state
  COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:quav-sim-check-state>
  DEPENDS quav-sim-check-state)
mvx_add_manual_page(mvx-run-appliance
  COMMAND bash ${PROJECT_BINARY_DIR}/mvx-run-appliance
  DEPENDS ${PROJECT_BINARY_DIR}/mvx-run-appliance)
