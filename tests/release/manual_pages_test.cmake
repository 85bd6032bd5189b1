# Renders each manual page with man, as a reader would, and checks that man and groff warn of
# nothing, that the page has its name line, and that it lists every option its program's help text
# lists (help2man keeps only what it recognises).
# Expects: MAN_DIR (the pages and the help texts they were made from), PROGRAMS.
cmake_minimum_required(VERSION 3.25)

function(run variable)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output
                  ERROR_VARIABLE errors)
  if(NOT status EQUAL 0 OR NOT errors STREQUAL "")
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "${command} failed (${status}):\n${errors}")
  endif()
  set(${variable} "${output}" PARENT_SCOPE)
endfunction()

set(problems)
foreach(program IN LISTS PROGRAMS)
  set(page ${MAN_DIR}/${program}.8.gz)
  # What lintian runs: groff's warnings, with the page's own text discarded.
  run(unused ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 man --warnings -E UTF-8 -l -Tutf8 -Z ${page})
  run(text ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 MANWIDTH=100 man -E ascii --nh --nj -P cat -l
      ${page})
  if(NOT text MATCHES "\nNAME\n +${program} - [^\n]+\n")
    list(APPEND problems "${program}(8) has no name line:\n${text}")
  endif()
  run(help ${MAN_DIR}/${program})
  string(REGEX MATCHALL "(^|\n) +(-[a-z], *)?--[a-z][-a-z]*" listed "${help}")
  foreach(option IN LISTS listed)
    string(REGEX REPLACE "^.*(--[-a-z]+)$" "\\1" option "${option}")
    if(NOT text MATCHES "\n +(-[a-z], *)?${option}[ \n]")
      list(APPEND problems "${program}(8) does not list ${option}")
    endif()
  endforeach()
  if(NOT listed)
    list(APPEND problems "the help text of ${program} lists no option")
  endif()
endforeach()

if(problems)
  list(JOIN problems "\n" text)
  message(FATAL_ERROR "${text}")
endif()
