# Runs mivo-layout-shot --strict on every layout in LAYOUT_DIR, writing
# OUT_DIR/<name>.png (after "showAnimation" where the layout has one); fails
# when a load logs a line or a picture is not written. Used by the
# layout_shots test and to refresh docs/assets/engine/:
#   cmake -DSHOT=build/app/tools/layout_shot/mivo-layout-shot \
#         -DLAYOUT_DIR=resources/csbFile -DOUT_DIR=docs/assets/engine -P ShootAll.cmake
file(GLOB layouts "${LAYOUT_DIR}/*.csb")
if(NOT layouts)
  message(FATAL_ERROR "no layouts in ${LAYOUT_DIR}")
endif()
file(MAKE_DIRECTORY "${OUT_DIR}")
set(names "")
set(commands "")
foreach(layout IN LISTS layouts)
  get_filename_component(name "${layout}" NAME_WE)
  file(REMOVE "${OUT_DIR}/${name}.png")
  list(APPEND names "${name}")
  list(APPEND commands COMMAND "${SHOT}" "${layout}" --out "${OUT_DIR}/${name}.png"
       --animation showAnimation --strict)
endforeach()
# execute_process starts all its commands at once (chained as a pipeline):
# the shots run side by side. The tool reads nothing and writes only to
# standard error, so the chaining carries no data.
execute_process(${commands} RESULTS_VARIABLE codes ERROR_VARIABLE err)
set(failed "")
foreach(name code IN ZIP_LISTS names codes)
  if(NOT code EQUAL 0 OR NOT EXISTS "${OUT_DIR}/${name}.png")
    list(APPEND failed "${name} (exit ${code})")
  endif()
endforeach()
if(failed)
  message("${err}")
  message(FATAL_ERROR "layouts not shot cleanly: ${failed}")
endif()
