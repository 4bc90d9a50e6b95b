# quor_export_headers(TARGET BASE): makes the target's headers (the .h files among its sources)
# visible, by their path below BASE, to the target and to what links it, and to nothing else. The
# build tree gets a folder of the target's own holding links to just these headers, and that
# folder is the target's include folder: an include of a target one does not link fails to
# compile, so the link lists are the real dependency graph.
function(quor_export_headers target base)
  set(dir ${CMAKE_BINARY_DIR}/include/${target})
  # Links of headers the target no longer has must not linger from an earlier configure.
  file(REMOVE_RECURSE ${dir})
  get_target_property(sources ${target} SOURCES)
  foreach(source IN LISTS sources)
    if(source MATCHES "\\.h$")
      get_filename_component(path ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
      file(RELATIVE_PATH relative ${base} ${path})
      get_filename_component(folder ${dir}/${relative} DIRECTORY)
      file(MAKE_DIRECTORY ${folder})
      file(CREATE_LINK ${path} ${dir}/${relative} SYMBOLIC)
    endif()
  endforeach()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${dir})
  else()
    target_include_directories(${target} PUBLIC ${dir})
  endif()
endfunction()
