# The browser build (cmake --preset web, emscripten's toolchain). Emscripten's
# ports are fetched by its compiler at build time, so nothing here uses them:
# the web backend is written on what the browser offers, and the two
# header-only libraries the engine needs come from the system's include
# folder through links of their own (the whole of /usr/include must not be
# on the path: its C library headers are not the browser's).
#
# No threads: a page served without cross-origin isolation (plain HTTP from
# another name, a static host) has no shared memory for workers. The game's
# connection and its polls run on the page's socket events and timers
# (engine::PlatformEvents) instead.

set(MIVO_WEB_THIRD_PARTY ${CMAKE_BINARY_DIR}/third_party)
file(MAKE_DIRECTORY ${MIVO_WEB_THIRD_PARTY})
foreach(header_dir nlohmann stb)
  if(NOT EXISTS /usr/include/${header_dir})
    message(FATAL_ERROR "web build: /usr/include/${header_dir} is missing "
                        "(Debian: nlohmann-json3-dev libstb-dev)")
  endif()
  file(CREATE_LINK /usr/include/${header_dir} ${MIVO_WEB_THIRD_PARTY}/${header_dir} SYMBOLIC)
endforeach()
add_library(mivo_web_third_party INTERFACE)
target_include_directories(mivo_web_third_party SYSTEM INTERFACE ${MIVO_WEB_THIRD_PARTY})

# Emscripten's linker runs node scripts that need Debian's node-acorn, which
# node finds only through NODE_PATH; every link gets it, however the build
# is started.
set(MIVO_WEB_NODE_PATH "/usr/share/nodejs:/usr/lib/nodejs" CACHE STRING
    "NODE_PATH for emscripten's node scripts (Debian: node-acorn)")
set_property(GLOBAL PROPERTY RULE_LAUNCH_LINK
             "${CMAKE_COMMAND} -E env NODE_PATH=${MIVO_WEB_NODE_PATH}")
