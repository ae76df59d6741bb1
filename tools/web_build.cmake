# Builds the web page into OUT (cmake -P, from the web_dist and
# web_dist_checks targets):
#   -DWEB=<web folder> -DOUT=<output folder> -DNODE=<node> -DNPM=<npm>
#   [-DMODE=checks]   the build the tests run: with the pages only the tests
#                     open (web/app/routes.tsx); without it, the program's
#                     own build, checked to hold none of them
# Node 20.19 or later; `npm ci` only when package-lock.json changed since
# the last install (its SHA-256 is kept in node_modules); then the Vite
# build and the dist rules. Each stage prints its time.
#
# With the environment variable VANTREL_WEB_CACHE naming a folder, a build
# is kept there under the SHA-256 of everything it is made from (the page's
# sources, the lock, the configuration, Node's version), and a later build
# of the same inputs, in this clone or another, is copied from there instead
# of being built again (the five newest are kept). (The type check runs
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

if(NOT DEFINED MODE OR MODE STREQUAL "")
  set(MODE production)
endif()

execute_process(COMMAND ${NODE} --version OUTPUT_VARIABLE node_version OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE no_node)
string(REGEX REPLACE "^v" "" node_version "${node_version}")
if(no_node OR node_version VERSION_LESS 20.19)
  message(FATAL_ERROR "web: the page needs Node 20.19 or later (found '${node_version}' at ${NODE})")
endif()

# The two builds may run at once: one installs, the other waits for it.
get_filename_component(build_tree ${OUT} DIRECTORY)
file(LOCK ${build_tree}/web_install.lock GUARD PROCESS TIMEOUT 1800 RESULT_VARIABLE not_locked)
if(not_locked)
  message(FATAL_ERROR "web: ${not_locked}")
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
file(LOCK ${build_tree}/web_install.lock RELEASE)

# The key of a build: every input's path (from the web folder) and content.
function(web_build_key result)
  file(GLOB_RECURSE inputs LIST_DIRECTORIES false RELATIVE ${WEB}
    ${WEB}/app/* ${WEB}/platform/* ${WEB}/ui/* ${WEB}/shell/* ${WEB}/data/* ${WEB}/recording/* ${WEB}/frame/*
    ${WEB}/settings/* ${WEB}/profile/* ${WEB}/connections/* ${WEB}/onboarding/* ${WEB}/meetings/* ${WEB}/folders/* ${WEB}/shares/*
    ${WEB}/templates/* ${WEB}/suggestions/* ${WEB}/dictionary/* ${WEB}/admin/* ${WEB}/org-admin/* ${WEB}/public/* ${WEB}/scripts/*)
  list(APPEND inputs index.html package.json package-lock.json vite.config.ts tsconfig.json)
  list(SORT inputs)
  set(listing "node ${node_version}\nmode ${MODE}\n")
  file(SHA256 ${CMAKE_CURRENT_LIST_FILE} own_sha)
  string(APPEND listing "web_build.cmake ${own_sha}\n")
  foreach(input IN LISTS inputs)
    file(SHA256 ${WEB}/${input} input_sha)
    string(APPEND listing "${input} ${input_sha}\n")
  endforeach()
  string(SHA256 key "${listing}")
  set(${result} ${key} PARENT_SCOPE)
endfunction()

set(cached "")
if(DEFINED ENV{VANTREL_WEB_CACHE} AND NOT "$ENV{VANTREL_WEB_CACHE}" STREQUAL "")
  web_build_key(key)
  set(cached $ENV{VANTREL_WEB_CACHE}/${key})
endif()
if(cached AND EXISTS ${cached}/index.html)
  file(REMOVE_RECURSE ${OUT})
  file(COPY ${cached}/ DESTINATION ${OUT})
  message(STATUS "web: build taken from the cache (${key})")
else()
  timed_stage("build" ${CMAKE_COMMAND} -E env VANTREL_WEB_OUT=${OUT} ${NODE} node_modules/vite/bin/vite.js build --mode ${MODE} --logLevel warn)
  if(cached)
    # Copied under a name of its own first: a copy cut short is never
    # taken, and of two runs that built the same page the first one stays.
    string(RANDOM LENGTH 12 part)
    set(part ${cached}.part-${part})
    file(COPY ${OUT}/ DESTINATION ${part})
    file(RENAME ${part} ${cached} RESULT renamed)
    file(REMOVE_RECURSE ${part})
    file(GLOB kept LIST_DIRECTORIES true $ENV{VANTREL_WEB_CACHE}/*)
    list(FILTER kept EXCLUDE REGEX "\\.part-")
    list(LENGTH kept count)
    if(count GREATER 5)
      # The oldest first.
      set(dated "")
      foreach(entry IN LISTS kept)
        file(TIMESTAMP ${entry} when "%Y%m%d%H%M%S")
        list(APPEND dated "${when}|${entry}")
      endforeach()
      list(SORT dated)
      math(EXPR extra "${count} - 5")
      list(SUBLIST dated 0 ${extra} oldest)
      foreach(entry IN LISTS oldest)
        string(REGEX REPLACE "^[0-9]+\\|" "" path "${entry}")
        file(REMOVE_RECURSE ${path})
      endforeach()
    endif()
  endif()
endif()
timed_stage("dist rules" ${NODE} scripts/check-dist.mjs ${OUT})
if(MODE STREQUAL "production")
  timed_stage("first route size" ${NODE} scripts/first-route-size.mjs ${OUT})
  timed_stage("no test pages" ${NODE} scripts/check-no-test-pages.mjs ${OUT})
endif()
