# mivo_warnings(target): the project's warning set for our own code.
function(mivo_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(MIVO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
