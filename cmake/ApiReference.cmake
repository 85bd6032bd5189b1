# The API reference of the exported utilities (util/request_utils.h) and of the web-API contract
# they include (api/webapi.h), made by Doxygen from the headers' own comments, with the module's
# overview (docs/api-reference.md) as its front page, and installed with the development files. The build shows Doxygen's warnings; the test ApiReferenceHasNoWarning
# fails on any.
find_program(DOXYGEN doxygen REQUIRED)
set(MVX_API_REFERENCE_DIR ${PROJECT_BINARY_DIR}/api-reference)
set(mvx_documented_headers ${PROJECT_SOURCE_DIR}/util/request_utils.h
                           ${PROJECT_SOURCE_DIR}/api/webapi.h)
set(mvx_api_reference_front_page ${PROJECT_SOURCE_DIR}/docs/api-reference.md)

# Writes a Doxygen configuration from docs/Doxyfile.in that writes to output_dir.
function(mvx_write_doxyfile file output_dir warn_as_error)
  list(JOIN mvx_documented_headers " " MVX_DOXYGEN_INPUT)
  set(MVX_DOXYGEN_FRONT_PAGE ${mvx_api_reference_front_page})
  set(MVX_DOXYGEN_OUTPUT ${output_dir})
  set(MVX_DOXYGEN_WARN_AS_ERROR ${warn_as_error})
  configure_file(${PROJECT_SOURCE_DIR}/docs/Doxyfile.in ${file} @ONLY)
endfunction()

mvx_write_doxyfile(${PROJECT_BINARY_DIR}/Doxyfile ${MVX_API_REFERENCE_DIR} NO)
add_custom_command(OUTPUT ${MVX_API_REFERENCE_DIR}/html/index.html
  # Afresh, so that no page of a removed entity stays behind.
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${MVX_API_REFERENCE_DIR}
  COMMAND ${DOXYGEN} ${PROJECT_BINARY_DIR}/Doxyfile
  DEPENDS ${mvx_documented_headers} ${mvx_api_reference_front_page} ${PROJECT_BINARY_DIR}/Doxyfile
  COMMENT "Making the API reference"
  VERBATIM)
add_custom_target(api-reference ALL DEPENDS ${MVX_API_REFERENCE_DIR}/html/index.html)
install(DIRECTORY ${MVX_API_REFERENCE_DIR}/html
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/mvxserver-dev COMPONENT development)
