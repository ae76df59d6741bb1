# Builds the web page into OUT (cmake -P, from the web_dist target):
#   -DWEB=<web folder> -DOUT=<output folder> -DNODE=<node> -DNPM=<npm>
# Node 20.19 or later; `npm ci` only when package-lock.json changed since
# the last install (its SHA-256 is kept in node_modules); then the Vite
# build and the dist rules. Each stage prints its time. (The type check runs
# with the page's lint, in the web.units test: esbuild strips types without
# reading them, so the build does not need it.)

function(timed_stage label)
  string(TIMESTAMP started "%s")
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${WEB} RESULT_VARIABLE failed)
  string(TIMESTAMP ended "%s")
  math(EXPR took "${ended} - ${started}")
  message(STATUS "web: ${label} ${took} s")
  if(failed)
    message(FATAL_ERROR "web: ${label} failed")
  endif()
endfunction()

execute_process(COMMAND ${NODE} --version OUTPUT_VARIABLE node_version OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE no_node)
string(REGEX REPLACE "^v" "" node_version "${node_version}")
if(no_node OR node_version VERSION_LESS 20.19)
  message(FATAL_ERROR "web: the page needs Node 20.19 or later (found '${node_version}' at ${NODE})")
endif()

file(SHA256 ${WEB}/package-lock.json lock_sha)
set(stamp ${WEB}/node_modules/.vantrel-lock-sha256)
set(installed_sha "")
if(EXISTS ${stamp})
  file(READ ${stamp} installed_sha)
endif()
if(NOT installed_sha STREQUAL lock_sha)
  timed_stage("npm ci" ${NPM} ci --no-audit --no-fund --loglevel=error)
  file(WRITE ${stamp} ${lock_sha})
endif()

timed_stage("build" ${CMAKE_COMMAND} -E env VANTREL_WEB_OUT=${OUT} ${NODE} node_modules/vite/bin/vite.js build --logLevel warn)
timed_stage("dist rules" ${NODE} scripts/check-dist.mjs ${OUT})
timed_stage("first route size" ${NODE} scripts/first-route-size.mjs ${OUT})
