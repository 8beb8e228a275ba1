# Types and the symbol table.
add_library(velk_semantic STATIC
  ${CMAKE_CURRENT_LIST_DIR}/type.cpp
  ${CMAKE_CURRENT_LIST_DIR}/symtab.cpp)
target_link_libraries(velk_semantic PUBLIC velk_support)
