# vboard's firmware mode: the board's serial protocol over velk's simulator.
target_sources(vboard PRIVATE ${CMAKE_CURRENT_LIST_DIR}/firmware.cpp
  ${CMAKE_CURRENT_LIST_DIR}/firmware_commands.cpp ${CMAKE_CURRENT_LIST_DIR}/firmware_line.cpp)
target_link_libraries(vboard PRIVATE velk_pcodesim velk_opcodes velk_support)
target_compile_definitions(vboard PRIVATE VBOARD_HAVE_FIRMWARE)
