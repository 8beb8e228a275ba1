# Module registry, token replay, compile errors, S-records and binary modules.
add_library(velk_modules_registry STATIC
  ${CMAKE_CURRENT_LIST_DIR}/registry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/srecord.cpp)
target_link_libraries(velk_modules_registry PUBLIC velk_lexer velk_semantic velk_support)
