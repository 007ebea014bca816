# Each library sees the headers of the libraries it links, and no others. Its include
# folder, under the build folder, holds links to the headers it owns, by the paths the
# sources include them with (platform/..., pluggable/store/...); linking a library puts
# that folder, and only it, on the include path.
#   rts_own_headers(<target> [FOLDERS <folder>...] [FILES <header>...])
# Folders and files are relative to framework/; a folder brings its headers to come.
function(rts_own_headers target)
  cmake_parse_arguments(PARSE_ARGV 1 own "" "" "FOLDERS;FILES")
  set(root ${PROJECT_BINARY_DIR}/own-headers/${target})
  foreach(path ${own_FOLDERS} ${own_FILES})
    set(source ${PROJECT_SOURCE_DIR}/framework/${path})
    if(NOT EXISTS ${source})
      message(FATAL_ERROR "rts_own_headers(${target}): ${source} does not exist")
    endif()
    get_filename_component(parent ${root}/${path} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    if(NOT IS_SYMLINK ${root}/${path})
      file(CREATE_LINK ${source} ${root}/${path} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${root}>)
  set_property(GLOBAL APPEND PROPERTY RTS_OWN_HEADER_ROOTS ${root})
endfunction()

# Headers only, of every library that has its own folder: for tests that drive the loaded
# plug-in through its exports and also read its objects (the service object's store),
# so that where a test leaves the boundary is named by what it links. Nothing is linked.
function(rts_add_plugin_internals_target name)
  get_property(roots GLOBAL PROPERTY RTS_OWN_HEADER_ROOTS)
  add_library(${name} INTERFACE)
  target_include_directories(${name} INTERFACE ${roots})
  target_link_libraries(${name} INTERFACE rtscache_boundary Boost::boost)
endfunction()
