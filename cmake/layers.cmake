# The layers, checked when the build is configured: a target that would
# link, directly or through others, a library above it stops the
# configuration with the chain's members named.

# The targets `target` links, directly and through others, into `out`.
function(tally_link_closure target out)
  set(seen "")
  set(todo ${target})
  while(todo)
    list(POP_FRONT todo t)
    if(t IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${t})
    set(deps "")
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(more ${t} ${property})
      if(more)
        list(APPEND deps ${more})
      endif()
    endforeach()
    foreach(dep IN LISTS deps)
      # A static library's private links show as $<LINK_ONLY:name>.
      if(dep MATCHES "^\\$<LINK_ONLY:([^>]+)>$")
        set(dep ${CMAKE_MATCH_1})
      endif()
      if(TARGET ${dep})
        list(APPEND todo ${dep})
      endif()
    endforeach()
  endwhile()
  list(REMOVE_ITEM seen ${target})
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# Stops the configuration when `target` links any of the libraries named
# after it.
function(tally_forbid_links target)
  tally_link_closure(${target} closure)
  foreach(lib IN LISTS ARGN)
    if(lib IN_LIST closure)
      message(FATAL_ERROR "${target} must not link ${lib}, yet it links "
                          "${closure}")
    endif()
  endforeach()
endfunction()
