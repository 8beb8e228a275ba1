# The opcode table and the disassembler over it: shared by the code
# generator, the simulator, the traces and the tests.
add_library(velk_opcodes STATIC
  ${CMAKE_CURRENT_LIST_DIR}/opcodes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/disasm.cpp)
target_link_libraries(velk_opcodes PUBLIC velk_support)
