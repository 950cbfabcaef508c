# The packages only look down: base includes nothing of the others, the
# link and the command layer (src/sts6) nothing of the tools', and Query
# knows the link only by its public header. Run as a test:
#   cmake -DSOURCE=<tree> -P cmake/layers_test.cmake

set(failed "")
# Each rule: the files it covers, then the includes they may not use.
function(forbid glob pattern why)
  file(GLOB_RECURSE files RELATIVE ${SOURCE} ${SOURCE}/${glob})
  foreach(f ${files})
    file(STRINGS ${SOURCE}/${f} hits REGEX "^#include \"${pattern}")
    if(hits)
      list(JOIN hits " " shown)
      set(failed "${failed}${f}: ${shown} (${why})\n" PARENT_SCOPE)
    endif()
  endforeach()
endfunction()

forbid("src/base/*" "(env|crc16|sts6|keyfile|tool|inventory|keycheck|solicit|load|allowance)/"
       "base is the bottom layer")
forbid("src/sts6/*" "tool/" "the link and the commands sit below the tools")
forbid("src/sts6/query.cpp" "sts6/link_internal.hpp" "Query uses the link's public header")

if(failed)
  message(FATAL_ERROR "includes that reach the wrong way:\n${failed}")
endif()
