# odo_add_satellite(<target> <locale> <rc file> [<folder>]): a resource-only
# module holding translations of the driver's strings, written as
# <folder>/<locale>/ovdb_odo.dll.mui, where the driver looks for it beside itself.
# The folder is the build's bin folder, beside the shipped driver, unless named.
function(odo_add_satellite target locale rcfile)
  set(folder ${CMAKE_BINARY_DIR}/bin)
  if(ARGC GREATER 3)
    set(folder ${ARGV3})
  endif()
  add_library(${target} SHARED ${rcfile})
  set_target_properties(${target} PROPERTIES
    LINKER_LANGUAGE C
    PREFIX ""
    OUTPUT_NAME "ovdb_odo.dll"
    SUFFIX ".mui"
    RUNTIME_OUTPUT_DIRECTORY ${folder}/${locale}
    LIBRARY_OUTPUT_DIRECTORY ${folder}/${locale})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
  # No code and no entry point: the module is only ever mapped as data.
  target_link_options(${target} PRIVATE -nostdlib -Wl,-e,0)
endfunction()
