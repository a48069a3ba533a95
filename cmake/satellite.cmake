# odo_add_satellite(<target> <locale> <rc file>): a resource-only module holding
# translations of the driver's strings, written as <bin>/<locale>/ovdb_odo.dll.mui,
# where the driver looks for it beside itself.
function(odo_add_satellite target locale rcfile)
  add_library(${target} SHARED ${rcfile})
  set_target_properties(${target} PROPERTIES
    LINKER_LANGUAGE C
    PREFIX ""
    OUTPUT_NAME "ovdb_odo.dll"
    SUFFIX ".mui"
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/${locale}
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/${locale})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
  # No code and no entry point: the module is only ever mapped as data.
  target_link_options(${target} PRIVATE -nostdlib -Wl,-e,0)
endfunction()
