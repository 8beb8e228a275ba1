# The lexer: flex turns lexer.l into a C++ scanner.
find_package(FLEX REQUIRED)
# Full tables over equivalence classes: one table look-up per character
# (the compressed default takes several), for some 40 KB of tables.
FLEX_TARGET(velk_scanner ${CMAKE_CURRENT_LIST_DIR}/lexer.l ${CMAKE_CURRENT_BINARY_DIR}/lexer.cpp
  COMPILE_FLAGS "-Cfe")
add_library(velk_lexer STATIC
  ${FLEX_velk_scanner_OUTPUTS}
  ${CMAKE_CURRENT_LIST_DIR}/tokens.cpp)
target_link_libraries(velk_lexer PUBLIC velk_semantic velk_support)
# The skeleton keeps its own fatal-error helper, which our YY_FATAL_ERROR
# leaves unused; everything else is checked with all warnings.
set_source_files_properties(${FLEX_velk_scanner_OUTPUTS} PROPERTIES
  COMPILE_OPTIONS "-Wno-unused-function")
