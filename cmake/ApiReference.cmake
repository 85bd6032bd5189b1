# The API reference of the exported utilities (util/request_utils.h) and of the web-API contract
# they include (api/webapi.h), made by Doxygen from the headers' own comments, with the module's
# overview (docs/api-reference.md) as its front page, and installed with the development files.
# The build shows Doxygen's warnings; the test ApiReferenceHasNoWarning fails on any.
find_package(Doxygen REQUIRED)
set(MVX_API_REFERENCE_DIR ${PROJECT_BINARY_DIR}/api-reference)
# What the reference documents, for doxygen_add_docs (relative to the source directory).
set(MVX_API_REFERENCE_SOURCES docs/api-reference.md util/request_utils.h api/webapi.h)

# Doxygen's settings, as doxygen_add_docs reads them from DOXYGEN_* variables where it is called.
set(DOXYGEN_PROJECT_NAME libMVXServer)
set(DOXYGEN_PROJECT_NUMBER ${PROJECT_VERSION})
set(DOXYGEN_PROJECT_BRIEF
    "Request utilities of the QUAV.MVX.Server module and the web-API contract")
set(DOXYGEN_OUTPUT_DIRECTORY ${MVX_API_REFERENCE_DIR})
set(DOXYGEN_USE_MDFILE_AS_MAINPAGE docs/api-reference.md)
set(DOXYGEN_FULL_PATH_NAMES YES)
set(DOXYGEN_STRIP_FROM_PATH ${PROJECT_SOURCE_DIR})
set(DOXYGEN_STRIP_FROM_INC_PATH ${PROJECT_SOURCE_DIR})
set(DOXYGEN_JAVADOC_AUTOBRIEF YES)
set(DOXYGEN_DISTRIBUTE_GROUP_DOC YES)
set(DOXYGEN_ENABLE_PREPROCESSING YES)
set(DOXYGEN_MACRO_EXPANSION YES)
set(DOXYGEN_EXPAND_ONLY_PREDEF YES)
# The export macro says nothing a reader needs.
set(DOXYGEN_PREDEFINED QUAV_MVX_API=)
set(DOXYGEN_QUIET YES)
set(DOXYGEN_WARN_IF_UNDOCUMENTED YES)
set(DOXYGEN_WARN_IF_DOC_ERROR YES)
set(DOXYGEN_WARN_IF_INCOMPLETE_DOC YES)
set(DOXYGEN_GENERATE_HTML YES)
set(DOXYGEN_GENERATE_LATEX NO)
set(DOXYGEN_HTML_TIMESTAMP NO)
set(DOXYGEN_HTML_DYNAMIC_MENUS NO)
set(DOXYGEN_SEARCHENGINE NO)
set(DOXYGEN_HAVE_DOT NO)
set(DOXYGEN_CLASS_GRAPH NO)
set(DOXYGEN_VERBATIM_HEADERS NO)
set(DOXYGEN_RECURSIVE NO)

doxygen_add_docs(api-reference ${MVX_API_REFERENCE_SOURCES} ALL
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
  COMMENT "Making the API reference")
install(DIRECTORY ${MVX_API_REFERENCE_DIR}/html
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/mvxserver-dev COMPONENT development)
