# Sanitizers apply to everything we build, so that a report names our frames.
if(MIVO_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(MIVO_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  # GCC warns that TSan does not model std::atomic_thread_fence, which Asio
  # uses; the warning is about a library header, not about our code.
  add_compile_options($<$<CXX_COMPILER_ID:GNU>:-Wno-tsan>)
  add_link_options(-fsanitize=thread)
elseif(NOT MIVO_SANITIZE STREQUAL "")
  message(FATAL_ERROR "MIVO_SANITIZE must be '', 'address' or 'thread'")
endif()
